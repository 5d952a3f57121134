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

// Peaks noted during a sub-block, published once at its end. Only slots the
// mask marks hold a value, so a block costs nothing for the slots it never
// touches.
struct PeakNotes {
    std::array<uint32_t, kStripCount> peak;
    uint64_t mask = 0;
    void note(size_t k, uint32_t value)
    {
        if (((mask >> k) & 1u) == 0) {
            peak[k] = value;
            mask |= uint64_t{1} << k;
        } else {
            peak[k] = std::max(peak[k], value);
        }
    }
};

// A SUMMING input bus and the channel its mono buses repeat.
template <typename Sample>
struct SummedBus {
    InputBusView<Sample> view;
    int32 lastChannel;
};

// What the buses of one chunk of the output pass share.
template <typename Sample>
struct ChunkPass {
    const SampleKernels<Sample>& kernels;
    ModuleKind kind;
    int32 frame;  // the chunk's first frame in the block's buffers
    int32 offset; // the same from the sub-block's start (PLAYER's scratch)
    int32 count;
    int32 active;
    bool metersChannels; // INPUT, OUTPUT, SUMMING, PLAYER: output channels of bus 0
    bool metersBuses;    // BREAKOUT, DISTRIBUTOR, FADER BANK: each output bus
    bool metersInput;    // DISTRIBUTOR: its input channels
    const InputBusView<Sample>& input0;
    int32 lastChannel0;
    const SummedBus<Sample>* summedBuses;
    int32 summed;
    const std::array<float*, kStripCount>& renderChannels;
    PeakNotes& channelPeaks;
    PeakNotes& busPeaks;
    uint64 inputMetered = 0; // DISTRIBUTOR: input channels metered in this chunk
};

// The channels of a bus written in one chunk, and those holding a non-zero sample.
struct BusWrite {
    uint64 written = 0;
    uint64 nonZero = 0;
};

