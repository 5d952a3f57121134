#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "audiofile/file_player.h"
#include "audiofile/rate_converter.h"
#include "temp_dir.h"
#include "wav_builder.h"

namespace korvalest::plugins {
namespace {

AudioClip makeClip(uint32_t channels, uint32_t rate, uint64_t frames) {
    AudioClip clip;
    clip.channels = channels;
    clip.sampleRate = rate;
    for (uint64_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) clip.samples.push_back(static_cast<float>(f + 1) + 0.1f * c);
    return clip;
}

// Output channels with a sentinel after the frames to catch overruns.
struct Outputs {
    Outputs(uint32_t channels, uint32_t frames) : frames(frames), data(channels, std::vector<float>(frames + 1, 7.0f)) {
        for (auto& d : data) pointers.push_back(d.data());
    }
    uint32_t frames;
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    float at(uint32_t c, uint32_t i) const { return data[c][i]; }
};

TEST(FilePlayer, InitialStateHoldsEmptyClip) {
    FilePlayer player;
    ASSERT_NE(player.activeClip, nullptr);
    EXPECT_EQ(player.publishedClip.load(), player.activeClip);
    EXPECT_EQ(player.activeClip->channels, 0u);
    EXPECT_EQ(player.frameCount.load(), 0u);
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.endPosition.load(), FilePlayer::kNoPosition);
}

TEST(FilePlayer, PlaysExactlyFromAnchorAndEndsAfterLastFrame) {
    FilePlayer player;
    player.publishClip(makeClip(1, 48000, 5));
    player.start(100, 0);
    EXPECT_TRUE(player.playing.load());
    Outputs out(1, 10);
    player.render(out.pointers.data(), 1, 10, 48000.0, 98);
    const float expected[10] = {0, 0, 1, 2, 3, 4, 5, 0, 0, 0};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(out.at(0, i), expected[i]) << i;
    EXPECT_EQ(out.at(0, 10), 7.0f);
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.endPosition.load(), 105u);
}

TEST(FilePlayer, InterpolatesAtRateRatioAndHoldsLastFrame) {
    FilePlayer player;
    player.publishClip(makeClip(1, 48000, 3)); // samples 1, 2, 3
    player.start(0, 0);
    Outputs out(1, 8);
    player.render(out.pointers.data(), 1, 8, 96000.0, 0);
    const float expected[8] = {1, 1.5f, 2, 2.5f, 3, 3, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out.at(0, i), expected[i]) << i;
    EXPECT_EQ(player.endPosition.load(), 6u);
}

TEST(FilePlayer, MapsChannelsAndSkipsNullOutputs) {
    struct Case { uint32_t clipChannels, outChannels; std::vector<float> firstFrame; };
    for (const Case& c : {Case{1, 2, {1.0f, 1.0f}}, Case{4, 2, {1.0f, 1.1f}}, Case{2, 1, {1.0f}}, Case{2, 3, {1.0f, 1.1f, 1.1f}}}) {
        SCOPED_TRACE(::testing::Message() << c.clipChannels << " on " << c.outChannels);
        FilePlayer player;
        player.publishClip(makeClip(c.clipChannels, 44100, 4));
        player.start(0, 0);
        Outputs out(c.outChannels, 2);
        player.render(out.pointers.data(), c.outChannels, 2, 44100.0, 0);
        for (uint32_t ch = 0; ch < c.outChannels; ++ch) EXPECT_FLOAT_EQ(out.at(ch, 0), c.firstFrame[ch]);
    }
    FilePlayer player;
    player.publishClip(makeClip(2, 44100, 4));
    player.start(0, 0);
    Outputs out(2, 2);
    float* withGap[3] = {out.pointers[0], nullptr, out.pointers[1]};
    player.render(withGap, 3, 2, 44100.0, 0);
    EXPECT_FLOAT_EQ(out.at(1, 1), 2.1f);
}

TEST(FilePlayer, SilenceWhenStoppedOrRateUnusable) {
    FilePlayer player;
    player.publishClip(makeClip(1, 48000, 100));
    Outputs out(2, 4);
    player.render(out.pointers.data(), 2, 4, 48000.0, 0); // not started
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(out.at(c, i), 0.0f);
        EXPECT_EQ(out.at(c, 4), 7.0f);
    }
    player.start(0, 0);
    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
        Outputs o(1, 4);
        player.render(o.pointers.data(), 1, 4, rate, 0);
        EXPECT_EQ(o.at(0, 0), 0.0f);
        EXPECT_TRUE(player.playing.load());
    }
    // An absurdly small host rate runs past the clip at once instead of casting a huge position.
    Outputs o(1, 4);
    player.render(o.pointers.data(), 1, 4, 1e-300, 0);
    EXPECT_EQ(o.at(0, 0), 1.0f);
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.endPosition.load(), 1u);
    player.start(0, 0);
    player.stop();
    EXPECT_FALSE(player.playing.load());
}

