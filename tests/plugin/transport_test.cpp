// Transport following: the PLAYER's start, render and sync messages, the
// RECORDER's arm, capture and tail requests, and what switching processing
// off does to each engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "../audiofile/temp_dir.h"
#include "audiofile/wav_reader.h"
#include "event_list.h"
#include "parameter_changes.h"
#include "plugin_fixture.h"
#include "process_buffers.h"
#include "sync_message.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using testhost::EventList;
using testhost::ParameterChanges;
using testhost::ProcessBuffers;

constexpr int32 kBlock = 512;

// Clip sample of frame f, channel c: distinct and never zero.
float clipSample(uint64_t f, uint32_t c)
{
    // Frame 0 gives 0.001 on channel 0 and 0.501 on channel 1. The +1 keeps frame 0 away from
    // silence.
    return 0.001f * static_cast<float>(f + 1) + (c == 0 ? 0.0f : 0.5f);
}

// Samples are interleaved with frame as the outer loop, so index 2f + c holds frame f, channel c.
AudioClip makeClip(uint64_t frames, uint32_t rate = 48000)
{
    AudioClip clip;
    clip.channels = 2;
    clip.sampleRate = rate;
    for (uint64_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < 2; ++c)
            clip.samples.push_back(clipSample(f, c));
    return clip;
}

// Each event the plugin sends is kept as its offset within the block and its sync command.
struct Message {
    int32 offset;
    uint8_t command;
    bool operator==(const Message&) const = default;
};

// A PLAYER with a stereo output and an event list, processing 512-frame blocks.
struct PlayerRig {
    // The rig has no input bus and one stereo output bus, and starts at 48000 Hz with 512-frame
    // blocks.
    PlayerRig() : buffers(sv::kSample32, kBlock, {}, {2}) { p.start(48000.0, kBlock); }

    // Sets the block's position and the host's playing flag, and clears the event list so that
    // only this block's events are returned.
    std::vector<Message> block(bool hostPlaying, uint64_t position, ParameterChanges* changes = nullptr)
    {
        buffers.setContinuousTime(static_cast<int64_t>(position));
        if (hostPlaying)
            buffers.context.state |= sv::ProcessContext::kPlaying;
        else
            buffers.context.state &= ~sv::ProcessContext::kPlaying;
        events.events.clear();
        buffers.data.outputEvents = &events;
        buffers.data.inputParameterChanges = changes;
        EXPECT_EQ(p->process(buffers.data), kResultOk);
        std::vector<Message> sent;
        for (const sv::Event& e : events.events)
            sent.push_back({e.sampleOffset, syncCommandOf(e)});
        return sent;
    }
    float out(int32 ch, int32 frame) const { return static_cast<float>(buffers.output(0, ch, frame)); }

    PluginUnderTest p{ModuleKind::Player};
    ProcessBuffers buffers;
    EventList events;
};

const Message kStartAt0{0, kSyncCommandStart};

TEST(PlayerTransport, FollowsTheHostFromTheFirstFrameAndStopsAtTheClipsEnd)
{
    PlayerRig rig;
    rig.p->player.publishClip(makeClip(1000));
    // P is 96000 frames, two seconds at 48000 Hz, so playback starts well away from frame 0.
    const uint64_t P = 96000;
    EXPECT_TRUE(rig.block(false, P - kBlock).empty());
    // The host starts at P, the first frame of this block, so the start is sent at offset 0 and
    // clip frame 0 plays at output frame 0.
    EXPECT_EQ(rig.block(true, P), (std::vector<Message>{kStartAt0}));
    EXPECT_EQ(rig.out(0, 0), clipSample(0, 0));
    EXPECT_EQ(rig.out(1, 511), clipSample(511, 1));
    // Frame P + 1000 lies in the second block, at offset 488.
    EXPECT_EQ(rig.block(true, P + kBlock), (std::vector<Message>{{488, kSyncCommandStop}}));
    // Clip frame 999 is the last and plays at offset 487. Silence follows from 488 on.
    EXPECT_EQ(rig.out(0, 487), clipSample(999, 0));
    EXPECT_EQ(rig.out(0, 488), 0.0f);
    // After the clip's end, no message is sent while the host keeps playing.
    EXPECT_TRUE(rig.block(true, P + 2 * kBlock).empty());
    // The transport's own stop after the clip's end sends a second stop.
    EXPECT_EQ(rig.block(false, P + 3 * kBlock), (std::vector<Message>{{0, kSyncCommandStop}}));
    // A second start replays the clip from its first frame.
    EXPECT_EQ(rig.block(true, P + 4 * kBlock), (std::vector<Message>{kStartAt0}));
    EXPECT_EQ(rig.out(0, 0), clipSample(0, 0));
}

