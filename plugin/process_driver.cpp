// UtilityPlugin::process: checks the block, takes the host's time, gathers the
// block's changes in time order and walks the block from change to change.

#include <algorithm>
#include <cmath>

#include "parameters.h"
#include "sync_message.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kMaxProcessBuses = 64;
constexpr uint32 kMaxProcessChannels = 64;

bool busesValid(const AudioBusBuffers* buses, int32 count)
{
    if (count < 0 || count > kMaxProcessBuses || (count != 0 && buses == nullptr))
        return false;
    for (int32 b = 0; b < count; ++b)
        if (static_cast<uint32>(buses[b].numChannels) > kMaxProcessChannels)
            return false;
    return true;
}

} // namespace

tresult PLUGIN_API UtilityPlugin::process(ProcessData& data)
{
    if (data.numSamples < 0 || data.numSamples > maxBlockSize)
        return kInvalidArgument;
    if (!busesValid(data.inputs, data.numInputs) || !busesValid(data.outputs, data.numOutputs))
        return kInvalidArgument;
    // A block that would be refused for its sample size is refused before any
    // of its changes or sync messages act, so a refused block changes nothing.
    const bool wide = data.symbolicSampleSize == kSample64;
    if (data.numSamples > 0 && !wide && data.symbolicSampleSize != kSample32)
        return kInvalidArgument;

    // The running position never moves backward: a host that holds its
    // continuous time still while stopped would otherwise replay one block.
    if (const ProcessContext* context = data.processContext;
        context != nullptr && (context->state & ProcessContext::kContTimeValid) != 0
        && context->continousTimeSamples >= 0
        && static_cast<uint64_t>(context->continousTimeSamples) >= samplePosition)
        samplePosition = static_cast<uint64_t>(context->continousTimeSamples);

    // A state restored since the last block acts from this block's first
    // frame, before the block's own changes. It never starts or stops
    // anything itself: if it switched transport following, the running state
    // becomes what the new source said at the end of the last block, so only
    // this block's own transport edges act.
    const bool followedBefore = loadParamValue(kParamFollowTransport) > 0.5;
    if (restoredValues.take(paramValues, kParamPlayRecord)) {
        const bool follows = loadParamValue(kParamFollowTransport) > 0.5;
        if (follows != followedBefore)
            transportWasRunning = follows ? hostTransportRan : loadParamValue(kParamPlayRecord) > 0.5;
    }

    changeList.clear();
    if (data.inputParameterChanges != nullptr)
        gatherParameterChanges(changeList, *data.inputParameterChanges, data.numSamples);
    if (kind == ModuleKind::Recorder && data.inputEvents != nullptr)
        gatherSyncMessages(changeList, *data.inputEvents, data.numSamples);
    changeList.sortByOffset();

    // The walk reads copies of input channels that share an output's buffer.
    ProcessData walked = data;
    walked.inputs = inputAliasGuard.protect(data);

    // A transport starting in a pre-roll starts at this frame: the walk cuts
    // the block there.
    const int32 preRollCut = preRollEnd(data);

    int32 next = 0;
    int32 current = 0;
    for (;;) {
        while (next < changeList.size() && changeList[next].sampleOffset == current) {
            const ParamChange& change = changeList[next++];
            // A value for a slot, by far the most common: stored here, without a call.
            if (change.id < kParamSlotCount)
                paramValues[change.id].store(std::clamp(change.value, 0.0, 1.0), std::memory_order_relaxed);
            else
                applyChange(change);
        }
        int32 end = next < changeList.size() ? changeList[next].sampleOffset : data.numSamples;
        if (preRollCut > current && preRollCut < end)
            end = preRollCut;
        if (end > current) {
            if (wide)
                processSubBlock<double>(walked, current, end - current);
            else
                processSubBlock<float>(walked, current, end - current);
            samplePosition += static_cast<uint64_t>(end - current);
        }
        if (end == data.numSamples)
            break;
        current = end;
    }
    // Points at offset numSamples have no frame left in this block; they are dropped.
    return kResultOk;
}

void UtilityPlugin::applyChange(const ParamChange& change)
{
    switch (change.id) {
    case kSyncStartId:
        paramValues[kParamFollowTransport].exchange(0.0);
        paramValues[kParamPlayRecord].exchange(1.0);
        transportWasRunning = true;
        syncStart(samplePosition);
        break;
    case kSyncStopId:
        paramValues[kParamFollowTransport].exchange(0.0);
        paramValues[kParamPlayRecord].exchange(0.0);
        transportWasRunning = false;
        syncStop(samplePosition);
        break;
    default:
        // Gathered values are finite; identifiers without a slot are ignored.
        if (change.id < kParamSlotCount)
            paramValues[change.id].store(std::clamp(change.value, 0.0, 1.0), std::memory_order_relaxed);
        break;
    }
}

} // namespace korvalest::plugins