TEST(FilePlayer, StartAtClipFrameAndZeroFrameClip) {
    FilePlayer player;
    player.publishClip(makeClip(1, 48000, 10));
    player.start(50, 4);
    Outputs out(1, 1);
    player.render(out.pointers.data(), 1, 1, 48000.0, 50);
    EXPECT_EQ(out.at(0, 0), 5.0f);
    player.start(60, 10); // at or past the end: ended at once
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.startFrame.load(), 10u);
    EXPECT_EQ(player.endPosition.load(), 60u);

    player.publishClip(makeClip(2, 48000, 0));
    player.start(70, 0);
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.endPosition.load(), 70u);
}

TEST(FilePlayer, PublishHandsOverAndRefusesBadClips) {
    FilePlayer player;
    player.publishClip(makeClip(1, 48000, 10));
    player.start(0, 0);
    player.publishClip(makeClip(2, 48000, 3)); // replaces the first before any render: freed at once
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.frameCount.load(), 3u);
    AudioClip* published = player.publishedClip.load();
    EXPECT_EQ(player.pendingClip.load(), published);
    player.start(0, 0);
    Outputs out(2, 1);
    player.render(out.pointers.data(), 2, 1, 48000.0, 0);
    EXPECT_EQ(player.activeClip, published);
    EXPECT_EQ(player.pendingClip.load(), nullptr);
    EXPECT_FLOAT_EQ(out.at(1, 0), 1.1f);
    EXPECT_EQ(player.retireWriteIndex.load(), 1u);
    player.reclaimRetired();
    EXPECT_EQ(player.retireReadIndex.load(), 1u);
    EXPECT_EQ(player.retiredClips[0], nullptr);

    AudioClip noChannels = makeClip(1, 48000, 2);
    noChannels.channels = 0;
    AudioClip noRate = makeClip(1, 48000, 2);
    noRate.sampleRate = 0;
    AudioClip partial = makeClip(2, 48000, 2);
    partial.samples.pop_back();
    for (AudioClip* bad : {&noChannels, &noRate, &partial}) {
        try {
            player.publishClip(std::move(*bad));
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid audio data");
        }
        EXPECT_EQ(player.publishedClip.load(), published);
        EXPECT_EQ(player.frameCount.load(), 3u);
    }
}

// A clip handed over for the next start leaves the playing one playing to its
// end; the next start plays the new one. A clip that replaces it before then
// (at once, or for the next start again) is the one that counts.
TEST(FilePlayer, ClipForTheNextStartNeverInterruptsPlayback) {
    FilePlayer player;
    player.publishClip(makeClip(1, 48000, 4));
    player.start(0, 0);
    Outputs out(1, 2);
    player.render(out.pointers.data(), 1, 2, 48000.0, 0);
    player.publishClip(makeClip(2, 48000, 3), true);
    player.publishClip(makeClip(1, 48000, 6), true); // the first one never played: freed at once
    EXPECT_TRUE(player.playing.load());
    EXPECT_EQ(player.frameCount.load(), 4u);
    player.render(out.pointers.data(), 1, 2, 48000.0, 2);
    EXPECT_FLOAT_EQ(out.at(0, 1), 4.0f) << "the playing clip plays on";
    player.render(out.pointers.data(), 1, 2, 48000.0, 4);
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.endPosition.load(), 4u);
    // Nothing plays now: the next block takes the new clip over.
    player.render(out.pointers.data(), 1, 2, 48000.0, 6);
    EXPECT_EQ(player.frameCount.load(), 6u);
    EXPECT_EQ(player.nextStartClip.load(), nullptr);
    player.start(10, 0);
    player.render(out.pointers.data(), 1, 2, 48000.0, 14);
    EXPECT_FLOAT_EQ(out.at(0, 1), 6.0f);

    // An immediate hand-over drops a clip waiting for the next start.
    player.publishClip(makeClip(1, 48000, 9), true);
    player.publishClip(makeClip(1, 48000, 2));
    EXPECT_EQ(player.nextStartClip.load(), nullptr);
    player.start(20, 0);
    EXPECT_EQ(player.frameCount.load(), 2u);
}

TEST(FilePlayer, FailedLoadLeavesPlayerAsItWas) {
    testing::TempDir dir;
    testing::writeBytes(dir.native("good.wav"), testing::simpleWav(1, 1, 48000, 16, testing::pcm16({0x4000, 0})));
    testing::writeBytes(dir.native("bad.wav"), testing::simpleWav(1, 1, 48000, 8, testing::Bytes{1}));
    FilePlayer player;
    player.load(dir.file("good.wav"));
    ASSERT_EQ(player.frameCount.load(), 2u);
    const AudioClip* published = player.publishedClip.load();
    player.start(0, 0);
    const bool wasPlaying = player.playing.load();
    const uint64_t frames = player.frameCount.load();
    for (const char* name : {"bad.wav", "missing.wav"}) {
        EXPECT_THROW(player.load(dir.file(name)), std::runtime_error);
        EXPECT_EQ(player.publishedClip.load(), published);
        EXPECT_EQ(player.playing.load(), wasPlaying);
        EXPECT_EQ(player.frameCount.load(), frames);
    }
}

