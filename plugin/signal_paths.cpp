// processSubBlock: gain targets and smoothing, then the output pass that
// writes every output channel from the kind's sources.

#include "signal_paths.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gain.h"
#include "level_meters.h"
#include "parameters.h"
#include "utility_plugin.h"

namespace korvalest::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

struct GainCurve {
    double start;
    double target;
    bool steady() const { return start == target; } // stepping then keeps it exactly
    // Stepping leaves the gain where it is (within rounding of its target):
    // every frame of the sub-block has the start gain, so the output pass
    // takes it as a constant. The state still moves on in closed form.
    bool flat(double step) const { return smoothOneFrame(start, target, step) == start; }
};

// Replaces NaNs and infinities by 0.0 (rare) and says whether any sample is non-zero.
template <typename Sample>
bool finishChannel(Sample* out, int32 count, typename SampleBits<Sample>::Word largest)
{
    if (largest < SampleBits<Sample>::kNonFiniteShifted)
        return largest != 0;
    bool nonZero = false;
    for (int32 i = 0; i < count; ++i) {
        if (!std::isfinite(out[i]))
            out[i] = Sample(0);
        nonZero |= out[i] != Sample(0);
    }
    return nonZero;
}

// Where one output channel's values come from in the current chunk.
template <typename Sample>
struct ChannelSource {
    const Sample* single = nullptr;       // one input channel
    const Sample* const* terms = nullptr; // SUMMING: the readable channels to add
    int32 termCount = 0;
    const float* scratch = nullptr; // PLAYER: scratch channel, indexed from the sub-block's start
    bool summing = false;
};

// What writing one channel found: whether any written sample is non-zero, the
// largest magnitude word written (before non-finite samples were replaced),
// and the largest word of the single input channel read.
template <typename Sample>
struct Written {
    bool nonZero = false;
    typename SampleBits<Sample>::Word largest = 0;
    typename SampleBits<Sample>::Word inputLargest = 0;
};

// Writes `count` frames; the gain is `ramp[i]` when given, else `constant`.
// Products are formed in float64 and narrowed to the block's type. The
// single input's peak comes from the same pass where meterInput asks (the
// DISTRIBUTOR meters its input), and always with unity gain.
template <typename Sample>
Written<Sample> writeChannel(const SampleKernels<Sample>& kernels, const ChannelSource<Sample>& source, Sample* out,
                             int32 count, const double* ramp, double constant, bool meterInput)
{
    using Word = typename SampleBits<Sample>::Word;
    Written<Sample> result;
    const auto finish = [&](Word largest) {
        result.largest = largest;
        result.nonZero = finishChannel(out, count, largest);
        return result;
    };
    if (source.summing)
        return finish(ramp != nullptr ? kernels.rampSum(source.terms, source.termCount, out, count, ramp)
                                      : kernels.scaleSum(source.terms, source.termCount, out, count, constant));
    if (source.scratch != nullptr)
        return finish(kernels.widen(source.scratch, out, count));
    const Sample* in = source.single;
    if (in == nullptr) {
        std::fill(out, out + count, Sample(0));
        return result;
    }
    if (ramp == nullptr && constant == 1.0) {
        // Unity: the widened product is the sample itself.
        const Word largest = kernels.copy(in, out, count);
        result.inputLargest = largest;
        return finish(largest);
    }
    const ScanPair<Sample> scan = meterInput
        ? (ramp != nullptr ? kernels.meteredRamp(in, out, count, ramp) : kernels.meteredScale(in, out, count, constant))
        : (ramp != nullptr ? kernels.ramp(in, out, count, ramp) : kernels.scale(in, out, count, constant));
    result.inputLargest = scan.input;
    return finish(scan.output);
}

} // namespace

