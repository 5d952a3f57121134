// One 512-frame block at 48 kHz per iteration. Targets: INPUT at 0 dB, settled,
// within 3 x a memcpy of the same audio; every kind's worst case within 1 %
// real-time load, that is "audio_seconds_per_second" of at least 100.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "parameter_changes.h"
#include "plugin_instance.h"
#include "process_buffers.h"
#include "utility_plugin.h"

namespace korvalest::plugins {
namespace {

using namespace Steinberg;
namespace sv = Steinberg::Vst;

constexpr int32 kFrames = 512;
constexpr double kRate = 48000.0;

struct Rig {
    explicit Rig(ModuleKind kind) : plugin(new UtilityPlugin(kind))
    {
        plugin->initialize(testhost::hostContext());
        sv::ProcessSetup setup{sv::kRealtime, sv::kSample32, kFrames, kRate};
        plugin->setupProcessing(setup);
        for (auto dir : {sv::kInput, sv::kOutput})
            for (int32 b = 0; b < plugin->getBusCount(sv::kAudio, dir); ++b)
                plugin->activateBus(sv::kAudio, dir, b, true);
        plugin->setProcessing(true);
    }
    ~Rig()
    {
        plugin->setProcessing(false);
        plugin->terminate();
        plugin->release();
    }
    UtilityPlugin* plugin;
};

// Five runs of every case; the report gives their median and the worst (max)
// time, and the rate counters' median and lowest (min).
void fiveRuns(benchmark::internal::Benchmark* b)
{
    b->Repetitions(5)
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

void reportAudioRate(benchmark::State& state)
{
    state.counters["audio_seconds_per_second"]
        = benchmark::Counter(kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MemcpyStereoBlock(benchmark::State& state)
{
    std::vector<float> in(2 * kFrames, 0.25f);
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kFrames * sizeof(float));
        std::memcpy(out.data() + kFrames, in.data() + kFrames, kFrames * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyStereoBlock)->Apply(fiveRuns);

void BM_InputUnitySettled(benchmark::State& state)
{
    Rig rig(ModuleKind::Input);
    testhost::ProcessBuffers buffers(sv::kSample32, kFrames, {2}, {2});
    buffers.fillInputs(0.25);
    rig.plugin->process(buffers.data);
    for (auto _ : state) {
        rig.plugin->process(buffers.data);
        benchmark::ClobberMemory();
    }
    reportAudioRate(state);
}
BENCHMARK(BM_InputUnitySettled)->Apply(fiveRuns);

// Worst case: every bus active and live, 64 strips or branches, and gains
// moving in every block (a change at the first frame and one mid-block).
void runWorstCase(benchmark::State& state, bool metering)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    Rig rig(kind);
    rig.plugin->meteringOff = !metering;
    rig.plugin->storeParamValue(kParamActiveCount, 1.0);
    std::vector<int32> ins(static_cast<size_t>(rig.plugin->getBusCount(sv::kAudio, sv::kInput)), 2);
    std::vector<int32> outs(static_cast<size_t>(rig.plugin->getBusCount(sv::kAudio, sv::kOutput)),
                            kind == ModuleKind::Breakout ? 1 : 2);
    if (kind == ModuleKind::Breakout)
        ins[0] = 64;
    testhost::ProcessBuffers buffers(sv::kSample32, kFrames, ins, outs);
    buffers.fillInputs(0.25);
    testhost::ParameterChanges up;
    testhost::ParameterChanges down;
    up.queue(kParamGain).point(0, 0.9).point(256, 0.7);
    down.queue(kParamGain).point(0, 0.5).point(256, 0.8);
    for (uint32 k = 0; k < kStripCount; ++k) {
        up.queue(kParamStripGainFirst + k).point(0, 0.9).point(256, 0.7);
        down.queue(kParamStripGainFirst + k).point(0, 0.5).point(256, 0.8);
    }
    bool flip = false;
    for (auto _ : state) {
        buffers.data.inputParameterChanges = flip ? &up : &down;
        flip = !flip;
        rig.plugin->process(buffers.data);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(displayName(kind)) + (rig.plugin->meteringOff ? ", no metering" : ""));
    reportAudioRate(state);
}

void BM_KindWorstCase(benchmark::State& state)
{
    runWorstCase(state, true);
}
BENCHMARK(BM_KindWorstCase)->DenseRange(1, 8)->Apply(fiveRuns);

// What metering costs each kind: its worst case without metering (second
// argument 0) and with it (1), one after the other in the same run. Target:
// at most 5 % more time with it.
void BM_MeteringCost(benchmark::State& state)
{
    runWorstCase(state, state.range(1) != 0);
}
void withAndWithoutMetering(benchmark::internal::Benchmark* b)
{
    for (int64_t kind = 1; kind <= 8; ++kind)
        b->Args({kind, 0})->Args({kind, 1});
}
BENCHMARK(BM_MeteringCost)->Apply(withAndWithoutMetering)->Apply(fiveRuns);

// The engines at work: a PLAYER interpolating a 44.1 kHz stereo clip onto 64
// output channels, and a RECORDER capturing 64 channels into a prepared take
// (the writer drains it meanwhile; frames that find the ring full are counted).
void BM_PlayerRendering(benchmark::State& state)
{
    Rig rig(ModuleKind::Player);
    rig.plugin->setProcessing(false);
    sv::SpeakerArrangement all = ~sv::SpeakerArrangement{0};
    rig.plugin->setBusArrangements(nullptr, 0, &all, 1);
    sv::ProcessSetup setup{sv::kRealtime, sv::kSample32, kFrames, kRate};
    rig.plugin->setupProcessing(setup);
    rig.plugin->setProcessing(true);
    AudioClip clip;
    clip.channels = 2;
    clip.sampleRate = 44100;
    clip.samples.assign(2 * 44100 * 600, 0.25f); // ten minutes: it never ends here
    rig.plugin->player.publishClip(std::move(clip));
    testhost::ProcessBuffers buffers(sv::kSample32, kFrames, {}, {64});
    buffers.setContinuousTime(0); // held still: the running position counts on by itself
    buffers.context.state |= sv::ProcessContext::kPlaying;
    for (auto _ : state) {
        rig.plugin->process(buffers.data);
        benchmark::ClobberMemory();
    }
    state.SetLabel(rig.plugin->player.playing.load() ? "playing, 64 channels" : "not playing");
    reportAudioRate(state);
}
BENCHMARK(BM_PlayerRendering)->Apply(fiveRuns);

void BM_RecorderCapturing(benchmark::State& state)
{
    Rig rig(ModuleKind::Recorder);
    rig.plugin->setProcessing(false);
    sv::SpeakerArrangement all = ~sv::SpeakerArrangement{0};
    rig.plugin->setBusArrangements(&all, 1, &all, 1);
    sv::ProcessSetup setup{sv::kRealtime, sv::kSample32, kFrames, kRate};
    rig.plugin->setupProcessing(setup);
    const std::filesystem::path take = std::filesystem::temp_directory_path() / "korvalest-bench-take.wav";
    std::filesystem::remove(take);
    rig.plugin->filePath = take.wstring();
    rig.plugin->setActive(true);
    rig.plugin->setParamNormalized(kParamFollowTransport, 0.0);
    rig.plugin->setParamNormalized(kParamPlayRecord, 1.0);
    rig.plugin->setProcessing(true);
    testhost::ProcessBuffers buffers(sv::kSample32, kFrames, {64}, {64});
    buffers.fillInputs(0.25);
    for (auto _ : state) {
        rig.plugin->process(buffers.data);
        benchmark::ClobberMemory();
    }
    state.counters["dropped_frames"] = static_cast<double>(rig.plugin->recorder.droppedFrames.load());
    state.SetLabel(rig.plugin->recorder.recording.load() ? "recording, 64 channels" : "not recording");
    rig.plugin->setActive(false);
    std::filesystem::remove(take);
    reportAudioRate(state);
}
BENCHMARK(BM_RecorderCapturing)->Apply(fiveRuns);

} // namespace
} // namespace korvalest::plugins
