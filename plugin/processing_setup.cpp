// Bus arrangements, sample sizes and processing set-up of UtilityPlugin.

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

#include "bus_layout.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kMaxSetupBlockSize = 65536;
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 384000.0;

bool arrangementFits(SpeakerArrangement arrangement, int32 maxChannels)
{
    return arrangement != 0 && std::popcount(static_cast<uint64>(arrangement)) <= maxChannels;
}

size_t channelTotal(const SpeakerArrangement* arrangements, int32 count)
{
    size_t total = 0;
    for (int32 i = 0; i < count; ++i)
        total += static_cast<size_t>(std::popcount(static_cast<uint64>(arrangements[i])));
    return total;
}

// The most distinct buffers a block in this layout can share between its
// inputs and its outputs: what the alias guard's bank must hold.
size_t sharableChannels(const SpeakerArrangement* inputs, int32 numIns, const SpeakerArrangement* outputs,
                        int32 numOuts)
{
    return std::min(channelTotal(inputs, numIns), channelTotal(outputs, numOuts));
}

// The current arrangement of every audio bus of one direction.
int32 arrangementsOf(UtilityPlugin& plugin, BusDirection dir, std::array<SpeakerArrangement, 64>& into)
{
    const int32 count = std::min<int32>(plugin.getBusCount(kAudio, dir), static_cast<int32>(into.size()));
    for (int32 i = 0; i < count; ++i)
        if (plugin.getBusArrangement(dir, i, into[static_cast<size_t>(i)]) != kResultTrue)
            into[static_cast<size_t>(i)] = 0;
    return count;
}

} // namespace

tresult PLUGIN_API UtilityPlugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                     SpeakerArrangement* outputs, int32 numOuts)
{
    if (processing.load())
        return kResultFalse;
    if (numIns < 0 || numOuts < 0 || (numIns != 0 && inputs == nullptr) || (numOuts != 0 && outputs == nullptr))
        return kResultFalse;
    const BusLayout layout = busLayoutOf(kind);
    if (numIns != static_cast<int32>(audioInputs.size()) || numOuts != static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (!arrangementFits(inputs[i], layout.maxInputChannels))
            return kResultFalse;
    for (int32 i = 0; i < numOuts; ++i)
        if (!arrangementFits(outputs[i], layout.maxOutputChannels))
            return kResultFalse;
    if (kind == ModuleKind::FaderBank)
        for (int32 i = 0; i < numIns; ++i)
            if (inputs[i] != outputs[i])
                return kResultFalse;
    // Once set up, the guard's bank follows the layout (hosts may arrange the
    // buses after setupProcessing).
    InputAliasGuard::Bank bank;
    const bool setUp = inputAliasGuard.prepared();
    if (setUp) {
        try {
            bank = InputAliasGuard::makeBank(maxBlockSize, processSetup.symbolicSampleSize, audioInputs.size(),
                                             sharableChannels(inputs, numIns, outputs, numOuts),
                                             channelTotal(outputs, numOuts));
        } catch (...) {
            return kResultFalse;
        }
    }
    const tresult result = SingleComponentEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
    if (result == kResultTrue && setUp)
        inputAliasGuard.adopt(std::move(bank));
    return result;
}

tresult PLUGIN_API UtilityPlugin::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    if (dir != kInput && dir != kOutput)
        return kInvalidArgument;
    const BusList& list = dir == kInput ? audioInputs : audioOutputs;
    if (index < 0 || index >= static_cast<int32>(list.size()))
        return kInvalidArgument;
    return SingleComponentEffect::getBusArrangement(dir, index, arr);
}

tresult PLUGIN_API UtilityPlugin::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultOk : kResultFalse;
}

tresult PLUGIN_API UtilityPlugin::setupProcessing(ProcessSetup& setup)
{
    if (setup.maxSamplesPerBlock < 1 || setup.maxSamplesPerBlock > kMaxSetupBlockSize)
        return kInvalidArgument;
    // Written so that a NaN rate is refused too: it would poison every gain.
    if (!(setup.sampleRate >= kMinSampleRate && setup.sampleRate <= kMaxSampleRate))
        return kInvalidArgument;
    if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64)
        return kInvalidArgument;

    const ProcessSetup previous = processSetup;
    const tresult result = SingleComponentEffect::setupProcessing(setup);
    if (result != kResultOk)
        return result;
    const size_t frames = static_cast<size_t>(setup.maxSamplesPerBlock);

    // Both banks are made before either is kept, so a failure changes nothing.
    // They are zero-filled, which makes every page resident here rather than
    // on the audio thread, and sized for this set-up only: a smaller one after
    // a larger one gives the memory back.
    InputAliasGuard::Bank bank;
    std::vector<float> scratch;
    try {
        std::array<SpeakerArrangement, 64> ins{};
        std::array<SpeakerArrangement, 64> outs{};
        const int32 numIns = arrangementsOf(*this, kInput, ins);
        const int32 numOuts = arrangementsOf(*this, kOutput, outs);
        bank = InputAliasGuard::makeBank(setup.maxSamplesPerBlock, setup.symbolicSampleSize, audioInputs.size(),
                                         sharableChannels(ins.data(), numIns, outs.data(), numOuts),
                                         channelTotal(outs.data(), numOuts));
        // Only PLAYER renders into the scratch bank and only RECORDER captures
        // from it, each up to 64 channels whatever the layout.
        if (kind == ModuleKind::Player || kind == ModuleKind::Recorder)
            scratch.resize(kStripCount * frames);
    } catch (...) {
        processSetup = previous;
        return kResultFalse;
    }
    inputAliasGuard.adopt(std::move(bank));
    scratchSamples.swap(scratch);
    sampleRate = setup.sampleRate;
    maxBlockSize = setup.maxSamplesPerBlock;
    kernels = &kernelsOf(bestKernelSet());
    for (size_t k = 0; k < kStripCount; ++k) {
        renderChannels[k] = scratchSamples.empty() ? nullptr : scratchSamples.data() + k * frames;
        captureChannels[k] = renderChannels[k];
    }
    // A PLAYER's clip is converted to the new rate here, off the audio thread;
    // any other load path converts to the rate set here.
    if (kind == ModuleKind::Player)
        player.setHostRate(sampleRate);
    return kResultOk;
}

tresult PLUGIN_API UtilityPlugin::setProcessing(TBool state)
{
    processing.exchange(state != 0);
    if (state)
        return kResultOk;
    stopFileEngines();
    restoredValues.take(paramValues, kParamPlayRecord); // no block will come to take them
    paramValues[kParamPlayRecord].exchange(0.0);
    transportWasRunning = false;
    hostTransportRan = false;
    gainStatePrimed = false;
    return kResultOk;
}

} // namespace korvalest::plugins