// A clip at another rate than the host's is converted as it is published,
// and every new host rate converts again from the samples as loaded.
AudioClip noiseClip(uint32_t rate, uint64_t frames) {
    AudioClip clip;
    clip.channels = 2;
    clip.sampleRate = rate;
    uint32_t state = 12345;
    for (uint64_t i = 0; i < 2 * frames; ++i) {
        state = state * 1664525u + 1013904223u;
        clip.samples.push_back(static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return clip;
}

bool sameSamples(const AudioClip& a, const AudioClip& b) {
    return a.channels == b.channels && a.sampleRate == b.sampleRate && a.samples.size() == b.samples.size()
        && std::equal(a.samples.begin(), a.samples.end(), b.samples.begin());
}

TEST(FilePlayerRates, EachHostRateConvertsFromTheOriginal) {
    const AudioClip original = noiseClip(44100, 3000);
    auto convertedTo = [&](uint32_t rate) {
        return convertClipRate(original, rate, playedFrameCount(3000, 44100, rate));
    };
    FilePlayer player;
    AudioClip copy = noiseClip(44100, 3000);
    player.publishClip(std::move(copy)); // no host rate yet: published as loaded
    EXPECT_TRUE(sameSamples(*player.publishedClip.load(), original));
    EXPECT_EQ(player.sourceClip, nullptr);

    player.setHostRate(48000.0);
    EXPECT_TRUE(sameSamples(*player.publishedClip.load(), convertedTo(48000)));
    EXPECT_EQ(player.frameCount.load(), playedFrameCount(3000, 44100, 48000.0));
    ASSERT_NE(player.sourceClip, nullptr);
    EXPECT_TRUE(sameSamples(*player.sourceClip, original));

    player.setHostRate(96000.0);
    EXPECT_TRUE(sameSamples(*player.publishedClip.load(), convertedTo(96000)));
    player.setHostRate(44100.0); // the clip's own rate: the original itself again
    EXPECT_TRUE(sameSamples(*player.publishedClip.load(), original));
    EXPECT_EQ(player.sourceClip, nullptr);
    player.setHostRate(44100.5); // no whole rate: the original, interpolated as it plays
    EXPECT_TRUE(sameSamples(*player.publishedClip.load(), original));

    // With a host rate known, a publish converts at once.
    player.setHostRate(8000.0);
    AudioClip again = noiseClip(44100, 3000);
    player.publishClip(std::move(again));
    EXPECT_TRUE(sameSamples(*player.publishedClip.load(), convertedTo(8000)));
    // The audio thread plays it frame for frame and ends where interpolation did.
    Outputs out(2, 700);
    player.render(out.pointers.data(), 2, 0, 8000.0, 0);
    player.start(100, 0);
    player.render(out.pointers.data(), 2, 700, 8000.0, 0);
    const AudioClip& played = *player.publishedClip.load();
    for (uint32_t i = 0; i < 700; ++i)
        for (uint32_t c = 0; c < 2; ++c) {
            const float expected = i < 100 || i >= 100 + played.frameCount() ? 0.0f : played.samples[(i - 100) * 2 + c];
            ASSERT_EQ(out.at(c, i), expected) << i;
        }
    EXPECT_EQ(player.endPosition.load(), 100 + playedFrameCount(3000, 44100, 8000.0));
}

TEST(FilePlayerRates, AConversionOverThePreloadLimitIsRefusedOrLeftToInterpolation) {
    // 8 kHz to 384 kHz: 2.75 M frames and their 132 M converted frames hold
    // more than 512 MiB together.
    FilePlayer player;
    player.setHostRate(384000.0);
    AudioClip small = noiseClip(48000, 10);
    player.publishClip(std::move(small));
    AudioClip* before = player.publishedClip.load();
    AudioClip big;
    big.channels = 1;
    big.sampleRate = 8000;
    big.samples.assign(2750000, 0.5f);
    try {
        player.publishClip(std::move(big));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Converted clip exceeds preload limit");
    }
    EXPECT_EQ(player.publishedClip.load(), before);

    // Published before the rate was known, it cannot be converted later:
    // it stays as loaded and plays interpolated, as it always did.
    FilePlayer late;
    AudioClip big2;
    big2.channels = 1;
    big2.sampleRate = 8000;
    big2.samples.assign(2750000, 0.5f);
    late.publishClip(std::move(big2));
    late.setHostRate(384000.0);
    EXPECT_EQ(late.publishedClip.load()->sampleRate, 8000u);
    EXPECT_EQ(late.sourceClip, nullptr);
    EXPECT_EQ(late.hostRate, 384000u);
}

} // namespace
} // namespace korvalest::plugins