// Writes one output bus for one chunk; the gain is `ramp[i]` when given, else
// `constant`. Products are formed in float64 and narrowed to the block's type.
// The DISTRIBUTOR's input peak comes from the first branch of the chunk that
// reads the channel, in the same pass, and always with unity gain.
template <typename Sample>
BusWrite writeBus(ChunkPass<Sample>& pass, Sample* const* channels, int32 numChannels, int32 b, bool live,
                  const InputBusView<Sample>& stripInput, const double* ramp, double constant)
{
    using Word = typename SampleBits<Sample>::Word;
    const SampleKernels<Sample>& kernels = pass.kernels;
    const int32 count = pass.count;
    BusWrite bus;
    Word busLargest = 0; // peaks are monotonic in the word: the bus peak is the largest word's
    for (int32 c = 0; c < numChannels; ++c) {
        Sample* dst = channels[c];
        if (dst == nullptr)
            continue;
        const uint64 bit = uint64{1} << c;
        bus.written |= bit;
        Sample* out = dst + pass.frame;
        Word largest = 0;
        if (!live) {
            std::fill(out, out + count, Sample(0));
            continue;
        }
        if (pass.kind == ModuleKind::Summing) {
            std::array<const Sample*, kStripCount> terms;
            int32 termCount = 0;
            for (int32 j = 0; j < pass.summed; ++j) {
                const SummedBus<Sample>& from = pass.summedBuses[j];
                if (const Sample* in = from.view.channel(std::min(c, from.lastChannel), pass.frame))
                    terms[static_cast<size_t>(termCount++)] = in;
            }
            largest = ramp != nullptr ? kernels.rampSum(terms.data(), termCount, out, count, ramp)
                                      : kernels.scaleSum(terms.data(), termCount, out, count, constant);
        } else if (pass.kind == ModuleKind::Player) {
            // Before any set-up there is no scratch bank: silence.
            const float* scratch = pass.renderChannels[static_cast<size_t>(c)];
            if (scratch == nullptr) {
                std::fill(out, out + count, Sample(0));
                continue;
            }
            largest = kernels.widen(scratch + pass.offset, out, count);
        } else {
            const Sample* in = nullptr;
            int32 inputChannel = -1; // DISTRIBUTOR: the input channel read
            switch (pass.kind) {
            case ModuleKind::Breakout:
                if (b < pass.active)
                    in = pass.input0.channel(b, pass.frame);
                break;
            case ModuleKind::Distributor:
                if (b < pass.active) {
                    inputChannel = std::min(c, pass.lastChannel0);
                    in = pass.input0.channel(inputChannel, pass.frame);
                }
                break;
            case ModuleKind::FaderBank:
                in = stripInput.channel(c, pass.frame);
                break;
            default: // INPUT, OUTPUT, RECORDER
                in = pass.input0.channel(c, pass.frame);
                break;
            }
            if (in == nullptr) {
                std::fill(out, out + count, Sample(0));
                continue;
            }
            const bool meterInput
                = pass.metersInput && inputChannel >= 0 && ((pass.inputMetered >> inputChannel) & 1u) == 0;
            Word inputLargest;
            if (ramp == nullptr && constant == 1.0) {
                // Unity: the widened product is the sample itself.
                largest = kernels.copy(in, out, count);
                inputLargest = largest;
            } else {
                const ScanPair<Sample> scan = meterInput
                    ? (ramp != nullptr ? kernels.meteredRamp(in, out, count, ramp)
                                       : kernels.meteredScale(in, out, count, constant))
                    : (ramp != nullptr ? kernels.ramp(in, out, count, ramp) : kernels.scale(in, out, count, constant));
                largest = scan.output;
                inputLargest = scan.input;
            }
            if (meterInput) {
                pass.inputMetered |= uint64{1} << inputChannel;
                if (inputLargest != 0)
                    pass.channelPeaks.note(static_cast<size_t>(inputChannel), peakOfShiftedWord(inputLargest));
            }
        }
        if (largest == 0)
            continue; // every sample +-0
        if (finishChannel(out, count, largest))
            bus.nonZero |= bit;
        if (pass.metersChannels && b == 0)
            pass.channelPeaks.note(static_cast<size_t>(c), peakOfShiftedWord(largest));
        busLargest = std::max(busLargest, largest);
    }
    if (pass.metersBuses && busLargest != 0)
        pass.busPeaks.note(static_cast<size_t>(b), peakOfShiftedWord(busLargest));
    return bus;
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
    constexpr size_t kMasterSlot = kStripCount;
    std::array<uint8_t, kStripCount + 1> moving; // slots with a ramp
    std::array<double, kStripCount + 1> runGain;
    std::array<double, kStripCount + 1> runTarget;
    size_t movingCount = 0;
    // Only strips with an output bus need a ramp; the rest move on in closed form.
    const size_t stripsWithBus = std::min<size_t>(kStripCount, static_cast<size_t>(std::max(numOutputs, 0)));
    if (faderBank)
        for (size_t k = 0; k < stripsWithBus; ++k)
            if (!strips[k].flat(step)) {
                moving[movingCount] = static_cast<uint8_t>(k);
                runGain[movingCount] = strips[k].start;
                runTarget[movingCount++] = strips[k].target;
            }
    const bool masterFlat = master.flat(step);
    if (usesMaster && !masterFlat) {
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
    std::array<SummedBus<Sample>, kStripCount> summedBuses;
    if (kind == ModuleKind::Summing)
        for (int32 j = 0; j < summed; ++j)
            summedBuses[static_cast<size_t>(j)]
                = {inputBusView<Sample>(data, audioInputs, j), lastInputChannel(data, j)};

    // Which peaks this kind meters.
    const bool metering = !meteringOff;
    const bool metersChannels = metering
        && (kind == ModuleKind::Input || kind == ModuleKind::Output || kind == ModuleKind::Summing
            || kind == ModuleKind::Player);
    const bool metersBuses = metering
        && (kind == ModuleKind::Breakout || kind == ModuleKind::Distributor || kind == ModuleKind::FaderBank);
    const bool metersInput = metering && kind == ModuleKind::Distributor;
    PeakNotes channelPeaks;
    PeakNotes busPeaks;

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
            ChunkPass<Sample> pass{sampleKernels,
                                   kind,
                                   start + offset,
                                   offset,
                                   count,
                                   active,
                                   metersChannels,
                                   metersBuses,
                                   metersInput,
                                   input0,
                                   lastChannel0,
                                   summedBuses.data(),
                                   summed,
                                   renderChannels,
                                   channelPeaks,
                                   busPeaks};
            if (rowCount != 0)
                kernels->stepGains(runGain.data() + firstRow, runTarget.data() + firstRow,
                                   static_cast<int32_t>(rowCount), step, count, rampRows.data() + firstRow);
            // The master gain, the same for every bus (FADER BANK and PLAYER have none).
            const double* masterRamp = nullptr;
            double masterConstant = 1.0;
            if (usesMaster) {
                if (masterFlat)
                    masterConstant = master.start;
                else
                    masterRamp = rampRows[rowOfSlot[kMasterSlot]];
            }

            for (int32 b = firstBus; b < endBus; ++b) {
                AudioBusBuffers& out = data.outputs[b];
                Sample** channels = channelBuffers<Sample>(out);
                if (channels == nullptr || out.numChannels <= 0)
                    continue;
                const bool live = b < static_cast<int32>(audioOutputs.size())
                    && audioOutputs[static_cast<size_t>(b)]->isActive();
                const InputBusView<Sample> stripInput
                    = faderBank && live ? inputBusView<Sample>(data, audioInputs, b) : InputBusView<Sample>{};

                const double* ramp = masterRamp;
                double constant = masterConstant;
                if (faderBank) {
                    const GainCurve& curve = strips[static_cast<size_t>(b)];
                    if (curve.flat(step))
                        constant = curve.start;
                    else
                        ramp = rampRows[rowOfSlot[static_cast<size_t>(b)]];
                }

                const BusWrite wrote = writeBus(pass, channels, out.numChannels, b, live, stripInput, ramp, constant);
                written[static_cast<size_t>(b)] |= wrote.written;
                nonZero[static_cast<size_t>(b)] |= wrote.nonZero;
            }
        }
        firstRow += rowCount;
        firstBus = endBus;
    }

    for (uint64_t mask = channelPeaks.mask; mask != 0; mask &= mask - 1) {
        const auto k = static_cast<size_t>(std::countr_zero(mask));
        LevelMeters::raise(meters.channels[k], channelPeaks.peak[k]);
    }
    for (uint64_t mask = busPeaks.mask; mask != 0; mask &= mask - 1) {
        const auto k = static_cast<size_t>(std::countr_zero(mask));
        LevelMeters::raise(meters.buses[k], busPeaks.peak[k]);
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
