// The RECORDER's take display and the PLAYER's position, fed through process
// as a host feeds them; free space through the real operating system.

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "../audiofile/temp_dir.h"
#include "../plugin/plugin_fixture.h"
#include "editor_state.h"
#include "free_space.h"
#include "paint_panel.h"
#include "process_buffers.h"
#include "recording_canvas.h"
#include "take_display.h"

namespace korvalest::plugins::test {
namespace {

// Elapsed time is shown as H:MM:SS.t and position as M:SS.mmm, both truncated rather than rounded.
// For example, 47999 frames at 48 kHz is 0.99998 s, which shows as .9 and .999. Hours are not
// wrapped into days, and minutes in the position are not wrapped into hours, so 36000 s gives
// 10:00:00.0 and 600:00.000. A rate of zero gives zero time instead of dividing.
TEST(TakeDisplay, TimeTexts)
{
    struct Case {
        uint64_t frames;
        uint32_t rate;
        const char* elapsed;
        const char* position;
    };
    for (const Case& c : {Case{0, 48000, "0:00:00.0", "0:00.000"}, Case{47999, 48000, "0:00:00.9", "0:00.999"},
                          Case{48000 * 83 + 24000, 48000, "0:01:23.5", "1:23.500"},
                          Case{44100ull * 36000, 44100, "10:00:00.0", "600:00.000"},
                          Case{12345, 0, "0:00:00.0", "0:00.000"}}) {
        EXPECT_EQ(elapsedText(c.frames, c.rate), c.elapsed) << c.frames;
        EXPECT_EQ(positionText(c.frames, c.rate), c.position) << c.frames;
    }
}

TEST(TakeDisplay, FreeSpaceTexts)
{
    struct Case {
        FreeSpace space;
        uint32_t channels, rate;
        const char* text;
    };
    // The durations assume 4 bytes per sample per channel. Stereo 48 kHz is then 384000 bytes/s,
    // so 41.3e9 bytes / 384000 = 107552 s, shown as 29 h 52 min. For 8 channels at 96 kHz, 4.15e9
    // bytes / 3072000 = 1351 s, which truncates to 22 min. Zero channels leaves out the duration.
    const Case cases[] = {
        {{41'300'000'000, true}, 2, 48000, "41 GB free, about 29 h 52 min"}, // 107552 s
        {{4'150'000'000, true}, 8, 96000, "4.1 GB free, about 22 min"},      // 1351 s
        {{230'400'000, true}, 2, 48000, "230 MB free, about 10 min"},        // exactly 600 s
        {{20'000'000, true}, 64, 192000, "20 MB free, less than a minute"},
        {{5'000'000'000, true}, 0, 48000, "5.0 GB free"},
        {{0, false}, 2, 48000, "free space unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeSpaceText(c.space, c.channels, c.rate), c.text);
}

// Through the real statvfs: a tmpfs and the temp folder against what df
// reads at the same moment, a volume that reports no blocks, no path.
TEST(TakeDisplay, FreeSpaceOfRealVolumes)
{
    for (const char* folder : {"/dev/shm", "/tmp"}) {
        SCOPED_TRACE(folder);
        // -B1 reports bytes, --output=avail keeps only the available column, and tail drops the
        // header line.
        const std::string command = std::string("df -B1 --output=avail ") + folder + " | tail -1";
        FILE* df = popen(command.c_str(), "r");
        ASSERT_NE(df, nullptr);
        unsigned long long available = 0;
        const int read = std::fscanf(df, "%llu", &available);
        pclose(df);
        ASSERT_EQ(read, 1);
        // The wide path is widened char by char, which only suits ASCII folders. The file itself
        // need not exist; the space of its folder is what gets measured.
        const FreeSpace space = freeSpaceOf(std::wstring(folder, folder + std::strlen(folder)) + L"/take.wav");
        ASSERT_TRUE(space.known);
        // Others write meanwhile: within 64 MB.
        EXPECT_NEAR(static_cast<double>(space.bytes), static_cast<double>(available), 64e6);
    }
    // /proc reports no blocks, so the space counts as unknown rather than zero.
    EXPECT_FALSE(freeSpaceOf(L"/proc/self/take.wav").known);
    EXPECT_FALSE(freeSpaceOf(L"").known);
    EXPECT_FALSE(freeSpaceOf(L"/no/such/folder/take.wav").known);
}

TEST(TakeDisplay, RecorderElapsedTimeIsItsTakesFramesOverTheRate)
{
    testing::TempDir dir;
    PluginUnderTest p(ModuleKind::Recorder);
    p->filePath = dir.file("song.wav");
    p.start(48000.0, 480);
    ASSERT_EQ(p->setActive(true), Steinberg::kResultOk);
    EXPECT_EQ(takeDisplayOf(*p.plugin, {}).take, "Not recording");
    testhost::ProcessBuffers buffers(sv::kSample32, 480, {2}, {2});
    buffers.fillInputs(0.25);
    buffers.setContinuousTime(0);
    buffers.context.state |= sv::ProcessContext::kPlaying;
    // 163 blocks of 480 frames is 78240 frames, which is 1.63 s at 48 kHz and displays as
    // 0:00:01.6.
    for (int block = 0; block < 163; ++block) { // 78240 frames: 1.63 s
        ASSERT_EQ(p->process(buffers.data), Steinberg::kResultOk);
        // Host time advances by one block after each call, so the recorder sees contiguous
        // playback.
        buffers.setContinuousTime((block + 1) * 480);
    }
    // The written count can trail the process calls, so the test polls every millisecond for up to
    // 2000 tries before checking the exact total.
    for (int wait = 0; wait < 2000 && p->recorder.framesWritten.load() < 78240; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(p->recorder.framesWritten.load(), 78240u);
    const TakeDisplay display = takeDisplayOf(*p.plugin, {});
    EXPECT_TRUE(display.recording);
    EXPECT_EQ(display.take, "REC  0:00:01.6  song.wav");
    // With the empty second argument, the free space reads as unknown.
    EXPECT_EQ(display.space, "free space unknown");
    p->setActive(false);
}

TEST(TakeDisplay, PlayerPositionIsTheFramesPlayedThenEndedThenWaiting)
{
    PluginUnderTest p(ModuleKind::Player);
    p.start(48000.0, 480);
    EXPECT_EQ(takeDisplayOf(*p.plugin, {}).position, ""); // no clip
    AudioClip clip;
    clip.channels = 1;
    clip.sampleRate = 48000;
    // 48000 mono samples at 48 kHz is a 1 s clip.
    clip.samples.assign(48000, 0.25f); // 1 s
    p->player.publishClip(std::move(clip));
    testhost::ProcessBuffers buffers(sv::kSample32, 480, {}, {2});
    buffers.setContinuousTime(0);
    buffers.context.state |= sv::ProcessContext::kPlaying;
    // Each block advances both continuous and project time by 480 frames, as a playing host would.
    auto blocks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(p->process(buffers.data), Steinberg::kResultOk);
            buffers.context.continousTimeSamples += 480;
            buffers.context.projectTimeSamples += 480;
        }
    };
    EXPECT_EQ(takeDisplayOf(*p.plugin, {}).position, "0:00.000 / 0:01.000  Waiting");
    blocks(21);
    TakeDisplay display = takeDisplayOf(*p.plugin, {});
    // 21 blocks of 480 is 10080 frames, or 0.210 s.
    EXPECT_EQ(display.position, "0:00.210 / 0:01.000  Playing");
    // The playhead sits at 30 plus the played fraction of 896 pixels: 0.21 × 896 = 188.16, which
    // truncates to 188.
    EXPECT_EQ(display.playheadX, 30 + static_cast<int32_t>(0.21 * 896));
    // 121 blocks is 58080 frames, past the 48000-frame clip, so the position holds at its end.
    blocks(100);
    display = takeDisplayOf(*p.plugin, {});
    EXPECT_EQ(display.position, "0:01.000 / 0:01.000  Ended");
    EXPECT_EQ(display.playheadX, 30 + 896);
    // Stopping the transport sends the player back to Waiting at zero.
    buffers.context.state &= ~sv::ProcessContext::kPlaying; // the transport stops
    blocks(1);
    EXPECT_EQ(takeDisplayOf(*p.plugin, {}).position, "0:00.000 / 0:01.000  Waiting");
}

TEST(TakeDisplay, UnderTenMinutesLeftTheStatusLineWarns)
{
    testing::TempDir dir;
    PluginUnderTest p(ModuleKind::Recorder);
    // Preparing a destination puts the recorder in the armed state that the status line reports.
    p->recorder.prepareDestination(dir.file("song.wav"), 2, 48000);
    p->filePath = dir.file("song.wav");
    EditorState state;
    auto status = [&] {
        RecordingCanvas canvas;
        paintPanel(canvas, *p.plugin, state);
        // The status text is read from the label that fills this box.
        return canvas.labelAt({28, 169, 929, 218})->text;
    };
    // 230,400,000 bytes / 384000 bytes/s is 600 s. One byte less falls just under 600 s, which
    // truncates to 9 min and triggers the warning.
    state.freeSpace = {230'400'000, true}; // exactly 10 minutes at stereo 48 kHz
    EXPECT_EQ(status(), "Armed and ready");
    state.freeSpace = {230'399'999, true};
    EXPECT_EQ(status(), "Armed and ready  /  Disk almost full: 230 MB free, about 9 min");
    state.freeSpace = {};
    EXPECT_EQ(status(), "Armed and ready"); // unknown is never a warning
    // Closing releases the prepared destination before the temporary folder is removed.
    p->recorder.close();
}

} // namespace
} // namespace korvalest::plugins::test