TEST(PlayerTransport, PlayRecordSwitchedOnInsideABlockStartsAtThatFrame)
{
    PlayerRig rig;
    // Follow Transport is off, so only the Play / Record change can start playback.
    rig.p->setParamNormalized(kParamFollowTransport, 0.0);
    rig.p->player.publishClip(makeClip(5000));
    ParameterChanges changes;
    // Play / Record switches on at sample 100 of the block.
    changes.queue(kParamPlayRecord).point(100, 1.0);
    EXPECT_EQ(rig.block(false, 0, &changes), (std::vector<Message>{{100, kSyncCommandStart}}));
    // Frames before the switch stay silent. Clip frame 0 lands at offset 100, and frame 1 at
    // offset 101.
    EXPECT_EQ(rig.out(0, 99), 0.0f);
    EXPECT_EQ(rig.out(0, 100), clipSample(0, 0));
    EXPECT_EQ(rig.out(1, 101), clipSample(1, 1));
}

TEST(PlayerTransport, StoppingMidClipSilencesFromTheStopAndTheClipsEndSendsNothing)
{
    PlayerRig rig;
    rig.p->player.publishClip(makeClip(3000));
    rig.block(true, 0);
    // The host stops at the start of the second block, so the stop is sent at offset 0 and the
    // whole block is silent.
    EXPECT_EQ(rig.block(false, kBlock), (std::vector<Message>{{0, kSyncCommandStop}}));
    for (int32 i = 0; i < kBlock; ++i)
        ASSERT_EQ(rig.out(0, i), 0.0f);
    // Blocks 2 to 7 run past the clip's 3000 frames (block 6 starts at 3072), but playback has
    // already stopped, so no stop is sent.
    for (uint64_t b = 2; b < 8; ++b)
        EXPECT_TRUE(rig.block(false, b * kBlock).empty());
}

TEST(PlayerTransport, WithoutAClipAStartIsAnsweredByAStopAtTheSameOffset)
{
    PlayerRig rig;
    // With no clip, the start is followed by a stop at the same offset, 0, and the output stays
    // silent.
    EXPECT_EQ(rig.block(true, 0), (std::vector<Message>{kStartAt0, {0, kSyncCommandStop}}));
    EXPECT_EQ(rig.out(0, 0), 0.0f);
}

TEST(PlayerTransport, NoContextMeansNoTransportAndNoEventListStillPlays)
{
    PlayerRig rig;
    rig.p->player.publishClip(makeClip(5000));
    // Without a process context there is no transport to follow, so the player does not start even
    // though a clip is loaded.
    rig.buffers.data.processContext = nullptr;
    EXPECT_EQ(rig.p->process(rig.buffers.data), kResultOk);
    EXPECT_FALSE(rig.p->player.playing.load());

    rig.buffers.setContinuousTime(kBlock);
    rig.buffers.context.state |= sv::ProcessContext::kPlaying;
    // With no event list, playback still follows the host's start.
    rig.buffers.data.outputEvents = nullptr;
    EXPECT_EQ(rig.p->process(rig.buffers.data), kResultOk);
    EXPECT_EQ(rig.out(0, 0), clipSample(0, 0));
}

