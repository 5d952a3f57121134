// The audio path against the reference model over randomized runs of blocks:
// every output sample bit for bit and every silence flag, with the smoothing
// state carried from block to block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "parameter_changes.h"
#include "plugin_fixture.h"
#include "process_buffers.h"
#include "reference_model.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using testhost::ParameterChanges;
using testhost::ParamValueQueue;
using testhost::ProcessBuffers;

// Drives the plug-in and the reference model with the same randomized host blocks and asserts that
// every output sample and silence flag agree bit for bit. A seeded Generator builds each
// ModelBlock: its buses, channel counts, samples and parameter queues. hostBlock turns that block
// into real host buffers and changes, the plug-in and the model each process it, and
// firstDifference reports the first mismatch next to describe's snapshot of the block. One plug-in
// and one model live through a whole run of blocks, so smoothing state, bus activation and
// processing restarts carry over from block to block. Every draw comes from one engine in a fixed
// order, so a seed replays the same run only while that order stays the same.
constexpr int32 kMaxBlock = 256;
// Blocks per seed; each seed starts a fresh plug-in and model, so only these blocks share
// smoothing state.
constexpr int kBlocksPerRun = 48;

struct Shape {
    int32 maxInputChannels;
    int32 maxOutputChannels;
};

// Channel counts the kind's arrangements accept per bus.
Shape shapeOf(ModuleKind kind)
{
    // Kinds not listed fall to the default and may take up to 64 channels per bus on either side.
    switch (kind) {
    case ModuleKind::Summing: return {2, 2};
    case ModuleKind::Breakout: return {64, 1};
    case ModuleKind::Distributor:
    case ModuleKind::FaderBank: return {2, 2};
    default: return {64, 64};
    }
}

