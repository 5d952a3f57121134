// Cost of one block of every kind through its module, loaded as a host loads
// it, against memcpy of the same bytes in the same run. Every kind at its
// largest layout (INPUT, OUTPUT, PLAYER and RECORDER stereo), 32- and 64-bit,
// 32 to 2048 frames, 48 and 96 kHz; per case five runs, each interleaving
// memcpy and the plug-in in rounds so that a load change strikes both.
//
// Cases: gains settled at unity, settled at -8.4 dB, every gain moving (the
// kind's gain queues, "Gain" or FADER BANK's 64 strip gains, one point each at
// frame 0, the targets alternating; PLAYER and RECORDER have no gain), and 65
// queues of one point (the master gain and the 64 strip gains, whether the
// kind uses them or not) that re-send the settled values, whose extra cost
// over the settled block divided by 65 is the cost of one parameter change
// (measured at 32 frames).
//
// Targets: settled at most 2 x memcpy, moving at most 4 x; INPUT, OUTPUT,
// PLAYER and RECORDER at most 2 x memcpy + 0.25 us (settled and moving alike);
// a parameter change at most 15 ns. The reference bytes are the output bytes,
// SUMMING's the bytes it reads (its 64 inputs).
//
//   bench_block_cost <bundle folder> [kind substring] [frames]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "module_loader.h"
#include "parameter_changes.h"
#include "plugin_instance.h"
#include "process_buffers.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace korvalest::plugins {
namespace {

using namespace Steinberg;
namespace sv = Steinberg::Vst;

constexpr int kRuns = 5;
constexpr int kRoundsPerRun = 3;
constexpr double kRoundSeconds = 0.0015; // per side and round
constexpr uint32 kActiveCount = 0;
constexpr uint32 kGain = 1;
constexpr uint32 kStripGainFirst = 100;
constexpr uint32 kStrips = 64;
constexpr double kUnity = 15.0 / 17.0;
constexpr double kMinus84 = 0.8; // 0.8 * 102 - 90 = -8.4 dB
constexpr double kMovingA = 0.80;
constexpr double kMovingB = 0.82;

// Linux: the thread's own processor time. Windows (wine counts thread times
// in 10 ms ticks): the performance counter, wall time.
double now()
{
#if defined(_WIN32)
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * period;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
#endif
}

enum class Shape { Channels, Summing, Breakout, Distributor, FaderBank, Player };

struct Kind {
    const char* module;
    const char* label;
    Shape shape;
    bool small;   // stereo kinds: 2 x memcpy + 0.25 us
    int gainKind; // 0: no gain, 1: "Gain", 2: the strip gains
};

constexpr Kind kKinds[] = {
    {"KorvalestInput", "INPUT", Shape::Channels, true, 1},
    {"KorvalestOutput", "OUTPUT", Shape::Channels, true, 1},
    {"KorvalestSumming", "SUMMING", Shape::Summing, false, 1},
    {"KorvalestBreakout", "BREAKOUT", Shape::Breakout, false, 1},
    {"KorvalestPlayer", "PLAYER", Shape::Player, true, 0},
    {"KorvalestRecorder", "RECORDER", Shape::Channels, true, 0},
    {"KorvalestFaderBank", "FADER BANK", Shape::FaderBank, false, 2},
    {"KorvalestDistributor", "DISTRIBUTOR", Shape::Distributor, false, 1},
};

struct Layout {
    std::vector<sv::SpeakerArrangement> ins;
    std::vector<sv::SpeakerArrangement> outs;
};

Layout largestLayout(Shape shape)
{
    const sv::SpeakerArrangement stereo = sv::SpeakerArr::kStereo;
    const sv::SpeakerArrangement mono = sv::SpeakerArr::kMono;
    switch (shape) {
    case Shape::Summing: return {std::vector(kStrips, stereo), {stereo}};
    case Shape::Breakout: return {{~sv::SpeakerArrangement{0}}, std::vector(kStrips, mono)};
    case Shape::Distributor: return {{stereo}, std::vector(kStrips, stereo)};
    case Shape::FaderBank: return {std::vector(kStrips, stereo), std::vector(kStrips, stereo)};
    case Shape::Player: return {{}, {stereo}};
    case Shape::Channels:
    default: return {{stereo}, {stereo}};
    }
}

std::vector<int32> channelCounts(const std::vector<sv::SpeakerArrangement>& arrangements)
{
    std::vector<int32> counts;
    for (sv::SpeakerArrangement a : arrangements)
        counts.push_back(sv::SpeakerArr::getChannelCount(a));
    return counts;
}

// The memcpy a block is measured against: one copy per (source, destination).
struct CopyList {
    std::vector<const void*> from;
    std::vector<void*> to;
    size_t bytes = 0; // per copy
    std::vector<char> privateSource;

