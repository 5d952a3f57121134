// The road of one take through the real modules and the VST 3 ABI: a PLAYER
// plays a clip against the host transport and drives a RECORDER on another
// track through its audio output and its sync messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "road_support.h"
#include "audiofile/rate_converter.h"

namespace korvalest::plugins::test {
namespace {

struct Road : ::testing::Test {
    TakeSettings settings(uint32_t clipFrames = 3000, uint32_t clipRate = 48000)
    {
        clip = clipSamples(clipFrames);
        writeClip(dir.native("clip.wav"), clip, clipRate);
        TakeSettings s;
        s.playerBundle = bundle("KorvalestPlayer");
        s.recorderBundle = bundle("KorvalestRecorder");
        s.clipPath = utf8(dir.native("clip.wav"));
        s.destination = utf8(dir.native("take.wav"));
        s.blockSize = kBlock;
        s.tailSilenceSeconds = 0.01; // 480 frames at 48 kHz
        return s;
    }

    // Runs the transport from the second block until the clip's end, stops it
    // and processes the tail.
    static void playThrough(TakeRig& rig, int extraRunningBlocks = 0)
    {
        rig.processBlock(false);
        while (std::count_if(rig.syncMessages().begin(), rig.syncMessages().end(),
                             [](const SyncRecord& m) { return m.command == kStop; })
               == 0)
            rig.processBlock(true);
        for (int k = 0; k < extraRunningBlocks; ++k)
            rig.processBlock(true);
        // Silent input after the clip: the tail ends after its silence time.
        const double tailFrames = rig.settings.tailSilenceSeconds * rig.settings.sampleRate;
        for (int k = 0; k < static_cast<int>(tailFrames / kBlock) + 2; ++k)
            rig.processBlock(false);
        rig.finish();
    }