template <typename Sample>
void UtilityPlugin::processSubBlock(ProcessData& data, int32_t start, int32_t length)
{
    const bool faderBank = kind == ModuleKind::FaderBank;
    const bool usesMaster = kind != ModuleKind::FaderBank && kind != ModuleKind::Player;

    // Targets, as the store holds them at the sub-block's first frame.
    const int32 active = activeCount(loadParamValue(kParamActiveCount));
    const double masterTarget = masterGainLaw(loadParamValue(kParamGain));
    std::array<double, kStripCount> stripTarget;
    if (faderBank) {
        // Strips from the active count on, and muted strips, fade to 0.
        for (uint32 k = 0; k < kStripCount; ++k)
            stripTarget[k] = static_cast<int32>(k) >= active || loadParamValue(kParamStripMuteFirst + k) >= 0.5
                ? 0.0
                : stripGainLaw[k](loadParamValue(kParamStripGainFirst + k));
    }

    if (!gainStatePrimed) {
        // Other kinds never read the strip states.
        if (faderBank)
            stripGainState = stripTarget;
        masterGainState = masterTarget;
        gainStatePrimed = true;
    }

    if (sampleRate != smoothingRate) {
        smoothingRate = sampleRate;
        smoothingStepValue = smoothingStep(sampleRate);
    }
    const double step = smoothingStepValue;

    // Start values for the output pass; the states move on in closed form.
    const GainCurve master{masterGainState, masterTarget};
    std::array<GainCurve, kStripCount> strips; // FADER BANK only
    bool anyRamp = !master.steady();
    if (faderBank)
        for (size_t k = 0; k < kStripCount; ++k) {
            strips[k] = {stripGainState[k], stripTarget[k]};
            anyRamp |= !strips[k].steady();
        }
    if (anyRamp) {
        const double decay = std::pow(1.0 - step, static_cast<double>(length));
        masterGainState = advanceSmoothed(master.start, master.target, decay);
        if (faderBank)
            for (size_t k = 0; k < kStripCount; ++k)
                stripGainState[k] = advanceSmoothed(strips[k].start, strips[k].target, decay);
    }

    // Every kind follows the transport; only PLAYER and RECORDER act on it.
    runTransportAndEngines<Sample>(data, start, length);

    // Output pass, chunk by chunk. The moving gains are stepped side by side
    // into the ramp table, so their frame-to-frame chains overlap.
    const int32 numOutputs = data.numOutputs;
    const SampleKernels<Sample>& sampleKernels = kernels->of<Sample>();
    std::array<uint64, kStripCount> nonZero;
    std::array<uint64, kStripCount> written;
    std::fill_n(nonZero.begin(), numOutputs, 0);
    std::fill_n(written.begin(), numOutputs, 0);
    std::array<const Sample*, kStripCount> terms;
    constexpr size_t kMasterSlot = kStripCount;
    std::array<uint8_t, kStripCount + 1> moving; // slots with a ramp
    std::array<double, kStripCount + 1> runGain;
    std::array<double, kStripCount + 1> runTarget;
    size_t movingCount = 0;
    if (faderBank) // only strips with an output bus need a ramp; the rest move on in closed form
        for (size_t k = 0; k < std::min<size_t>(kStripCount, static_cast<size_t>(std::max(numOutputs, 0))); ++k)
            if (!strips[k].flat(step)) {
                moving[movingCount] = static_cast<uint8_t>(k);
                runGain[movingCount] = strips[k].start;
                runTarget[movingCount++] = strips[k].target;
            }
    if (usesMaster && !master.flat(step)) {
        moving[movingCount] = static_cast<uint8_t>(kMasterSlot);
        runGain[movingCount] = master.start;
        runTarget[movingCount++] = master.target;
    }
    std::array<double*, kStripCount + 1> rampRows; // each moving gain's row in the current pass
    std::array<uint8_t, kStripCount + 1> rowOfSlot{};
    for (size_t r = 0; r < movingCount; ++r)
        rowOfSlot[moving[r]] = static_cast<uint8_t>(r);
    const int32 summed = std::min(data.numInputs, active);
    // The input buses the walk reads, looked up once per sub-block.
    const InputBusView<Sample> input0 = inputBusView<Sample>(data, audioInputs, 0);
    const int32 lastChannel0 = lastInputChannel(data, 0);
    struct SummedBus {
        InputBusView<Sample> view;
        int32 lastChannel;
    };
    std::array<SummedBus, kStripCount> summedBuses;
    if (kind == ModuleKind::Summing)
        for (int32 j = 0; j < summed; ++j)
            summedBuses[static_cast<size_t>(j)]
                = {inputBusView<Sample>(data, audioInputs, j), lastInputChannel(data, j)};

    // Peaks of this sub-block, published once at its end. The DISTRIBUTOR's
    // input is metered by the first branch of each chunk that reads a channel.
    const bool metering = !meteringOff;
    const bool metersChannels = metering
        && (kind == ModuleKind::Input || kind == ModuleKind::Output || kind == ModuleKind::Summing
            || kind == ModuleKind::Player);
    const bool metersBuses = metering
        && (kind == ModuleKind::Breakout || kind == ModuleKind::Distributor || kind == ModuleKind::FaderBank);
    // Only slots a mask marks hold a value, so a block costs nothing for the
    // slots it never touches.
    std::array<uint32_t, kStripCount> channelPeak;
    std::array<uint32_t, kStripCount> busPeak;
    uint64_t channelMask = 0;
    uint64_t busMask = 0;
    const auto note = [](std::array<uint32_t, kStripCount>& peaks, uint64_t& mask, size_t k, uint32_t peak) {
        if (((mask >> k) & 1u) == 0) {
            peaks[k] = peak;
            mask |= uint64_t{1} << k;
        } else {
            peaks[k] = std::max(peaks[k], peak);
        }
    };

    // The buses are written in passes. FADER BANK takes its moving strips a
    // group at a time, so that a chunk reads long runs of a few dozen
    // channels rather than short runs of all of them (the memory system
    // follows few streams at once); other kinds make one pass. Within a pass
    // the ramp table is shared out among its moving gains: with few of them a
    // chunk covers more frames, and each channel's loop is entered less often.
    constexpr size_t kGainsPerPass = 16;
    size_t firstRow = 0;
    for (int32 firstBus = 0; firstBus < numOutputs;) {
        const size_t rowCount = faderBank ? std::min(kGainsPerPass, movingCount - firstRow) : movingCount;
        const int32 endBus = faderBank && firstRow + rowCount < movingCount
            ? static_cast<int32>(moving[firstRow + rowCount])
            : numOutputs;
        const int32 rowFrames = rowCount == 0 ? 0 : static_cast<int32>((rampTable.size() / rowCount) & ~size_t{7});
        for (size_t r = 0; r < rowCount; ++r)
            rampRows[firstRow + r] = rampTable.data() + r * static_cast<size_t>(rowFrames);

        // Without a ramp one chunk does.
        const int32 chunkFrames = rowCount == 0 ? length : rowFrames;
        for (int32 offset = 0; offset < length; offset += chunkFrames) {
            const int32 count = std::min(chunkFrames, length - offset);
            const int32 frame = start + offset;
            uint64 inputMetered = 0;
            if (rowCount != 0)
                kernels->stepGains(runGain.data() + firstRow, runTarget.data() + firstRow,
                                   static_cast<int32_t>(rowCount), step, count, rampRows.data() + firstRow);

            for (int32 b = firstBus; b < endBus; ++b) {
                AudioBusBuffers& out = data.outputs[b];
                Sample** channels = channelBuffers<Sample>(out);
                if (channels == nullptr || out.numChannels <= 0)
                    continue;
                const bool live = b < static_cast<int32>(audioOutputs.size())
                    && audioOutputs[static_cast<size_t>(b)]->isActive();
                const InputBusView<Sample> stripInput
                    = faderBank && live ? inputBusView<Sample>(data, audioInputs, b) : InputBusView<Sample>{};

                const double* ramp = nullptr;
                double constant = 1.0;
                if (faderBank || usesMaster) {
                    const size_t slot = faderBank ? static_cast<size_t>(b) : kMasterSlot;
                    const GainCurve& curve = faderBank ? strips[slot] : master;
                    if (curve.flat(step))
                        constant = curve.start;
                    else
                        ramp = rampRows[rowOfSlot[slot]];
                }

                for (int32 c = 0; c < out.numChannels; ++c) {
                    Sample* dst = channels[c];
                    if (dst == nullptr)
                        continue;
                    ChannelSource<Sample> source;
                    int32 inputChannel = -1; // DISTRIBUTOR: the input channel read
                    if (live) {
                        switch (kind) {
                        case ModuleKind::Input:
                        case ModuleKind::Output:
                        case ModuleKind::Recorder:
                            source.single = input0.channel(c, frame);
                            break;
                        case ModuleKind::Summing:
                            source.summing = true;
                            for (int32 j = 0; j < summed; ++j) {
                                const SummedBus& bus = summedBuses[static_cast<size_t>(j)];
                                if (const Sample* in = bus.view.channel(std::min(c, bus.lastChannel), frame))
                                    terms[static_cast<size_t>(source.termCount++)] = in;
                            }
                            source.terms = terms.data();
                            break;
                        case ModuleKind::Breakout:
                            if (b < active)
                                source.single = input0.channel(b, frame);
                            break;
                        case ModuleKind::Distributor:
                            if (b < active) {
                                inputChannel = std::min(c, lastChannel0);
                                source.single = input0.channel(inputChannel, frame);
                            }
                            break;
                        case ModuleKind::FaderBank:
                            source.single = stripInput.channel(c, frame);
                            break;
                        case ModuleKind::Player:
                            // Before any set-up there is no scratch bank: silence.
                            if (const float* channel = renderChannels[static_cast<size_t>(c)])
                                source.scratch = channel + offset;
                            break;
                        }
                    }
                    const uint64 bit = uint64{1} << c;
                    written[static_cast<size_t>(b)] |= bit;
                    const bool meterInput = metering && source.single != nullptr && inputChannel >= 0
                        && ((inputMetered >> inputChannel) & 1u) == 0;
                    const Written<Sample> wrote
                        = writeChannel(sampleKernels, source, dst + frame, count, ramp, constant, meterInput);
                    if (wrote.nonZero)
                        nonZero[static_cast<size_t>(b)] |= bit;
                    if (wrote.largest != 0 && (metersChannels || metersBuses)) {
                        const uint32_t peak = peakOfShiftedWord(wrote.largest);
                        if (metersChannels && b == 0)
                            note(channelPeak, channelMask, static_cast<size_t>(c), peak);
                        if (metersBuses)
                            note(busPeak, busMask, static_cast<size_t>(b), peak);
                    }
                    if (meterInput) {
                        inputMetered |= uint64{1} << inputChannel;
                        if (wrote.inputLargest != 0)
                            note(channelPeak, channelMask, static_cast<size_t>(inputChannel),
                                 peakOfShiftedWord(wrote.inputLargest));
                    }
                }
            }
        }
        firstRow += rowCount;
        firstBus = endBus;
    }

    for (; channelMask != 0; channelMask &= channelMask - 1) {
        const auto k = static_cast<size_t>(std::countr_zero(channelMask));
        LevelMeters::raise(meters.channels[k], channelPeak[k]);
    }
    for (; busMask != 0; busMask &= busMask - 1) {
        const auto k = static_cast<size_t>(std::countr_zero(busMask));
        LevelMeters::raise(meters.buses[k], busPeak[k]);
    }

    // Silence flags: cleared by the block's first sub-block; a channel ends
    // flagged only if every sample of the block written to it was zero.
    for (int32 b = 0; b < numOutputs; ++b) {
        AudioBusBuffers& out = data.outputs[b];
        if (start == 0)
            out.silenceFlags = 0;
        const size_t k = static_cast<size_t>(b);
        out.silenceFlags &= ~nonZero[k];
        if (start == 0)
            out.silenceFlags |= written[k] & ~nonZero[k];
    }
}

template void UtilityPlugin::processSubBlock<float>(ProcessData&, int32_t, int32_t);
template void UtilityPlugin::processSubBlock<double>(ProcessData&, int32_t, int32_t);

} // namespace korvalest::plugins