TEST(PlayerTransport, OtherKindsTrackTheTransportWithoutEffect)
{
    PluginUnderTest p(ModuleKind::Input);
    p.start(48000.0, kBlock);
    ProcessBuffers b(sv::kSample32, kBlock, {2}, {2});
    EventList events;
    b.data.outputEvents = &events;
    b.setContinuousTime(0);
    b.context.state |= sv::ProcessContext::kPlaying;
    EXPECT_EQ(p->process(b.data), kResultOk);
    // The Input module records that the transport ran but sends no event.
    EXPECT_TRUE(p->transportWasRunning);
    EXPECT_TRUE(events.events.empty());
}

// A RECORDER with a stereo input and a prepared destination.
struct RecorderRig {
    explicit RecorderRig(int32 sampleSize = sv::kSample32, int32 block = kBlock,
                         int32 processMode = sv::kRealtime, int32 channels = 2)
        : buffers(sampleSize, block, {channels}, {channels}), frames(block)
    {
        // Widths other than stereo need their own arrangement with the low channels bits set, for
        // example 0xF for four. 64 uses all ones because shifting a 64-bit 1 by 64 is undefined.
        if (channels != 2) {
            sv::SpeakerArrangement arr
                = channels == 64 ? ~sv::SpeakerArrangement{0} : (sv::SpeakerArrangement{1} << channels) - 1;
            EXPECT_EQ(p->setBusArrangements(&arr, 1, &arr, 1), kResultOk);
        }
        // Processing is set up before the buses are activated and before setActive.
        sv::ProcessSetup s{processMode, sampleSize, block, 48000.0};
        EXPECT_EQ(p->setupProcessing(s), kResultOk);
        p.activateAll();
        buffers.data.processMode = processMode;
        p->setParamNormalized(kParamFollowTransport, 0.0);
        // The destination is set before activation, because activation is what prepares the
        // recorder and sets ready.
        p->filePath = dir.file("take.wav");
        EXPECT_EQ(p->setActive(true), kResultOk);
        EXPECT_TRUE(p->recorder.ready.load());
        p->setProcessing(true);
    }

    void block(uint64_t position, ParameterChanges* changes = nullptr)
    {
        buffers.setContinuousTime(static_cast<int64_t>(position));
        buffers.data.inputParameterChanges = changes;
        EXPECT_EQ(p->process(buffers.data), kResultOk);
    }

    // Deactivating ends the take before the file is read back.
    AudioClip finish()
    {
        p->setActive(false);
        return readWavFile(dir.file("take.wav"), kPreloadLimitBytes);
    }

    testing::TempDir dir;
    PluginUnderTest p{ModuleKind::Recorder};
    ProcessBuffers buffers;
    int32 frames;
};

TEST(RecorderTransport, StopRequestsATailFromTheTailParameters)
{
    struct Case {
        double silence, maxTail;
        uint64_t silenceFrames, maxTailFrames;
    };
    // The first case's normalized values become 24000 silence frames and 1440000 tail frames. With
    // both parameters at zero, both come out as 480 frames.
    for (const Case& c : {Case{0.05, 1.0 / 120.0, 24000, 1440000}, Case{0.0, 0.0, 480, 480}}) {
        RecorderRig rig;
        rig.p->setParamNormalized(kParamTailSilence, c.silence);
        rig.p->setParamNormalized(kParamMaxTail, c.maxTail);
        ParameterChanges on;
        on.queue(kParamPlayRecord).point(10, 1.0);
        rig.block(0, &on);
        EXPECT_TRUE(rig.p->recorder.recording.load());
        ParameterChanges off;
        off.queue(kParamPlayRecord).point(20, 0.0);
        rig.block(kBlock, &off);
        // The tail starts at the absolute frame where Play / Record went off: 512 + 20 = 532.
        EXPECT_EQ(rig.p->recorder.tailStart.load(), kBlock + 20u);
        EXPECT_EQ(rig.p->recorder.silenceFrames.load(), c.silenceFrames);
        EXPECT_EQ(rig.p->recorder.maxTailFrames.load(), c.maxTailFrames);
    }
}