// Every random choice of a run comes from this one mt19937, so inserting, removing or reordering
// any draw changes every later block of that seed.
class Generator {
public:
    Generator(uint32_t seed, ModuleKind kind, bool wide) : rng(seed), kind(kind), wide(wide) {}

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }
    int32 uniform(int32 lo, int32 hi) { return std::uniform_int_distribution<int32>(lo, hi)(rng); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

    // Mostly ordinary audio, with the values that trip conversions and scans.
    double sample()
    {
        // Out of 100: 2 NaN, 1 infinity, 3 subnormal multiples, 2 near the largest finite value, 2
        // signed zeros, and 90 ordinary values in [-1, 1).
        const int32 pick = uniform(0, 99);
        // The limits follow the sample width so the cast to float in bus() keeps tiny values
        // subnormal and huge values finite in 32-bit runs; uniform may return 0, which gives a
        // plain zero.
        const double tiny = wide ? std::numeric_limits<double>::denorm_min() : std::numeric_limits<float>::denorm_min();
        const double huge = wide ? std::numeric_limits<double>::max() : std::numeric_limits<float>::max();
        if (pick < 2)
            return std::numeric_limits<double>::quiet_NaN();
        if (pick < 3)
            return chance(0.5) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        if (pick < 6)
            return tiny * uniform(-1000, 1000); // subnormal
        if (pick < 8)
            return huge * real(-1.0, 1.0); // overflows under a gain above 0 dB
        if (pick < 10)
            return chance(0.5) ? 0.0 : -0.0;
        return real(-1.0, 1.0);
    }

    // Gains and mutes at their edges and beyond [0, 1], non-finite values,
    // active counts at and between steps.
    double paramValue(uint32_t id)
    {
        // Out of 100: 4 NaN or infinity, 6 just below 0 or from 1 to 1.5, and the rest by
        // identifier.
        const int32 pick = uniform(0, 99);
        if (pick < 4)
            return chance(0.5) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
        if (pick < 10)
            return chance(0.5) ? real(-0.5, 0.0) : real(1.0, 1.5);
        if (id == 0)
            return pick < 50 ? uniform(0, 63) / 63.0 : pick < 60 ? (uniform(0, 62) + 0.5) / 63.0 : real(0.0, 1.0);
        if (id >= 200 && id < 264)
            return pick < 40 ? 0.5 : pick < 50 ? std::nextafter(0.5, 0.0) : real(0.0, 1.0);
        if (pick < 30)
            return 15.0 / 17.0; // 0 dB
        if (pick < 35)
            return chance(0.5) ? 0.0 : 1.0;
        return real(0.0, 1.0);
    }

    uint32_t paramId()
    {
        // Seventy percent of queues target strips 0 to 9, so the same strips change often within a
        // run.
        const int32 strip = chance(0.7) ? uniform(0, 9) : uniform(0, 63);
        switch (uniform(0, 9)) {
        case 0:
        case 1: return 0;
        case 2:
        // For FaderBank, this case is folded into the strip range 100 + strip; every other kind
        // gets identifier 1 here.
        case 3: return kind == ModuleKind::FaderBank ? 100 + strip : 1;
        case 4:
        case 5:
        case 6: return 100 + strip;
        case 7:
        case 8: return 200 + strip;
        default: {
            // Slots the audio path does not read, and identifiers without a
            // slot (among them the sync pseudo-identifiers): they only cut the block.
            static constexpr uint32_t others[] = {2, 400, 401, 511, 512, 601, 602, 100000};
            return others[uniform(0, 7)];
        }
        }
    }

    int32 busCount(int32 pluginBuses)
    {
        // Eighty percent match the plug-in's bus count; otherwise the host passes fewer buses
        // (possibly none) or one or two more, capped at 64.
        if (chance(0.8))
            return pluginBuses;
        return chance(0.5) ? uniform(0, pluginBuses) : std::min(pluginBuses + uniform(1, 2), 64);
    }

    int32 channelCount(int32 maxChannels)
    {
        // Seventy percent one or two channels, about 21 percent zero to eight, and about 9 percent
        // up to two past the kind's maximum; zero channels can occur in every branch but the
        // first.
        if (chance(0.7))
            return std::min(uniform(1, 2), maxChannels);
        if (chance(0.7))
            return uniform(0, std::min(maxChannels, 8));
        return uniform(0, std::min(maxChannels + 2, 64)); // beyond what the arrangement takes
    }

    ModelBus bus(int32 channels, int32 frames, bool input)
    {
        ModelBus bus;
        bus.numChannels = channels;
        // A null array survives only in the model; hostBlock still fills the buffers first and
        // then drops both channel arrays.
        bus.nullArray = chance(0.03);
        // Input flags are random in 15 percent of buses and zero otherwise, so flags claiming
        // silence over non-silent samples get tested.
        if (input)
            bus.silenceFlags = chance(0.15) ? static_cast<uint64_t>(rng()) << 32 | rng() : 0;
        else
            bus.silenceFlags = static_cast<uint64_t>(rng()) << 32 | rng(); // whatever the host left
        bus.channels.resize(static_cast<size_t>(channels));
        for (ModelChannel& channel : bus.channels) {
            channel.present = !chance(0.03);
            channel.samples32.resize(static_cast<size_t>(frames));
            channel.samples64.resize(static_cast<size_t>(frames));
            for (int32 i = 0; i < frames; ++i) {
                // Stale output contents start at 7.0 and rise by one per frame, so a frame the
                // plug-in leaves unwritten cannot match a model output by chance.
                const double value = input ? sample() : 7.0 + i; // outputs: stale contents
                // Both widths are always filled, so the same bus serves 32- and 64-bit blocks;
                // hostBlock copies only the one the block uses.
                channel.samples32[i] = static_cast<float>(value);
                channel.samples64[i] = value;
            }
        }
        return bus;
    }

    std::vector<ModelQueue> queues(int32 frames)
    {
        // Zero to five queues per block, each with one to four points.
        std::vector<ModelQueue> list(static_cast<size_t>(uniform(0, 5)));
        for (ModelQueue& queue : list) {
            queue.null = chance(0.05);
            queue.id = paramId();
            const int32 points = uniform(1, 4);
            int32 offset = 0;
            for (int32 p = 0; p < points; ++p) {
                const int32 pick = uniform(0, 99);
                // Out of 100: 10 at the block's length, 5 negative, 5 past the end, and the rest a
                // new offset or, three times in ten, the previous one repeated; with zero frames
                // that last branch leaves the offset unchanged.
                if (pick < 10)
                    offset = frames; // dropped: no frame left in the block
                else if (pick < 15)
                    offset = uniform(-3, -1);
                else if (pick < 20)
                    offset = frames + uniform(1, 3);
                else if (frames > 0)
                    offset = chance(0.3) ? offset : uniform(0, frames - 1); // repeats and out of order
                queue.points.emplace_back(offset, paramValue(queue.id));
            }
        }
        return list;
    }

    // Public so the run loop and bus() can draw raw words directly from the same sequence.
    std::mt19937 rng;
    ModuleKind kind;
    bool wide;
};

