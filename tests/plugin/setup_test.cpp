// Bus arrangements, sample sizes, processing set-up and switching processing off.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "audiofile/audio_clip.h"
#include "audiofile/rate_converter.h"
#include "plugin_fixture.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using SA = sv::SpeakerArrangement;

constexpr SA kMono = sv::SpeakerArr::kMono;
constexpr SA kStereo = sv::SpeakerArr::kStereo;
// Only the low six speaker bits are set, so this arrangement has six channels.
constexpr SA k6 = 0x3F;
// Every bit of the 64-bit mask is set, which gives 64 channels, the most one arrangement can hold.
constexpr SA k64 = ~SA{0};

// Each row names a module kind, the arrangements passed for its input and output buses, and the
// result that setBusArrangements must return.
struct ArrangementCase {
    const char* name;
    ModuleKind kind;
    std::vector<SA> inputs;
    std::vector<SA> outputs;
    tresult expected;
};

// Uses 64 copies by default. The Distributor row passes 63 to check a list one entry shorter than
// that.
std::vector<SA> repeat(SA arrangement, size_t count = 64)
{
    return std::vector<SA>(count, arrangement);
}

TEST(BusArrangements, AcceptAndRefuseByKindCountAndChannels)
{
    // faderIn and faderOut differ only on bus 3, so input and output disagree there. faderMono is
    // passed as both sides, so its mono bus 3 agrees with itself.
    std::vector<SA> faderIn = repeat(kStereo);
    std::vector<SA> faderOut = repeat(kStereo);
    faderOut[3] = kMono;
    std::vector<SA> faderMono = repeat(kStereo);
    faderMono[3] = kMono;
    // Each row changes one thing against an accepted neighbour. For example, Summing is refused
    // with three-channel inputs (0x7) but accepts mono ones, and Player is refused whenever any
    // input bus is given.
    const std::vector<ArrangementCase> cases = {
        {"input stereo", ModuleKind::Input, {kStereo}, {kStereo}, kResultOk},
        {"input 64 channels", ModuleKind::Input, {k64}, {k64}, kResultOk},
        {"input two inputs", ModuleKind::Input, {kStereo, kStereo}, {kStereo}, kResultFalse},
        {"input no speaker", ModuleKind::Input, {0}, {kStereo}, kResultFalse},
        {"breakout 6 in, mono outs", ModuleKind::Breakout, {k6}, repeat(kMono), kResultOk},
        {"breakout stereo out", ModuleKind::Breakout, {k6}, repeat(kStereo), kResultFalse},
        {"summing 3 channels in", ModuleKind::Summing, repeat(0x7), {kStereo}, kResultFalse},
        {"summing mono ins", ModuleKind::Summing, repeat(kMono), {kStereo}, kResultOk},
        {"player inputs given", ModuleKind::Player, {kStereo}, {kStereo}, kResultFalse},
        {"player 64 out", ModuleKind::Player, {}, {k64}, kResultOk},
        {"recorder 64 both", ModuleKind::Recorder, {k64}, {k64}, kResultOk},
        {"fader bank mismatch on bus 3", ModuleKind::FaderBank, faderIn, faderOut, kResultFalse},
        {"fader bank mono on bus 3 both", ModuleKind::FaderBank, faderMono, faderMono, kResultOk},
        {"distributor 63 outputs", ModuleKind::Distributor, {kStereo}, repeat(kStereo, 63), kResultFalse},
    };
    // Each row gets a new plugin, so a refused row is compared against the kind's starting
    // arrangement and not against an earlier row's.
    for (const auto& c : cases) {
        PluginUnderTest p(c.kind);
        std::vector<SA> in = c.inputs;
        std::vector<SA> out = c.outputs;
        // An empty input list is passed as a null pointer with count 0, which is how the Player
        // rows give no input bus.
        EXPECT_EQ(p->setBusArrangements(in.empty() ? nullptr : in.data(), static_cast<int32>(in.size()),
                                        out.data(), static_cast<int32>(out.size())),
                  c.expected)
            << c.name;
        // Accepted arrangements are taken; refused ones change nothing.
        SA arr = 0;
        ASSERT_EQ(p->getBusArrangement(sv::kOutput, 0, arr), kResultOk) << c.name;
        // This is the output bus 0 arrangement expected before any change: mono for Breakout and
        // stereo for every other kind listed.
        const SA before = c.kind == ModuleKind::Breakout ? kMono : kStereo;
        // For example, "player 64 out" is accepted, so bus 0 reads k64. "breakout stereo out" is
        // refused, so bus 0 still reads kMono.
        EXPECT_EQ(arr, c.expected == kResultOk ? c.outputs[0] : before) << c.name;
    }
}

