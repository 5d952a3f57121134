// The file button and file commands with fake dialogs and message boxes.

#include <gtest/gtest.h>

#include <filesystem>

#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"
#include "../plugin/plugin_fixture.h"
#include "../state/test_stream.h"
#include "editor.h"
#include "recording_canvas.h"
#include "status_text.h"

namespace korvalest::plugins::test {
namespace {

using namespace korvalest::plugins::testing;

// An editor over a plugin of the given kind, with a fake platform that records choosers and
// messages and answers dialogs from dialogAnswer. plugin and platform are declared before editor
// because members are built in declaration order and the editor takes both.
struct FileEditor {
    explicit FileEditor(ModuleKind kind) : plugin(kind), editor(*plugin.plugin, platform) {}
    // The point these tests click to reach the file button.
    void pressFileButton() { editor.onMouseDown(100, 130); }
    PluginUnderTest plugin;
    FakePlatform platform;
    Editor editor;
};

// Writes a mono 16-bit 44100 Hz WAV with the given samples and returns its path in the form the
// dialogs give it.
std::wstring writeWav(const TempDir& dir, const std::string& name, std::initializer_list<int> samples)
{
    writeBytes(dir.native(name), simpleWav(1, 1, 44100, 16, pcm16(samples)));
    return dir.file(name);
}

TEST(FileCommands, PlayerOpensAWavAndKeepsTheOldClipOnFailure)
{
    TempDir dir;
    FileEditor t(ModuleKind::Player);
    // Cancel: nothing happens.
    t.pressFileButton();
    EXPECT_EQ(t.platform.choosers, std::vector<FileChooser>{FileChooser::OpenExisting});
    EXPECT_TRUE(t.platform.messages.empty());
    EXPECT_TRUE(t.plugin->filePath.empty());

    const std::wstring good = writeWav(dir, "good.wav", {1000, -2000, 3000});
    t.platform.dialogAnswer = good;
    EXPECT_TRUE(t.editor.chooseFile());
    EXPECT_EQ(t.plugin->filePath, good);
    EXPECT_EQ(t.plugin->player.frameCount.load(), 3u);
    EXPECT_EQ(statusText(*t.plugin.plugin), "good.wav | Ready");
    // Kept so the checks below can show that failed opens leave the same clip published.
    const AudioClip* clip = t.plugin->player.publishedClip.load();

    // A file that is not a WAV: the engine's message in an error box; path, clip and readiness stay.
    writeBytes(dir.native("bad.wav"), Bytes{'n', 'o', 'p', 'e'});
    t.platform.dialogAnswer = dir.file("bad.wav");
    EXPECT_FALSE(t.editor.chooseFile());
    ASSERT_EQ(t.platform.messages.size(), 1u);
    EXPECT_FALSE(t.platform.messages[0].text.empty());
    EXPECT_EQ(t.platform.messages[0].caption, "KORVALEST PLAYER");
    EXPECT_EQ(t.platform.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(t.plugin->filePath, good);
    EXPECT_EQ(t.plugin->player.publishedClip.load(), clip);
    EXPECT_EQ(t.plugin->player.frameCount.load(), 3u);
    // A missing file fails the same way.
    t.platform.dialogAnswer = dir.file("missing.wav");
    EXPECT_FALSE(t.editor.chooseFile());
    EXPECT_EQ(t.platform.messages.size(), 2u);
    EXPECT_EQ(t.plugin->filePath, good);

    // While playing: the dialog opens, then the refusal; the old file stays loaded.
    t.plugin->player.playing.store(true);
    t.platform.dialogAnswer = writeWav(dir, "other.wav", {1, 2});
    t.pressFileButton();
    // Every dialog counts: the first press, the three chooseFile calls and this press make five.
    EXPECT_EQ(t.platform.choosers.size(), 5u);
    EXPECT_EQ(t.platform.messages.back(),
              (ShownMessage{"Stop file playback before replacing WAV; the DAW audio engine can stay running",
                            "KORVALEST PLAYER", MessageIcon::Error}));
    EXPECT_EQ(t.plugin->filePath, good);
    EXPECT_EQ(t.plugin->player.frameCount.load(), 3u);
    t.plugin->player.playing.store(false);
}

TEST(FileCommands, RecorderPreparesANewDestinationOnly)
{
    TempDir dir;
    FileEditor t(ModuleKind::Recorder);
    // The recorder takes its sample rate from setup, 44100 here.
    t.plugin.setup(44100.0);
    const std::wstring take = dir.file("take.wav");
    t.platform.dialogAnswer = take;
    t.pressFileButton();
    EXPECT_EQ(t.platform.choosers, std::vector<FileChooser>{FileChooser::SaveNew});
    EXPECT_TRUE(t.platform.messages.empty());
    EXPECT_EQ(t.plugin->filePath, take);
    EXPECT_TRUE(t.plugin->recorder.ready.load());
    EXPECT_EQ(t.plugin->recorder.channels.load(), 2u);   // input bus 0 is stereo
    EXPECT_EQ(t.plugin->recorder.sampleRate.load(), 44100u);
    EXPECT_EQ(statusText(*t.plugin.plugin), "Armed and ready");

    // An existing file is refused by the recorder; the old destination path stays.
    const std::wstring existing = writeWav(dir, "existing.wav", {0});
    t.platform.dialogAnswer = existing;
    t.pressFileButton();
    ASSERT_EQ(t.platform.messages.size(), 1u);
    EXPECT_EQ(t.platform.messages[0].caption, "KORVALEST RECORDER");
    EXPECT_EQ(t.platform.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(t.plugin->filePath, take);

    // While recording: a plain box and no dialog.
    t.plugin->recorder.recording.store(true);
    t.pressFileButton();
    // Still only the two choosers of the earlier presses, so no dialog opened while recording.
    EXPECT_EQ(t.platform.choosers.size(), 2u);
    EXPECT_EQ(t.platform.messages.back(), (ShownMessage{"Stop recording before choosing a new destination.",
                                                        "KORVALEST RECORDER", MessageIcon::None}));
    std::string error;
    // applyFilePath also refuses on its own, without any dialog.
    EXPECT_FALSE(applyFilePath(*t.plugin.plugin, dir.file("x.wav"), error));
    EXPECT_EQ(error, "Stop recording first");
    EXPECT_EQ(t.plugin->filePath, take);
    t.plugin->recorder.recording.store(false);
}

TEST(FileCommands, RecorderTakesOnlyWavDestinations)
{
    TempDir dir;
    FileEditor t(ModuleKind::Recorder);
    t.plugin.setup(48000.0);
    // A name typed without the ending gets it.
    for (const char* typed : {"song", "mix.final"}) {
        t.platform.dialogAnswer = dir.file(typed);
        t.pressFileButton();
        EXPECT_TRUE(t.platform.messages.empty());
        EXPECT_EQ(t.plugin->filePath, dir.file(std::string(typed) + ".wav"));
    }
    const std::wstring inForce = t.plugin->filePath;
    // The file command itself refuses any other name and keeps the destination.
    for (const char* name : {"take", "take.cmd", "take.wav.lnk", "take.desktop", "take.wav "}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(applyFilePath(*t.plugin.plugin, dir.file(name), error));
        EXPECT_EQ(error, "Invalid destination: a take must be a .wav file");
        // A refusal creates no file.
        EXPECT_FALSE(std::filesystem::exists(dir.native(name)));
        EXPECT_EQ(t.plugin->filePath, inForce);
        EXPECT_TRUE(t.plugin->recorder.ready.load());
    }
    // A refused restore says why on the status line until a destination is accepted.
    TestStream saved;
    ASSERT_EQ(t.plugin->getState(&saved), Steinberg::kResultOk);
    std::string text = saved.text();
    const size_t path = text.find("\"path\":\"");
    ASSERT_NE(path, std::string::npos);
    // Swaps the saved path value, from its opening quote through its closing one, for a .desktop
    // path, then frames the text back into a stream.
    text.replace(path, text.find('"', path + 8) + 1 - path, "\"path\":\"/tmp/evil.desktop\"");
    TestStream document = TestStream::framed(text);
    // setState rejects the document and keeps the destination in force, but the status line now
    // shows the reason.
    EXPECT_EQ(t.plugin->setState(&document), Steinberg::kResultFalse);
    EXPECT_EQ(t.plugin->filePath, inForce);
    EXPECT_EQ(statusText(*t.plugin.plugin), "Invalid destination: a take must be a .wav file");
    t.platform.dialogAnswer = dir.file("next.wav");
    t.pressFileButton();
    // A destination accepted through the dialog clears the message.
    EXPECT_EQ(statusText(*t.plugin.plugin), "Armed and ready");
}

TEST(FileCommands, KindsWithoutFilesRefuse)
{
    // Six kinds without a file interface; each must refuse and keep an empty path.
    for (ModuleKind kind : {ModuleKind::Input, ModuleKind::Output, ModuleKind::Summing, ModuleKind::Breakout,
                            ModuleKind::FaderBank, ModuleKind::Distributor}) {
        PluginUnderTest plugin(kind);
        std::string error;
        EXPECT_FALSE(applyFilePath(*plugin.plugin, L"x.wav", error));
        EXPECT_EQ(error, "Module has no file interface");
        EXPECT_TRUE(plugin->filePath.empty());
    }
}

TEST(FileCommands, NothingMoreHappensWhenTheWindowWentDuringTheDialog)
{
    TempDir dir;
    FileEditor t(ModuleKind::Player);
    t.platform.dialogAnswer = writeWav(dir, "late.wav", {5});
    // The fake closes the window while its dialog is open, so chooseFile must return false without
    // loading the chosen file or showing a message.
    t.platform.duringDialog = [&] { t.platform.alive = false; };
    EXPECT_FALSE(t.editor.chooseFile());
    EXPECT_TRUE(t.plugin->filePath.empty());
    EXPECT_EQ(t.plugin->player.frameCount.load(), 0u);
    EXPECT_TRUE(t.platform.messages.empty());
}

} // namespace
} // namespace korvalest::plugins::test