    void run() const
    {
        for (size_t i = 0; i < from.size(); ++i)
            std::memcpy(to[i], from[i], bytes);
    }
};

void* channel(const sv::AudioBusBuffers& bus, int32 c, bool wide)
{
    return wide ? static_cast<void*>(bus.channelBuffers64[c]) : static_cast<void*>(bus.channelBuffers32[c]);
}

CopyList copiesFor(Shape shape, const sv::ProcessData& data, bool wide, int32 frames)
{
    CopyList list;
    list.bytes = static_cast<size_t>(frames) * (wide ? sizeof(double) : sizeof(float));
    const auto add = [&](const void* from, void* to) {
        list.from.push_back(from);
        list.to.push_back(to);
    };
    switch (shape) {
    case Shape::Summing:
        for (int32 j = 0; j < data.numInputs; ++j)
            for (int32 c = 0; c < 2; ++c)
                add(channel(data.inputs[j], c, wide), channel(data.outputs[0], c, wide));
        break;
    case Shape::Breakout:
        for (int32 b = 0; b < data.numOutputs; ++b)
            add(channel(data.inputs[0], b, wide), channel(data.outputs[b], 0, wide));
        break;
    case Shape::Player:
        list.privateSource.assign(2 * list.bytes, 0);
        for (int32 c = 0; c < 2; ++c)
            add(list.privateSource.data() + static_cast<size_t>(c) * list.bytes, channel(data.outputs[0], c, wide));
        break;
    case Shape::Distributor:
    case Shape::FaderBank:
    case Shape::Channels:
        for (int32 b = 0; b < data.numOutputs; ++b)
            for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                add(channel(data.inputs[shape == Shape::FaderBank ? b : 0], c, wide), channel(data.outputs[b], c, wide));
        break;
    }
    return list;
}

// Gain queues, one point at frame 0 each: the master gain (gainKind 1), the
// 64 strip gains (2), or both (3).
void gainChanges(testhost::ParameterChanges& changes, double value, int gainKind = 3)
{
    changes.clear();
    if ((gainKind & 1) != 0)
        changes.queue(kGain).point(0, value);
    for (uint32 k = 0; (gainKind & 2) != 0 && k < kStrips; ++k)
        changes.queue(kStripGainFirst + k).point(0, value);
}

struct Config {
    const Kind* kind;
    bool wide;
    int32 frames;
    double rate;
};

class Instance {
public:
    Instance(IPluginFactory* factory, const Config& config)
        : plugin(factory), layout(largestLayout(config.kind->shape)),
          buffers(config.wide ? sv::kSample64 : sv::kSample32, config.frames, channelCounts(layout.ins),
                  channelCounts(layout.outs)),
          frames(config.frames), rate(config.rate)
    {
        ok = plugin.initialize() == kResultOk
            && plugin.processor->setBusArrangements(layout.ins.data(), static_cast<int32>(layout.ins.size()),
                                                    layout.outs.data(), static_cast<int32>(layout.outs.size()))
                == kResultTrue;
        sv::ProcessSetup setup{sv::kRealtime, config.wide ? sv::kSample64 : sv::kSample32, config.frames,
                               config.rate};
        ok = ok && plugin.processor->setupProcessing(setup) == kResultOk;
        for (auto dir : {sv::kInput, sv::kOutput})
            for (int32 b = 0; b < plugin.component->getBusCount(sv::kAudio, dir); ++b)
                plugin.component->activateBus(sv::kAudio, dir, b, true);
        ok = ok && plugin.component->setActive(true) == kResultOk
            && plugin.processor->setProcessing(true) == kResultOk;
        // Noise-like samples in [-1, 1), the same on every platform.
        uint32_t seed = 12345;
        for (int32 b = 0; b < buffers.data.numInputs; ++b)
            for (int32 c = 0; c < buffers.data.inputs[b].numChannels; ++c)
                for (int32 i = 0; i < frames; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    buffers.setInput(b, c, i, static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
                }
    }
    ~Instance()
    {
        plugin.processor->setProcessing(false);
        plugin.component->setActive(false);
        plugin.terminate();
    }

    bool process(sv::IParameterChanges* changes)
    {
        buffers.data.inputParameterChanges = changes;
        return plugin.processor->process(buffers.data) == kResultOk;
    }

    // Every gain at `value` and every strip or branch live, then half a
    // second of blocks: the smoothers reach their targets exactly.
    bool settle(double value)
    {
        testhost::ParameterChanges changes;
        gainChanges(changes, value);
        changes.queue(kActiveCount).point(0, 1.0);
        bool good = process(&changes);
        for (int32 n = 0; n < static_cast<int32>(rate / 2) / frames + 1; ++n)
            good = good && process(nullptr);
        return good;
    }

    testhost::PluginInstance plugin;
    Layout layout;
    testhost::ProcessBuffers buffers;
    int32 frames;
    double rate;
    bool ok = false;
};

template <typename Step>
double timeBlocks(int64_t count, Step&& step)
{
    const double t0 = now();
    for (int64_t n = 0; n < count; ++n)
        step();
    return (now() - t0) / static_cast<double>(count);
}

// Blocks per round so that one round takes about kRoundSeconds.
template <typename Step>
int64_t blocksPerRound(Step&& step)
{
    int64_t count = 4;
    for (;;) {
        const double t0 = now();
        for (int64_t n = 0; n < count; ++n)
            step();
        const double elapsed = now() - t0;
        if (elapsed >= kRoundSeconds / 4 || count > (int64_t{1} << 24))
            return std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(count) * kRoundSeconds / elapsed));
        count *= 4;
    }
}