TEST(BusArrangements, RefusedWhileProcessingAndForBadArguments)
{
    PluginUnderTest p(ModuleKind::Input);
    SA in = kMono;
    SA out = kMono;
    // A null input array is refused while its count says 1. The next line refuses a negative
    // count.
    EXPECT_EQ(p->setBusArrangements(nullptr, 1, &out, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(&in, -1, &out, 1), kResultFalse);
    p->setProcessing(true);
    EXPECT_EQ(p->setBusArrangements(&in, 1, &out, 1), kResultFalse);
    p->setProcessing(false);
    EXPECT_EQ(p->setBusArrangements(&in, 1, &out, 1), kResultOk);

    SA arr = 0;
    // Direction 2 is neither sv::kInput nor sv::kOutput.
    EXPECT_EQ(p->getBusArrangement(2, 0, arr), kInvalidArgument);
    // The Input module has no output bus at index 1.
    EXPECT_EQ(p->getBusArrangement(sv::kOutput, 1, arr), kInvalidArgument);
    EXPECT_EQ(p->getBusArrangement(sv::kInput, -1, arr), kInvalidArgument);
    EXPECT_EQ(p->getBusArrangement(sv::kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kMono);
}

TEST(ProcessingSetup, SampleSizesRatesAndBlockSizes)
{
    PluginUnderTest p(ModuleKind::Player);
    EXPECT_EQ(p->canProcessSampleSize(sv::kSample32), kResultOk);
    EXPECT_EQ(p->canProcessSampleSize(sv::kSample64), kResultOk);
    // 2 is neither kSample32 nor kSample64.
    EXPECT_EQ(p->canProcessSampleSize(2), kResultFalse);

    struct SetupCase {
        double rate;
        int32 block;
        int32 sampleSize;
        tresult expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rate limits 8000 and 384000 are both accepted. nextafter moves one representable double
    // past each limit, which must be refused. Block sizes run from 1 to 65536, so 0 and 65537 are
    // refused.
    const SetupCase cases[] = {
        {8000.0, 64, sv::kSample32, kResultOk},
        {384000.0, 65536, sv::kSample64, kResultOk},
        {std::nextafter(8000.0, 0.0), 64, sv::kSample32, kInvalidArgument},
        {std::nextafter(384000.0, 1e9), 64, sv::kSample32, kInvalidArgument},
        {nan, 64, sv::kSample32, kInvalidArgument}, // would turn every gain into NaN
        {48000.0, 0, sv::kSample32, kInvalidArgument},
        {48000.0, 65537, sv::kSample32, kInvalidArgument},
        {48000.0, 64, 2, kInvalidArgument},
    };
    for (const auto& c : cases) {
        // A new plugin per row lets a refused row be checked against the default settings.
        PluginUnderTest fresh(ModuleKind::Player);
        EXPECT_EQ(fresh.setup(c.rate, c.block, c.sampleSize), c.expected) << c.rate << " " << c.block;
        if (c.expected != kResultOk) {
            // A refused setup leaves the defaults of 48000 Hz and 512 frames, and no scratch bank.
            EXPECT_EQ(fresh->sampleRate, 48000.0);
            EXPECT_EQ(fresh->maxBlockSize, 512);
            EXPECT_TRUE(fresh->scratchSamples.empty());
            EXPECT_EQ(fresh->renderChannels[0], nullptr);
        } else {
            EXPECT_EQ(fresh->sampleRate, c.rate);
            EXPECT_EQ(fresh->maxBlockSize, c.block);
        }
    }
}

TEST(ProcessingSetup, ScratchBankLayoutFollowsTheLastAcceptedSetup)
{
    PluginUnderTest p(ModuleKind::Recorder);
    ASSERT_EQ(p.setup(44100.0, 256), kResultOk);
    // The bank holds 64 channels of one block each: 64 × 256 = 16384 samples.
    ASSERT_EQ(p->scratchSamples.size(), 64u * 256u);
    EXPECT_EQ(p->renderChannels[0], p->scratchSamples.data());
    // The channels lie back to back in one vector. Channel k starts k × block samples in, so
    // channel 63 starts at 63 × 256 = 16128.
    EXPECT_EQ(p->renderChannels[63], p->renderChannels[0] + 63 * 256);
    // Capture and render pointers for a channel point at the same memory.
    for (size_t k = 0; k < 64; ++k)
        EXPECT_EQ(p->captureChannels[k], p->renderChannels[k]);

    // A refused set-up keeps the bank; a larger one lays it out anew.
    EXPECT_EQ(p.setup(44100.0, 0), kInvalidArgument);
    EXPECT_EQ(p->scratchSamples.size(), 64u * 256u);
    ASSERT_EQ(p.setup(96000.0, 1024), kResultOk);
    // After a 1024-frame setup the stride becomes 1024, so channel 1 starts at sample 1024.
    EXPECT_EQ(p->renderChannels[1], p->scratchSamples.data() + 1024);
    EXPECT_EQ(p->captureChannels[63], p->scratchSamples.data() + 63 * 1024);
    EXPECT_EQ(p->sampleRate, 96000.0);

    // A smaller set-up gives the larger bank's memory back.
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    // Capacity is checked, not just size, so the 64 × 1024 allocation must be released down to 64
    // × 128 = 8192.
    EXPECT_EQ(p->scratchSamples.capacity(), 64u * 128u);
    EXPECT_EQ(p->renderChannels[63], p->scratchSamples.data() + 63 * 128);
}

TEST(ProcessingSetup, OnlyPlayerAndRecorderHoldAScratchBank)
{
    const ModuleKind kinds[] = {ModuleKind::Input,  ModuleKind::Output,   ModuleKind::Summing,
                                ModuleKind::Breakout, ModuleKind::Player, ModuleKind::Recorder,
                                ModuleKind::FaderBank, ModuleKind::Distributor};
    for (ModuleKind kind : kinds) {
        PluginUnderTest p(kind);
        ASSERT_EQ(p.setup(48000.0, 256), kResultOk);
        // Only Player and Recorder are expected to hold a bank. For every other kind all 64 render
        // and capture pointers stay null.
        const bool banked = kind == ModuleKind::Player || kind == ModuleKind::Recorder;
        EXPECT_EQ(p->scratchSamples.size(), banked ? 64u * 256u : 0u) << displayName(kind);
        for (size_t k = 0; k < 64; ++k) {
            EXPECT_EQ(p->renderChannels[k], banked ? p->scratchSamples.data() + k * 256 : nullptr);
            EXPECT_EQ(p->captureChannels[k], p->renderChannels[k]);
        }
    }
}

TEST(ProcessingSetup, SwitchingProcessingOffResetsPlayRecordTransportAndGains)
{
    PluginUnderTest p(ModuleKind::Recorder);
    p.start();
    EXPECT_TRUE(p->processing.load());
    // Play / Record is switched on and the two flags are set by hand, so that switching processing
    // off can be seen to clear them.
    ASSERT_EQ(p->setParamNormalized(kParamPlayRecord, 1.0), kResultOk);
    p->transportWasRunning = true;
    p->gainStatePrimed = true;
    AudioClip clip;
    clip.channels = 1;
    clip.sampleRate = 48000;
    // 4800 frames at 48000 Hz is 0.1 s of constant 0.5.
    clip.samples.assign(4800, 0.5f);
    p->player.publishClip(std::move(clip));
    p->player.start(0, 0);
    // Switching processing on a second time leaves Play / Record as it was.
    EXPECT_EQ(p->setProcessing(true), kResultOk);
    EXPECT_EQ(p->loadParamValue(kParamPlayRecord), 1.0);

    EXPECT_EQ(p->setProcessing(false), kResultOk);
    EXPECT_FALSE(p->processing.load());
    EXPECT_EQ(p->loadParamValue(kParamPlayRecord), 0.0);
    EXPECT_FALSE(p->transportWasRunning);
    EXPECT_FALSE(p->gainStatePrimed);
    // Playback stops; a recorder that is not recording is left as it is.
    EXPECT_FALSE(p->player.playing.load());
    EXPECT_FALSE(p->recorder.recording.load());
    EXPECT_FALSE(p->recorder.stopRequested.load());
    // The parameter object keeps its own value: the host is not told.
    EXPECT_EQ(p->getParameterObject(kParamPlayRecord)->getNormalized(), 1.0);
    EXPECT_EQ(p->getProcessContextRequirements(), 0x402u);
}

// A PLAYER's clip follows the host's rate from one activation to the next,
// converted from the samples as loaded each time; other kinds hold no clip.
TEST(ProcessingSetup, ARateChangeBetweenActivationsConvertsThePlayersClipAgain)
{
    PluginUnderTest player(ModuleKind::Player);
    player.start(48000.0);
    AudioClip clip;
    clip.channels = 1;
    clip.sampleRate = 44100;
    // This is a ramp that repeats every 97 samples, from -0.5 up to about 0.49.
    for (int i = 0; i < 5000; ++i)
        clip.samples.push_back(static_cast<float>(i % 97) / 97.0f - 0.5f);
    // The copy kept here matters because clip is moved into the player below.
    AudioClip original;
    original.channels = 1;
    original.sampleRate = 44100;
    original.samples = clip.samples;
    player->player.publishClip(std::move(clip));
    // The first rate is the one given to start, so no new setup is made for it.
    for (double rate : {48000.0, 96000.0, 44100.0, 8000.0}) {
        if (rate != 48000.0) {
            // The rate changes only in this order: processing off, deactivate, setup, activate,
            // processing on.
            player->setProcessing(false);
            player->setActive(false);
            ASSERT_EQ(player.setup(rate), kResultOk);
            player->setActive(true);
            player->setProcessing(true);
        }
        const AudioClip& published = *player->player.publishedClip.load();
        ASSERT_EQ(published.sampleRate, static_cast<uint32_t>(rate));
        auto same = [&](const ClipSamples& samples) {
            return published.samples.size() == samples.size()
                && std::equal(samples.begin(), samples.end(), published.samples.begin());
        };
        // 44100 is the clip's own rate, so the published samples must be the loaded ones, not a
        // conversion of them.
        if (rate == 44100.0) {
            EXPECT_TRUE(same(original.samples)); // the clip's own rate: the original itself
            continue;
        }
        // The expected clip is always converted from the original. For example, the 8000 Hz result
        // must not carry the error of the earlier 96000 and 44100 conversions.
        const AudioClip expected =
            convertClipRate(original, static_cast<uint32_t>(rate), playedFrameCount(5000, 44100, rate));
        EXPECT_TRUE(same(expected.samples)) << rate;
    }
}

} // namespace
} // namespace korvalest::plugins::test