// Renders the host-side block for a failure message: frame count, width, each bus's channel count,
// null array, activation and input silence flags, and every queue point.
std::string describe(const ModelBlock& block)
{
    std::ostringstream s;
    s << "frames " << block.frames << (block.wide ? " (64-bit)" : " (32-bit)") << "\ninputs:";
    for (size_t j = 0; j < block.inputs.size(); ++j) {
        const ModelBus& bus = block.inputs[j];
        s << " [" << j << ": " << bus.numChannels << "ch" << (bus.nullArray ? " null" : "")
          << (j < block.pluginInputActive.size() && block.pluginInputActive[j] ? "" : " inactive") << " silence 0x"
          << std::hex << bus.silenceFlags << std::dec << "]";
    }
    s << "\noutputs:";
    for (size_t b = 0; b < block.outputs.size(); ++b) {
        const ModelBus& bus = block.outputs[b];
        s << " [" << b << ": " << bus.numChannels << "ch" << (bus.nullArray ? " null" : "")
          << (b < block.pluginOutputActive.size() && block.pluginOutputActive[b] ? "" : " inactive") << "]";
    }
    s << "\nchanges:";
    for (const ModelQueue& queue : block.queues) {
        s << " {" << (queue.null ? "null " : "") << "id " << queue.id << ":";
        for (const auto& [offset, value] : queue.points)
            s << " " << offset << "=" << value;
        s << "}";
    }
    return s.str();
}

// The host's side of the block: buffers, flags and queues as the model sees them.
void hostBlock(const ModelBlock& block, ProcessBuffers& buffers, ParameterChanges& changes, bool withChanges)
{
    sv::ProcessData& data = buffers.data;
    // Fills host buses in the order the model lists them; the ProcessBuffers must have been built
    // from the same channel counts, since buses[b] and channelBuffers[c] are indexed without a
    // check.
    const auto fill = [&](sv::AudioBusBuffers* buses, const std::vector<ModelBus>& model) {
        for (size_t b = 0; b < model.size(); ++b) {
            sv::AudioBusBuffers& bus = buses[b];
            bus.silenceFlags = model[b].silenceFlags;
            for (int32 c = 0; c < model[b].numChannels; ++c) {
                const ModelChannel& channel = model[b].channels[static_cast<size_t>(c)];
                // The samples are copied before a pointer is nulled, so even an absent channel's
                // memory holds the model's data.
                if (block.wide)
                    std::copy(channel.samples64.begin(), channel.samples64.end(), bus.channelBuffers64[c]);
                else
                    std::copy(channel.samples32.begin(), channel.samples32.end(), bus.channelBuffers32[c]);
                if (!channel.present) {
                    if (block.wide)
                        bus.channelBuffers64[c] = nullptr;
                    else
                        bus.channelBuffers32[c] = nullptr;
                }
            }
            if (model[b].nullArray) {
                bus.channelBuffers32 = nullptr;
                bus.channelBuffers64 = nullptr;
            }
        }
    };
    fill(data.inputs, block.inputs);
    fill(data.outputs, block.outputs);

    for (const ModelQueue& queue : block.queues) {
        if (queue.null) {
            changes.addNullQueue();
            continue;
        }
        // Points are added in the generated order, including out-of-order, repeated and
        // out-of-range offsets, leaving their handling to the plug-in and the model alike.
        changes.queues.push_back(std::make_unique<ParamValueQueue>(queue.id));
        for (const auto& [offset, value] : queue.points)
            changes.queues.back()->point(offset, value);
    }
    // withChanges is false only when there are no queues, so such blocks pass either a null
    // pointer or an empty change list.
    data.inputParameterChanges = withChanges ? &changes : nullptr;
}