    testing::TempDir dir;
    std::vector<float> clip;
};

// With equal rates the take holds the clip exactly from the start message's
// frame, then a silent tail that ends after the silence time.
void expectExactClipThenSilence(const AudioClip& take, const std::vector<float>& clip, uint64_t tailFrames)
{
    ASSERT_EQ(take.channels, 2u);
    ASSERT_EQ(take.sampleRate, 48000u);
    ASSERT_EQ(take.samples.size(), clip.size() + 2 * tailFrames);
    EXPECT_TRUE(std::equal(clip.begin(), clip.end(), take.samples.begin()));
    EXPECT_TRUE(std::all_of(take.samples.begin() + static_cast<std::ptrdiff_t>(clip.size()), take.samples.end(),
                            [](float x) { return x == 0.0f; }));
}

TEST_F(Road, TheTakeHoldsTheClipSampleExactThenTheTailUntilSilence)
{
    for (int32 sampleSize : {sv::kSample32, sv::kSample64}) {
        TakeSettings s = settings(3000);
        s.sampleSize = sampleSize;
        s.destination = utf8(dir.native(sampleSize == sv::kSample32 ? "take32.wav" : "take64.wav"));
        TakeRig rig(s);
        playThrough(rig);
        // Start at the transport's first frame, stop at the first frame after the clip.
        ASSERT_GE(rig.syncMessages().size(), 2u);
        EXPECT_EQ(rig.syncMessages()[0].position, uint64_t{kBlock});
        EXPECT_EQ(rig.syncMessages()[0].command, kStart);
        EXPECT_EQ(rig.syncMessages()[1].position, kBlock + 3000u);
        EXPECT_EQ(rig.syncMessages()[1].command, kStop);
        // The silence count ends on its 480th silent frame, which is not recorded.
        expectExactClipThenSilence(readTake(rig.takePath()), clip, 479);
    }
}

// A clip at another rate is converted before it plays: the take holds the
// converter's result bit for bit, and the clip still ends on the frame where
// linear interpolation ran out, so the take is as long as it always was.
TEST_F(Road, AClipAtAnotherRateIsConvertedAndKeepsItsLength)
{
    constexpr uint32_t kFrames = 4410;
    TakeRig rig(settings(kFrames, 44100));
    playThrough(rig);
    const AudioClip take = readTake(rig.takePath());
    const double ratio = 44100.0 / 48000.0;
    // The clip's end: the first host frame whose clip position reaches its length.
    const uint64_t end = static_cast<uint64_t>(std::ceil(kFrames / ratio));
    ASSERT_EQ(rig.syncMessages()[1].position - rig.syncMessages()[0].position, end);
    ASSERT_EQ(take.frameCount(), end + 479);
    AudioClip original;
    original.channels = 2;
    original.sampleRate = 44100;
    original.samples.assign(clip.begin(), clip.end());
    const AudioClip converted = convertClipRate(original, 48000, end);
    EXPECT_TRUE(std::equal(converted.samples.begin(), converted.samples.end(), take.samples.begin()));
}

TEST_F(Road, StoppingTheTransportMidClipEndsTheClipThere)
{
    TakeRig rig(settings(20000));
    rig.processBlock(false);
    for (int k = 0; k < 10; ++k)
        rig.processBlock(true);
    for (int k = 0; k < 40; ++k)
        rig.processBlock(false);
    rig.finish();
    // One stop only: the clip's end never comes.
    ASSERT_EQ(rig.syncMessages().size(), 2u);
    EXPECT_EQ(rig.syncMessages()[1].position, 11u * kBlock);
    const std::vector<float> played(clip.begin(), clip.begin() + 2 * 10 * kBlock);
    expectExactClipThenSilence(readTake(rig.takePath()), played, 479);
}

TEST_F(Road, AClipEndingBeforeTheTransportStopsSendsTwoStops)
{
    TakeSettings s = settings(1000);
    s.tailSilenceSeconds = 0.5;
    TakeRig rig(s);
    playThrough(rig, 3);
    ASSERT_EQ(rig.syncMessages().size(), 3u);
    EXPECT_EQ(rig.syncMessages()[1].position, kBlock + 1000u);
    EXPECT_EQ(rig.syncMessages()[2].command, kStop);
    EXPECT_EQ(rig.syncMessages()[2].position, 6u * kBlock);
    // The second stop moves the tail's start, not its silence count.
    const AudioClip take = readTake(rig.takePath());
    EXPECT_EQ(take.frameCount(), 1000u + 24000 - 1);
}

TEST_F(Road, AParameterStartInsideABlockRecordsFromThatFrame)
{
    TakeSettings s = settings(3000);
    s.playerFollowsTransport = false;
    TakeRig rig(s);
    rig.processBlock(false);
    rig.processBlock(false, 100, 1.0);
    while (rig.syncMessages().size() < 2)
        rig.processBlock(false);
    for (int k = 0; k < 4; ++k)
        rig.processBlock(false);
    rig.finish();
    EXPECT_EQ(rig.syncMessages()[0].position, kBlock + 100u);
    EXPECT_EQ(rig.syncMessages()[1].position, kBlock + 100u + 3000u);
    expectExactClipThenSilence(readTake(rig.takePath()), clip, 479);
}

TEST_F(Road, DeactivationDuringARecordingFinalizesAValidFile)
{
    TakeRig rig(settings(20000));
    rig.processBlock(false);
    for (int k = 0; k < 5; ++k)
        rig.processBlock(true);
    rig.finish();
    const AudioClip take = readTake(rig.takePath());
    EXPECT_EQ(take.frameCount(), 5u * kBlock);
    EXPECT_TRUE(std::equal(take.samples.begin(), take.samples.end(), clip.begin()));
}

TEST_F(Road, EveryTakeIsANewFileCountingUpFromTheChosenName)
{
    const TakeSettings s = settings(1000);
    std::vector<std::string> takes;
    for (int run = 0; run < 3; ++run) {
        TakeSettings next = s;
        // The third run restores the second take's path, as a saved project would.
        if (run == 2)
            next.destination = takes[1];
        TakeRig rig(next);
        playThrough(rig);
        takes.push_back(rig.takePath());
    }
    EXPECT_EQ(takes[0], utf8(dir.native("take.wav")));
    EXPECT_EQ(fs::path(takes[1]).filename(), "take-take1.wav");
    EXPECT_EQ(fs::path(takes[2]).filename(), "take-take2.wav");
    // Nothing was overwritten: every take still holds its whole recording.
    for (const std::string& take : takes)
        EXPECT_EQ(readTake(take).frameCount(), 1000u + 479);
}

#ifndef _WIN32
// A third-party reader accepts the take as 32-bit float WAV.
TEST_F(Road, SoxReadsTheTakeAsFloatWavWithItsFrameCount)
{
    TakeRig rig(settings(3000));
    playThrough(rig);
    auto soxi = [&](const char* option) {
        // -V1: sox notes that a float format chunk has no extension; the file is still valid.
        const std::string command = std::string("soxi -V1 ") + option + " '" + rig.takePath() + "' 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        char line[256];
        while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr)
            output += line;
        const int status = pipe != nullptr ? pclose(pipe) : -1;
        return status == 0 ? output : "failed: " + output;
    };
    EXPECT_EQ(soxi("-t"), "wav\n");
    EXPECT_EQ(soxi("-e"), "Floating Point PCM\n");
    EXPECT_EQ(soxi("-b"), "32\n");
    EXPECT_EQ(soxi("-c"), "2\n");
    EXPECT_EQ(soxi("-r"), "48000\n");
    EXPECT_EQ(soxi("-s"), std::to_string(3000 + 479) + "\n");
}
#endif

TEST_F(Road, RefusalsNameTheirCause)
{
    TakeSettings s = settings();
    s.clipPath = utf8(dir.native("missing.wav"));
    try {
        TakeRig rig(s);
        FAIL() << "a missing clip was accepted";
    } catch (const testhost::TakeError& e) {
        EXPECT_NE(std::string(e.what()).find("KORVALEST PLAYER cannot load the clip"), std::string::npos);
    }
    s = settings();
    s.destination = utf8(dir.native("no-folder/take.wav"));
    try {
        TakeRig rig(s);
        FAIL() << "a destination in a missing folder was accepted";
    } catch (const testhost::TakeError& e) {
        EXPECT_NE(std::string(e.what()).find("KORVALEST RECORDER cannot prepare a take"), std::string::npos);
    }
}

} // namespace
} // namespace korvalest::plugins::test
