// Peak meters as the audio thread publishes them: the level each kind reads
// for a known sine, silence, clipped and non-finite samples, and a
// 64-channel RECORDER.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "parameter_changes.h"
#include "plugin_fixture.h"
#include "process_buffers.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using testhost::ProcessBuffers;

constexpr int32 kFrames = 480;
// -6.02 dBFS: a sine of amplitude 0.5 at 1 kHz, 48 frames a period, so one
// frame of each period sits on the crest.
constexpr double kAmplitude = 0.5;

double sine(int32 frame) { return kAmplitude * std::sin(2.0 * std::numbers::pi * frame / 48.0); }

double decibels(float peak) { return 20.0 * std::log10(static_cast<double>(peak)); }

struct KindCase {
    ModuleKind kind;
    std::vector<int32> ins;
    std::vector<int32> outs;
};

std::vector<KindCase> everyKind()
{
    return {
        {ModuleKind::Input, {2}, {2}},
        {ModuleKind::Output, {2}, {2}},
        {ModuleKind::Summing, {2, 2}, {2}},
        {ModuleKind::Breakout, {4}, {1, 1, 1, 1}},
        {ModuleKind::Distributor, {2}, {2, 2, 2}},
        {ModuleKind::FaderBank, {2, 2, 2}, {2, 2, 2}},
        {ModuleKind::Player, {}, {2}},
        {ModuleKind::Recorder, {2}, {2}},
    };
}

// Every meter the kind shows for this layout: channel slots, then bus slots.
std::vector<std::atomic<uint32_t>*> metersOf(UtilityPlugin& plugin, const KindCase& c)
{
    std::vector<std::atomic<uint32_t>*> slots;
    switch (c.kind) {
    case ModuleKind::Breakout:
    case ModuleKind::FaderBank:
        for (size_t b = 0; b < c.outs.size(); ++b)
            slots.push_back(&plugin.meters.buses[b]);
        break;
    case ModuleKind::Distributor:
        for (int32 ch = 0; ch < c.ins[0]; ++ch)
            slots.push_back(&plugin.meters.channels[static_cast<size_t>(ch)]);
        for (size_t b = 0; b < c.outs.size(); ++b)
            slots.push_back(&plugin.meters.buses[b]);
        break;
    case ModuleKind::Recorder:
        for (int32 ch = 0; ch < c.ins[0]; ++ch)
            slots.push_back(&plugin.meters.channels[static_cast<size_t>(ch)]);
        break;
    default:
        for (int32 ch = 0; ch < c.outs[0]; ++ch)
            slots.push_back(&plugin.meters.channels[static_cast<size_t>(ch)]);
        break;
    }
    return slots;
}