TEST(RecorderTransport, SixtyFourBitInputIsRecordedNarrowedAndInactiveInputAsZeros)
{
    RecorderRig rig(sv::kSample64);
    rig.p->setParamNormalized(kParamPlayRecord, 1.0);
    // The value has more digits than a float keeps, so the take must hold the value narrowed to
    // float.
    const double x = 0.1234567890123;
    rig.buffers.fillInputs(x);
    rig.block(0);
    // The input bus is switched off for the second block, which must then be recorded as zeros.
    rig.p->activateBus(sv::kAudio, sv::kInput, 0, false);
    rig.block(kBlock);
    const AudioClip take = rig.finish();
    ASSERT_EQ(take.frameCount(), 2u * kBlock);
    EXPECT_EQ(take.samples[0], static_cast<float>(x));
    EXPECT_EQ(take.samples[2 * kBlock - 1], static_cast<float>(x));
    // Index 2 × 512 is channel 0 of frame 512, the first sample of the second block.
    EXPECT_EQ(take.samples[2 * kBlock], 0.0f);
    EXPECT_EQ(take.samples.back(), 0.0f);
}

TEST(RecorderTransport, SwitchingProcessingOffEndsOnlyARunningRecording)
{
    {
        // Prepared, not yet armed: the destination stays ready and records later.
        RecorderRig rig;
        // Processing is switched off and on while the recorder is prepared but not armed.
        rig.p->setProcessing(false);
        rig.p->setProcessing(true);
        EXPECT_TRUE(rig.p->recorder.ready.load());
        rig.p->setParamNormalized(kParamPlayRecord, 1.0);
        rig.buffers.fillInputs(0.5);
        rig.block(0);
        EXPECT_TRUE(rig.p->recorder.recording.load());
        EXPECT_EQ(rig.finish().frameCount(), static_cast<uint64_t>(kBlock));
    }
    {
        RecorderRig rig;
        rig.p->setParamNormalized(kParamPlayRecord, 1.0);
        rig.block(0);
        rig.p->setProcessing(false);
        EXPECT_FALSE(rig.p->recorder.recording.load());
        // A running recording ends with a stop request rather than ending in place.
        EXPECT_TRUE(rig.p->recorder.stopRequested.load());
    }
}

TEST(RecorderTransport, OfflineProcessingWaitsForTheWriterInsteadOfDroppingFrames)
{
    // Each block alone fills the ring: only waiting for the writer keeps every frame.
    constexpr int32 kBigBlock = 16384;
    // Each block carries 64 channels × 16384 frames.
    constexpr int32 kChannels = 64;
    constexpr int kBlocks = 12;
    RecorderRig rig(sv::kSample32, kBigBlock, sv::kOffline, kChannels);
    rig.p->setParamNormalized(kParamPlayRecord, 1.0);
    for (int b = 0; b < kBlocks; ++b) {
        // Block b holds (b + 1) / 16, which a float holds exactly, so the equality check below is
        // exact.
        rig.buffers.fillInputs(static_cast<double>(b + 1) / 16.0);
        rig.block(static_cast<uint64_t>(b) * kBigBlock);
    }
    EXPECT_EQ(rig.p->recorder.droppedFrames.load(), 0u);
    const AudioClip take = rig.finish();
    ASSERT_EQ(take.frameCount(), static_cast<uint64_t>(kBlocks) * kBigBlock);
    for (int b = 0; b < kBlocks; ++b)
        EXPECT_EQ(take.samples[static_cast<size_t>(b) * kBigBlock * kChannels + 63], (b + 1) / 16.0f);
}

} // namespace
} // namespace korvalest::plugins::test