struct Runs {
    std::vector<double> values;
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double worst() const { return *std::max_element(values.begin(), values.end()); }
};

// One case: five runs of interleaved memcpy and plug-in rounds. `step`
// processes one block; per run the mean time per block of each.
struct Measured {
    Runs plugin;
    Runs memcpyTime;
    Runs ratio;
};

template <typename Step>
Measured measure(const CopyList& copies, Step&& step)
{
    const auto copy = [&] { copies.run(); };
    const int64_t copyBlocks = blocksPerRound(copy);
    const int64_t pluginBlocks = blocksPerRound(step);
    Measured m;
    for (int r = 0; r < kRuns; ++r) {
        double copyTime = 0.0;
        double pluginTime = 0.0;
        for (int round = 0; round < kRoundsPerRun; ++round) {
            copyTime += timeBlocks(copyBlocks, copy);
            pluginTime += timeBlocks(pluginBlocks, step);
        }
        copyTime /= kRoundsPerRun;
        pluginTime /= kRoundsPerRun;
        m.plugin.values.push_back(pluginTime);
        m.memcpyTime.values.push_back(copyTime);
        m.ratio.values.push_back(pluginTime / copyTime);
    }
    return m;
}

struct Totals {
    int cases = 0;
    int missed = 0;
};

void printCase(const Config& config, const char* name, const Measured& m, double ratioTarget, Totals& totals)
{
    const double blockSeconds = config.frames / config.rate;
    bool met;
    char target[48];
    if (config.kind->small) {
        // Per run: within 2 x that run's memcpy + 0.25 us.
        met = true;
        for (int r = 0; r < kRuns; ++r)
            met = met && m.plugin.values[r] <= 2.0 * m.memcpyTime.values[r] + 0.25e-6;
        std::snprintf(target, sizeof target, "2x+0.25us");
    } else {
        met = m.ratio.worst() <= ratioTarget;
        std::snprintf(target, sizeof target, "%.0fx", ratioTarget);
    }
    ++totals.cases;
    if (!met)
        ++totals.missed;
    std::printf("%-11s %2d %5d %3.0fk %-8s %9.3f %9.3f %9.3f %7.2f %7.2f %8.3f %8.3f  %-9s %s\n", config.kind->label,
                config.wide ? 64 : 32, config.frames, config.rate / 1000.0, name, m.plugin.median() * 1e6,
                m.plugin.worst() * 1e6, m.memcpyTime.median() * 1e6, m.ratio.median(), m.ratio.worst(),
                100.0 * m.plugin.median() / blockSeconds, 100.0 * m.plugin.worst() / blockSeconds, target,
                met ? "met" : "MISSED");
    std::fflush(stdout);
}