// Prints a sample with its raw bits, so a mismatch between NaN payloads or between 0 and -0 is
// visible.
template <typename Sample>
std::string bitsOf(Sample value)
{
    using Word = std::conditional_t<sizeof(Sample) == 4, uint32_t, uint64_t>;
    Word word;
    std::memcpy(&word, &value, sizeof word);
    std::ostringstream s;
    s << value << " (0x" << std::hex << word << ")";
    return s.str();
}

// The first difference between the plug-in's outputs and the model's, or "".
std::string firstDifference(const ModelBlock& block, const sv::ProcessData& data)
{
    std::ostringstream s;
    for (size_t b = 0; b < block.outputs.size(); ++b) {
        const ModelBus& expected = block.outputs[b];
        const sv::AudioBusBuffers& actual = data.outputs[b];
        // Flags are compared before samples and even for null arrays, since a bus with no channel
        // arrays still reports silence flags.
        if (actual.silenceFlags != expected.silenceFlags) {
            s << "bus " << b << " silence flags 0x" << std::hex << actual.silenceFlags << ", model 0x"
              << expected.silenceFlags;
            return s.str();
        }
        if (expected.nullArray)
            continue;
        for (int32 c = 0; c < expected.numChannels; ++c) {
            const ModelChannel& channel = expected.channels[static_cast<size_t>(c)];
            if (!channel.present)
                continue;
            for (int32 i = 0; i < block.frames; ++i) {
                // memcmp compares bits, so -0 against 0 and differing NaN payloads count as
                // differences.
                const bool same = block.wide
                    ? std::memcmp(&actual.channelBuffers64[c][i], &channel.samples64[i], sizeof(double)) == 0
                    : std::memcmp(&actual.channelBuffers32[c][i], &channel.samples32[i], sizeof(float)) == 0;
                if (same)
                    continue;
                s << "bus " << b << " channel " << c << " frame " << i << ": plug-in ";
                if (block.wide)
                    s << bitsOf(actual.channelBuffers64[c][i]) << ", model " << bitsOf(channel.samples64[i]);
                else
                    s << bitsOf(actual.channelBuffers32[c][i]) << ", model " << bitsOf(channel.samples32[i]);
                return s.str();
            }
        }
    }
    return "";
}

struct RunCase {
    ModuleKind kind;
    bool wide;
};

std::string runName(const ::testing::TestParamInfo<RunCase>& info)
{
    // Indexed by the kind's integer value; the name gets 32 or 64 appended for the sample width.
    static const char* const names[] = {"",       "Input",    "Output",    "Summing",    "Breakout",
                                        "Player", "Recorder", "FaderBank", "Distributor"};
    return std::string(names[static_cast<int>(info.param.kind)]) + (info.param.wide ? "64" : "32");
}

class ReferenceModelRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ReferenceModelRun, AudioPathMatchesTheModelBitForBit)
{
    const auto [kind, wide] = GetParam();
    const Shape shape = shapeOf(kind);
    int64_t samplesCompared = 0;
    // Each seed's run through another kernel set: the plain loops, SSE2, and
    // the one set-up chooses here (AVX2 where the processor has it).
    const std::pair<uint32_t, KernelSet> seeds[] = {
        {1u, KernelSet::Plain}, {2u, KernelSet::Sse2}, {3u, bestKernelSet()}, {20240611u, bestKernelSet()}};
    for (const auto& [seed, kernelSet] : seeds) {
        Generator gen(seed, kind, wide);
        static constexpr double rates[] = {44100.0, 48000.0, 96000.0, 8000.0};
        const double rate = rates[gen.uniform(0, 3)];

        PluginUnderTest p(kind);
        p.start(rate, kMaxBlock, wide ? sv::kSample64 : sv::kSample32);
        // The kernel set is replaced after start, so every block of this seed runs through it.
        p->kernels = &kernelsOf(kernelSet);
        ReferenceModel model(kind, rate);
        const int32 inputBuses = p->getBusCount(sv::kAudio, sv::kInput);
        const int32 outputBuses = p->getBusCount(sv::kAudio, sv::kOutput);
        std::vector<bool> inputActive(static_cast<size_t>(inputBuses), true);
        std::vector<bool> outputActive(static_cast<size_t>(outputBuses), true);
        // Writes each choice into inputActive and outputActive as well, so the next blocks tell
        // the model which buses the plug-in has active.
        const auto activateRandomly = [&] {
            for (int32 j = 0; j < inputBuses; ++j)
                p->activateBus(sv::kAudio, sv::kInput, j, inputActive[j] = !gen.chance(0.15));
            for (int32 b = 0; b < outputBuses; ++b)
                p->activateBus(sv::kAudio, sv::kOutput, b, outputActive[b] = !gen.chance(0.15));
        };
        // Buses are switched only while processing is off.
        p->setProcessing(false);
        activateRandomly();
        p->setProcessing(true);

        for (int run = 0; run < kBlocksPerRun; ++run) {
            // About 8 percent of blocks after the first restart processing in the plug-in and the
            // model together, sometimes with new bus activation.
            if (run > 0 && gen.chance(0.08)) {
                // Off and on again: the next block starts at its targets.
                p->setProcessing(false);
                model.setProcessing(false);
                if (gen.chance(0.5))
                    activateRandomly();
                p->setProcessing(true);
                model.setProcessing(true);
            }

            ModelBlock block;
            block.wide = wide;
            // Three percent zero frames, about 19 percent the full 256, the rest 1 to 256.
            block.frames = gen.chance(0.03) ? 0 : gen.chance(0.2) ? kMaxBlock : gen.uniform(1, kMaxBlock);
            block.pluginInputActive = inputActive;
            block.pluginOutputActive = outputActive;
            std::vector<int32> inputChannels(static_cast<size_t>(gen.busCount(inputBuses)));
            std::vector<int32> outputChannels(static_cast<size_t>(gen.busCount(outputBuses)));
            for (int32& count : inputChannels) {
                count = gen.channelCount(shape.maxInputChannels);
                block.inputs.push_back(gen.bus(count, block.frames, true));
            }
            for (int32& count : outputChannels) {
                count = gen.channelCount(shape.maxOutputChannels);
                block.outputs.push_back(gen.bus(count, block.frames, false));
            }
            block.queues = gen.queues(block.frames);
            // Blocks without queues still pass an empty change list half the time.
            const bool withChanges = !block.queues.empty() || gen.chance(0.5);

            ProcessBuffers buffers(wide ? sv::kSample64 : sv::kSample32, block.frames, inputChannels,
                                   outputChannels);
            ParameterChanges changes;
            hostBlock(block, buffers, changes, withChanges);
            // Captured before either process call, so the message shows the block as the host
            // built it.
            const std::string before = describe(block);

            ASSERT_EQ(p->process(buffers.data), kResultOk);
            model.process(block);
            const std::string difference = firstDifference(block, buffers.data);
            // The first mismatch stops the test, since every later block would inherit diverged
            // smoothing state.
            ASSERT_EQ(difference, "") << "seed " << seed << ", rate " << rate << ", block " << run << "\n"
                                      << before;
            // Counts channels times frames on every output bus, including null arrays and absent
            // channels that firstDifference skips.
            for (const ModelBus& bus : block.outputs)
                samplesCompared += static_cast<int64_t>(bus.numChannels) * block.frames;
        }
    }
    RecordProperty("samples_compared", std::to_string(samplesCompared));
}

// Seven kinds, each at both sample widths.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReferenceModelRun,
    ::testing::Values(RunCase{ModuleKind::Input, false}, RunCase{ModuleKind::Input, true},
                      RunCase{ModuleKind::Output, false}, RunCase{ModuleKind::Output, true},
                      RunCase{ModuleKind::Summing, false}, RunCase{ModuleKind::Summing, true},
                      RunCase{ModuleKind::Breakout, false}, RunCase{ModuleKind::Breakout, true},
                      RunCase{ModuleKind::Distributor, false}, RunCase{ModuleKind::Distributor, true},
                      RunCase{ModuleKind::FaderBank, false}, RunCase{ModuleKind::FaderBank, true},
                      RunCase{ModuleKind::Recorder, false}, RunCase{ModuleKind::Recorder, true}),
    runName);

} // namespace
} // namespace korvalest::plugins::test