// Set up for the case: enough active strips or branches, and a PLAYER
// playing a clip of the sine.
void prepare(PluginUnderTest& p, const KindCase& c, int32 sampleSize)
{
    p.start(48000.0, kFrames, sampleSize);
    p->storeParamValue(kParamActiveCount, static_cast<double>(c.outs.size() - 1) / 63.0);
    if (c.kind == ModuleKind::Summing)
        p->storeParamValue(kParamActiveCount, static_cast<double>(c.ins.size() - 1) / 63.0);
    if (c.kind == ModuleKind::Player) {
        AudioClip clip;
        clip.channels = 2;
        clip.sampleRate = 48000;
        for (int32 i = 0; i < 4 * kFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                clip.samples.push_back(static_cast<float>(sine(i)));
        p->player.publishClip(std::move(clip));
        p->storeParamValue(kParamFollowTransport, 0.0);
        p->storeParamValue(kParamPlayRecord, 1.0);
    }
}

void fillSine(ProcessBuffers& buffers, const KindCase& c, double scale = 1.0)
{
    for (size_t b = 0; b < c.ins.size(); ++b)
        for (int32 ch = 0; ch < c.ins[b]; ++ch)
            for (int32 i = 0; i < kFrames; ++i)
                buffers.setInput(static_cast<int32>(b), ch, i, scale * sine(i));
}

TEST(LevelMeters, SineAtMinusSixReadsMinusSixOnEveryKindThenSilenceReadsNothing)
{
    for (const KindCase& c : everyKind())
        for (int32 sampleSize : {sv::kSample32, sv::kSample64}) {
            SCOPED_TRACE(displayName(c.kind) + std::string(sampleSize == sv::kSample64 ? " 64" : " 32"));
            PluginUnderTest p(c.kind);
            prepare(p, c, sampleSize);
            ProcessBuffers buffers(sampleSize, kFrames, c.ins, c.outs);
            // SUMMING adds its two inputs: each at half.
            fillSine(buffers, c, c.kind == ModuleKind::Summing ? 0.5 : 1.0);
            ASSERT_EQ(p->process(buffers.data), kResultOk);
            const auto slots = metersOf(*p.plugin, c);
            for (size_t k = 0; k < slots.size(); ++k)
                EXPECT_NEAR(decibels(LevelMeters::take(*slots[k])), -6.0, 0.1) << "meter " << k;

            // Taken means reset; a silent block raises nothing.
            buffers.fillInputs(0.0);
            if (c.kind == ModuleKind::Player)
                p->storeParamValue(kParamPlayRecord, 0.0);
            ASSERT_EQ(p->process(buffers.data), kResultOk);
            for (size_t k = 0; k < slots.size(); ++k)
                EXPECT_EQ(LevelMeters::take(*slots[k]), 0.0f) << "meter " << k;
        }
}

// Outputs are metered after the gain, also while it moves; the DISTRIBUTOR's
// input meter reads its input whatever the gain.
TEST(LevelMeters, OutputsAreMeteredPostGainAndTheDistributorInputBeforeIt)
{
    for (bool ramp : {false, true}) {
        SCOPED_TRACE(ramp ? "moving gain" : "steady gain");
        const KindCase c{ModuleKind::Distributor, {2}, {2, 2}};
        PluginUnderTest p(c.kind);
        prepare(p, c, sv::kSample32);
        ProcessBuffers buffers(sv::kSample32, kFrames, c.ins, c.outs);
        fillSine(buffers, c);
        if (ramp) {
            ASSERT_EQ(p->process(buffers.data), kResultOk); // primes the gain at 0 dB
            for (auto& slot : p->meters.channels)
                LevelMeters::take(slot);
            for (auto& slot : p->meters.buses)
                LevelMeters::take(slot);
        }
        // A first block starts at its target; a later one ramps towards it.
        testhost::ParameterChanges changes;
        changes.queue(kParamGain).point(0, normalizedOfDb(-12.0));
        buffers.data.inputParameterChanges = &changes;
        ASSERT_EQ(p->process(buffers.data), kResultOk);
        EXPECT_NEAR(decibels(LevelMeters::take(p->meters.channels[0])), -6.0, 0.1);
        EXPECT_NEAR(decibels(LevelMeters::take(p->meters.channels[1])), -6.0, 0.1);
        double outputPeak = 0.0;
        for (int32 i = 0; i < kFrames; ++i)
            outputPeak = std::max(outputPeak, std::abs(buffers.output(1, 0, i)));
        const float branch = LevelMeters::take(p->meters.buses[1]);
        EXPECT_EQ(branch, static_cast<float>(outputPeak));
        if (!ramp) {
            EXPECT_NEAR(decibels(branch), -18.0, 0.1);
        }
    }
}

TEST(LevelMeters, ClipsAndNonFiniteSamplesLightTheClipIndicator)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A double just below 1.0 is 1.0 once it is a float: in a 32-bit block,
    // and in the RECORDER, which meters the float32 it records.
    struct Case {
        double sample;
        bool clips;
        bool clipsAsFloat;
    };
    const Case cases[] = {{1.0, true, true},    {-1.0, true, true},   {nan, true, true},
                          {-inf, true, true},   {0.999, false, false}, {-0.999999999999, false, true},
                          {1e300, true, true}};
    for (ModuleKind kind : {ModuleKind::Input, ModuleKind::Recorder, ModuleKind::FaderBank})
        for (int32 sampleSize : {sv::kSample32, sv::kSample64})
            for (const Case& c : cases) {
                SCOPED_TRACE(displayName(kind) + std::string(" ") + std::to_string(sampleSize) + " "
                             + std::to_string(c.sample));
                PluginUnderTest p(kind);
                p.start(48000.0, kFrames, sampleSize);
                ProcessBuffers buffers(sampleSize, kFrames, {2}, {2});
                buffers.fillInputs(0.25);
                buffers.setInput(0, 1, 100, c.sample);
                ASSERT_EQ(p->process(buffers.data), kResultOk);
                std::atomic<uint32_t>& slot
                    = kind == ModuleKind::FaderBank ? p->meters.buses[0] : p->meters.channels[1];
                const float peak = LevelMeters::take(slot);
                EXPECT_FALSE(std::isnan(peak));
                const bool asFloat = sampleSize == sv::kSample32 || kind == ModuleKind::Recorder;
                EXPECT_EQ(peak >= 1.0f, asFloat ? c.clipsAsFloat : c.clips) << peak;
                if (!std::isfinite(c.sample)) {
                    EXPECT_EQ(peak, std::numeric_limits<float>::infinity());
                }
                if (kind != ModuleKind::FaderBank) {
                    EXPECT_EQ(LevelMeters::take(p->meters.channels[0]), 0.25f); // its neighbour is untouched
                }
            }
}

TEST(LevelMeters, RecorderMetersEachOfSixtyFourInputChannels)
{
    PluginUnderTest p(ModuleKind::Recorder);
    sv::SpeakerArrangement all = ~sv::SpeakerArrangement{0};
    ASSERT_EQ(p->setBusArrangements(&all, 1, &all, 1), kResultOk);
    p.start(48000.0, kFrames, sv::kSample32);
    ProcessBuffers buffers(sv::kSample32, kFrames, {64}, {64});
    for (int32 ch = 0; ch < 64; ++ch)
        buffers.setInput(0, ch, ch * 7, std::ldexp(1.0, -ch / 4 - 1)); // -6 dB down to -96 dB
    ASSERT_EQ(p->process(buffers.data), kResultOk);
    for (int32 ch = 0; ch < 64; ++ch)
        EXPECT_EQ(LevelMeters::take(p->meters.channels[static_cast<size_t>(ch)]),
                  static_cast<float>(std::ldexp(1.0, -ch / 4 - 1)))
            << ch;
}

} // namespace
} // namespace korvalest::plugins::test
