// Proves that the engines' audio-thread operations never allocate or free:
// the linked allocation functions count calls made on the counting thread
// while counting is switched on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "allocation_hooks.h"
#include "audiofile/file_player.h"
#include "recorder_support.h"

namespace korvalest::plugins {
namespace {

using test::allocations;
using test::counting;

struct Counting {
    Counting() { allocations = 0; counting = true; }
    ~Counting() { counting = false; }
    long count() const { return allocations; }
};

// Positive control: the replaced functions really count (operator new may
// count twice, once more through malloc).
TEST(RealtimeAllocation, CountingSeesAllocations) {
    long seen = 0;
    {
        Counting c;
        test::newAndDelete();
        seen = c.count();
    }
    EXPECT_GE(seen, 2);
#ifdef KORVALEST_COUNTS_MALLOC
    {
        Counting c;
        test::mallocAndFree();
        seen = c.count();
    }
    EXPECT_EQ(seen, 2);
#endif
}

TEST(RealtimeAllocation, PlayerAudioThreadOperations) {
    FilePlayer player;
    AudioClip clip;
    clip.channels = 2;
    clip.sampleRate = 44100;
    clip.samples.assign(2 * 1000, 0.25f);
    player.publishClip(std::move(clip));
    float a[256], b[256];
    float* outs[3] = {a, nullptr, b};
    long seen = -1;
    {
        Counting c;
        player.render(outs, 3, 256, 48000.0, 0); // takes the pending clip over
        player.start(10, 0);
        for (uint64_t pos = 0; pos < 4096; pos += 256) player.render(outs, 3, 256, 48000.0, pos); // runs to the end
        player.start(5000, 0);
        player.render(outs, 3, 256, 48000.0, 5000);
        player.stop();
        player.render(outs, 3, 256, 48000.0, 5256);
        seen = c.count();
    }
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(player.retireWriteIndex.load(), 1u);
}

// A converted clip plays frame for frame, and one published while it plays
// is taken over, all without the audio thread allocating: the conversion ran
// on the publishing thread.
TEST(RealtimeAllocation, PlayerTakesOverConvertedClipsWhilePlaying) {
    FilePlayer player;
    player.setHostRate(48000.0);
    auto clipAt = [](uint32_t rate) {
        AudioClip clip;
        clip.channels = 2;
        clip.sampleRate = rate;
        clip.samples.assign(2 * 20000, 0.25f);
        return clip;
    };
    player.publishClip(clipAt(44100));
    float a[256], b[256];
    float* outs[2] = {a, b};
    long seen = -1;
    {
        Counting c;
        player.render(outs, 2, 256, 48000.0, 0);
        player.start(256, 0);
        for (uint64_t pos = 256; pos < 2560; pos += 256) player.render(outs, 2, 256, 48000.0, pos);
        seen = c.count();
    }
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(player.playing.load());
    player.publishClip(clipAt(96000)); // converted here, on this thread
    {
        Counting c;
        player.render(outs, 2, 256, 48000.0, 2560);
        player.start(2816, 0);
        for (uint64_t pos = 2816; pos < 8192; pos += 256) player.render(outs, 2, 256, 48000.0, pos);
        seen = c.count();
    }
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(player.retireWriteIndex.load(), 2u);
    EXPECT_EQ(player.activeClip->sampleRate, 48000u);
    EXPECT_EQ(a[0], player.activeClip->samples[(8192 - 256 - 2816) * 2]);
}

TEST(RealtimeAllocation, RecorderAudioThreadOperations) {
    testing::TempDir dir;
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("rt.wav"), 2, 48000);
    std::vector<float> loud(512, 0.5f), quiet(512, 0.0f);
    const float* loudIn[2] = {loud.data(), nullptr};
    const float* quietIn[2] = {quiet.data(), quiet.data()};
    long seen = -1;
    {
        Counting c;
        recorder.capture(loudIn, 2, 512, 0);
        recorder.arm(100);
        recorder.capture(loudIn, 2, 512, 0);
        recorder.requestStop(1024, 0.01, 1.0, -80.0);
        for (uint64_t pos = 512; recorder.recording.load() && pos < 48000; pos += 512) recorder.capture(quietIn, 2, 512, pos);
        recorder.capture(quietIn, 2, 512, 99999);
        recorder.stop();
        seen = c.count();
    }
    EXPECT_EQ(seen, 0);
    recorder.close();
    EXPECT_GT(recorder.framesWritten.load(), 0u);
}

} // namespace
} // namespace korvalest::plugins