bool runConfig(IPluginFactory* factory, const Config& config, Totals& totals, Totals& changeTotals)
{
    Instance instance(factory, config);
    if (!instance.ok) {
        std::fprintf(stderr, "%s: the instance could not be set up\n", config.kind->module);
        return false;
    }
    const CopyList copies = copiesFor(config.kind->shape, instance.buffers.data, config.wide, config.frames);
    bool good = true;
    const auto plain = [&] { good = instance.process(nullptr) && good; };

    good = instance.settle(kUnity) && good;
    printCase(config, "unity", measure(copies, plain), 2.0, totals);

    good = instance.settle(kMinus84) && good;
    printCase(config, "-8.4dB", measure(copies, plain), 2.0, totals);

    // The same settled block with 65 queues re-sending the settled values, at
    // 32 frames (where a block's fixed cost weighs most; at larger blocks the
    // difference drowns in the block's own spread). Finer rounds than above.
    if (config.frames == 32) {
        testhost::ParameterChanges resent;
        gainChanges(resent, kMinus84);
        const auto withChanges = [&] { good = instance.process(&resent) && good; };
        const int64_t blocks = std::max(blocksPerRound(plain), blocksPerRound(withChanges)) / 4 + 1;
        Runs perChange;
        for (int r = 0; r < kRuns; ++r) {
            double without = 0.0;
            double with = 0.0;
            for (int round = 0; round < 4 * kRoundsPerRun; ++round) {
                without += timeBlocks(blocks, plain);
                with += timeBlocks(blocks, withChanges);
            }
            perChange.values.push_back((with - without) / (4 * kRoundsPerRun) / 65.0);
        }
        const bool changesMet = perChange.worst() <= 15e-9;
        ++changeTotals.cases;
        if (!changesMet)
            ++changeTotals.missed;
        std::printf("%-11s %2d %5d %3.0fk %-8s %9.1f %9.1f ns a change, median / worst (65 queues of 1 point)  "
                    "15ns      %s\n",
                    config.kind->label, config.wide ? 64 : 32, config.frames, config.rate / 1000.0, "changes",
                    perChange.median() * 1e9, perChange.worst() * 1e9, changesMet ? "met" : "MISSED");
    }

    if (config.kind->gainKind == 0)
        return good;
    testhost::ParameterChanges up;
    testhost::ParameterChanges down;
    gainChanges(up, kMovingB, config.kind->gainKind);
    gainChanges(down, kMovingA, config.kind->gainKind);
    bool flip = false;
    const auto moving = [&] {
        good = instance.process(flip ? &up : &down) && good;
        flip = !flip;
    };
    printCase(config, "moving", measure(copies, moving), 4.0, totals);
    return good;
}

#if !defined(_WIN32)
std::string loadAverage()
{
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    char text[64] = "?";
    if (f != nullptr) {
        if (std::fgets(text, sizeof text, f) == nullptr)
            std::snprintf(text, sizeof text, "?");
        std::fclose(f);
    }
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}
#endif

int run(const std::string& bundles, const std::string& only, int32 onlyFrames)
{
    std::printf("Block cost through the modules in %s; %d runs per case, median / worst\n", bundles.c_str(), kRuns);
#if defined(_WIN32)
    std::printf("Times: wall clock (performance counter)\n");
#else
    std::printf("Times: the thread's processor time; load average at start: %s\n", loadAverage().c_str());
#endif
    std::printf("%-11s %2s %5s %4s %-8s %9s %9s %9s %7s %7s %8s %8s  %-9s %s\n", "Kind", "b", "frames", "rate",
                "case", "us med", "us worst", "memcpy us", "x med", "x worst", "core% md", "core% wr", "target",
                "");
    Totals totals;
    Totals changeTotals;
    bool good = true;
    for (const Kind& kind : kKinds) {
        if (!only.empty() && std::string(kind.label).find(only) == std::string::npos)
            continue;
        auto module = testhost::LoadedModule::load(bundles + "/" + kind.module + ".vst3");
        for (bool wide : {false, true})
            for (int32 frames : {32, 128, 512, 2048})
                for (double rate : {48000.0, 96000.0})
                    if (onlyFrames == 0 || frames == onlyFrames)
                    good = runConfig(module->factory(), Config{&kind, wide, frames, rate}, totals, changeTotals)
                        && good;
    }
#if !defined(_WIN32)
    std::printf("Load average at end: %s\n", loadAverage().c_str());
#endif
    std::printf("Block targets: %d of %d cases met; parameter changes: %d of %d cases met\n",
                totals.cases - totals.missed, totals.cases, changeTotals.cases - changeTotals.missed,
                changeTotals.cases);
    if (!good) {
        std::fprintf(stderr, "bench_block_cost: a block was refused\n");
        return 1;
    }
    return totals.missed + changeTotals.missed == 0 ? 0 : 2;
}

} // namespace
} // namespace korvalest::plugins

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_block_cost <bundle folder> [kind] [frames]\n");
        return 1;
    }
    try {
        return korvalest::plugins::run(argv[1], argc > 2 ? argv[2] : "", argc > 3 ? std::atoi(argv[3]) : 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_block_cost: %s\n", e.what());
        return 1;
    }
}
