// Every status line of PLAYER and RECORDER.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../audiofile/temp_dir.h"
#include "../plugin/plugin_fixture.h"
#include "status_text.h"

namespace korvalest::plugins::test {
namespace {

TEST(StatusText, Player)
{
    PluginUnderTest plugin(ModuleKind::Player);
    EXPECT_EQ(statusText(*plugin.plugin), "Choose a WAV file. Disk is never read in the audio callback.");
    plugin->filePath = L"D:\\Audio\\Drums.wav";
    EXPECT_EQ(statusText(*plugin.plugin), "Drums.wav | Ready"); // whatever clip the player holds
    plugin->player.playing.store(true);
    EXPECT_EQ(statusText(*plugin.plugin), "Drums.wav | Playing");
    plugin->player.playing.store(false);
}

TEST(StatusText, RecorderInRuleOrder)
{
    PluginUnderTest plugin(ModuleKind::Recorder);
    FileRecorder& r = plugin->recorder;
    const auto text = [&] { return statusText(*plugin.plugin); };
    EXPECT_EQ(text(), "Choose a NEW WAV destination before playback");
    r.fileCreated.store(true); // finished is set from construction
    plugin->filePath = L"E:\\Takes\\Vocal-take3.wav";
    EXPECT_EQ(text(), "Choose a NEW WAV destination before playback") << "no take was finalized";

    testing::TempDir dir;
    r.prepareDestination(dir.file("Vocal.wav"), 1, 48000);
    EXPECT_EQ(text(), "Armed and ready");
    r.arm(0);
    r.framesWritten.store(48000);
    EXPECT_EQ(text(), "Recording 48000 frames; dropped 0");
    r.untimed.store(true); // the host gave no project time for the first frame
    EXPECT_EQ(text(), "Recording 48000 frames; dropped 0; no timeline position");
    r.untimed.store(false);
    r.framesWritten.store(18446744073709551615u);
    r.droppedFrames.store(1234567);
    EXPECT_EQ(text(), "Recording 18446744073709551615 frames; dropped 1234567");
    r.failed.store(true);
    EXPECT_EQ(text(), "Recording failed; inspect output disk");
    r.failed.store(false);

    // A finalized take is named, with the next one ready beside it.
    const float frames[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float* in[1] = {frames};
    r.capture(in, 1, 4, 0, false, 96000);
    r.stop();
    while (r.takeSerial.load() < 2 || !r.ready.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(text(), "Finalized Vocal.wav; next take ready");
    r.close(); // the next take never received a frame: only the last one is named
    EXPECT_EQ(text(), "Finalized Vocal.wav");
    r.untimed.store(true);
    EXPECT_EQ(text(), "Finalized Vocal.wav; no timeline position");
}

// A take that went on past a full file names the file now being written.
TEST(StatusText, ContinuedTakeNamesItsCurrentFile)
{
    PluginUnderTest plugin(ModuleKind::Recorder);
    FileRecorder& r = plugin->recorder;
    plugin->filePath = L"E:\\Takes\\Vocal.wav";
    const std::wstring next = L"E:\\Takes\\Vocal-take1.wav";
    r.currentFile.store(&next);
    r.filesInTake.store(2);
    r.fileCreated.store(true);
    r.recording.store(true);
    r.framesWritten.store(7);
    EXPECT_EQ(statusText(*plugin.plugin), "Recording 7 frames; dropped 0 into Vocal-take1.wav");
    r.filesInTake.store(1);
    EXPECT_EQ(statusText(*plugin.plugin), "Recording 7 frames; dropped 0");
    r.recording.store(false);
    r.currentFile.store(nullptr);
}

TEST(StatusText, FileNameOfWindowsPaths)
{
    struct Case { const wchar_t* path; const char* name; };
    const Case cases[] = {
        {L"D:\\Audio\\Drums.wav", "Drums.wav"},
        {L"D:/Audio/Drums.wav", "Drums.wav"},
        {L"Drums.wav", "Drums.wav"},
        {L"C:Drums.wav", "Drums.wav"},
        {L"C:", ""},
        {L"C:\\", ""},
        {L"D:\\Audio\\", ""},
        {L"\\\\server\\share\\take.wav", "take.wav"},
        {L"\\\\server", ""},
        {L"/home/me/x.wav", "x.wav"},
        {L"D:\\Audio\\Tr\u00e4ck \u266B.wav", "Tr\xC3\xA4" "ck \xE2\x99\xAB.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileNameOf(c.path), c.name);
}

TEST(StatusText, Utf8OfSurrogatesAndBadUnits)
{
    std::wstring pair;
    if constexpr (sizeof(wchar_t) == 2)
        pair = {static_cast<wchar_t>(0xD83C), static_cast<wchar_t>(0xDFB5)};
    else
        pair = {static_cast<wchar_t>(0x1F3B5)};
    EXPECT_EQ(toUtf8(pair), "\xF0\x9F\x8E\xB5");
    // An unpaired surrogate becomes U+FFFD instead of failing the whole line.
    EXPECT_EQ(toUtf8(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(toUtf8(std::wstring{static_cast<wchar_t>(0xDC00)}), "\xEF\xBF\xBD");
}

} // namespace
} // namespace korvalest::plugins::test
