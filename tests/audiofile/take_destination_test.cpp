// What may be a take's destination, by the rules of each platform, and the
// recorder's creation of files that follows them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "audiofile/file_recorder.h"
#include "audiofile/take_destination.h"
#include "temp_dir.h"

namespace korvalest::plugins {
namespace {

// One row of the destination table: a path, the platform rules it is judged by, and the exact
// message destinationProblem must return.
struct DestinationCase {
    PathStyle style;
    const wchar_t* path;
    const char* problem; // empty: a take may go there
};

class Destinations : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(Destinations, OnlyWavFilesAtOrdinaryPaths)
{
    const DestinationCase& c = GetParam();
    // The style comes from each case rather than the build platform, so both rule sets run on
    // every build.
    EXPECT_EQ(destinationProblem(c.path, c.style), c.problem);
}

constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;
constexpr char kOk[] = "";
// Expected messages, matched by content; the recorder test below reuses kNotWav with STREQ, so a
// wording change must be made in both places.
constexpr char kNotWav[] = "Invalid destination: a take must be a .wav file";
constexpr char kControl[] = "Invalid destination: control character in the path";
constexpr char kDevice[] = "Invalid destination: names a device";
constexpr char kStream[] = "Invalid destination: an alternate data stream";
constexpr char kDevicePath[] = "Invalid destination: a device path";
constexpr char kCharacter[] = "Invalid destination: a character Windows file names cannot hold";
constexpr char kNoName[] = "Invalid destination: no file name";

// Under Windows rules the cases need the device check to look at the name up to its first dot and
// to ignore trailing spaces. So "Con.take.wav" and "nul .wav" are refused while "CONSOLE.wav" and
// "com10.wav" pass, and a device name as a folder is refused too. A space or dot after ".wav"
// means the name no longer ends in ".wav", and "take.wav/" has no file name at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Destinations,
    ::testing::Values(
        DestinationCase{P, L"/rec/take.wav", kOk}, DestinationCase{P, L"/rec/TAKE.WAV", kOk},
        DestinationCase{P, L"/rec/take.Wav", kOk}, DestinationCase{P, L"take.wav", kOk},
        DestinationCase{P, L"/rec/take", kNotWav}, DestinationCase{P, L"/rec/take.cmd", kNotWav},
        DestinationCase{P, L"/rec/take.wav.lnk", kNotWav}, DestinationCase{P, L"/rec/take.desktop", kNotWav},
        DestinationCase{P, L"/home/u/.config/autostart/x.desktop", kNotWav},
        DestinationCase{P, L"/rec/take.wav ", kNotWav}, DestinationCase{P, L"/rec/take.wav/", kNoName},
        DestinationCase{P, L"/rec/take.wav.", kNotWav}, DestinationCase{P, L"", kNoName},
        DestinationCase{P, L"/rec/ta\nke.wav", kControl}, DestinationCase{P, L"/r\x7f/take.wav", kControl},
        // A backslash, a colon and device names are ordinary characters and names here.
        DestinationCase{P, L"/rec/NUL.wav", kOk}, DestinationCase{P, L"/rec/a.cmd:s.wav", kOk},
        DestinationCase{P, L"/rec/a\\b.wav", kOk},
        DestinationCase{W, L"C:\\rec\\take.wav", kOk}, DestinationCase{W, L"C:/rec/TAKE.WAV", kOk},
        DestinationCase{W, L"\\\\server\\share\\take.Wav", kOk}, DestinationCase{W, L"take.wav", kOk},
        DestinationCase{W, L"C:\\rec\\CONSOLE.wav", kOk}, DestinationCase{W, L"C:\\rec\\com10.wav", kOk},
        DestinationCase{W, L"C:\\rec\\take", kNotWav}, DestinationCase{W, L"C:\\rec\\take.cmd", kNotWav},
        DestinationCase{W, L"C:\\rec\\take.wav.lnk", kNotWav},
        DestinationCase{W, L"C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\x.cmd",
                        kNotWav},
        DestinationCase{W, L"C:\\rec\\take.wav ", kNotWav}, DestinationCase{W, L"C:\\rec\\take.wav.", kNotWav},
        DestinationCase{W, L"C:\\rec\\NUL.wav", kDevice}, DestinationCase{W, L"C:\\rec\\nul .wav", kDevice},
        DestinationCase{W, L"C:\\rec\\Con.take.wav", kDevice}, DestinationCase{W, L"C:\\rec\\COM1.wav", kDevice},
        DestinationCase{W, L"C:\\rec\\lpt9.wav", kDevice}, DestinationCase{W, L"C:\\rec\\COM\u00B9.wav", kDevice},
        DestinationCase{W, L"C:\\rec\\conout$.wav", kDevice}, DestinationCase{W, L"C:\\aux\\take.wav", kDevice},
        DestinationCase{W, L"NUL.wav", kDevice}, DestinationCase{W, L"C:\\x\\a.cmd:s.wav", kStream},
        DestinationCase{W, L"C:\\x\\a.wav:s.wav", kStream}, DestinationCase{W, L"\\\\server\\share\\a:s.wav", kStream},
        DestinationCase{W, L"\\\\.\\C:\\x.wav", kDevicePath}, DestinationCase{W, L"\\\\?\\C:\\x.wav", kDevicePath},
        DestinationCase{W, L"//./C:/x.wav", kDevicePath}, DestinationCase{W, L"\\??\\C:\\x.wav", kDevicePath},
        DestinationCase{W, L"C:\\rec\\a*.wav", kCharacter}, DestinationCase{W, L"C:\\rec\\a|b.wav", kCharacter},
        DestinationCase{W, L"C:\\rec\\ta\tke.wav", kControl}));

// ".wav" is appended unless the last path component already ends in it, in any letter case. A
// ".cmd" extension is kept with ".wav" added after it, and a folder named "rec.wav" does not
// count.
TEST(TakeExtension, ANameTypedWithoutItGetsIt)
{
    EXPECT_EQ(withWavExtension(L"/rec/take", PathStyle::Posix), L"/rec/take.wav");
    EXPECT_EQ(withWavExtension(L"/rec/take.cmd", PathStyle::Posix), L"/rec/take.cmd.wav");
    EXPECT_EQ(withWavExtension(L"/rec/take.WAV", PathStyle::Posix), L"/rec/take.WAV");
    EXPECT_EQ(withWavExtension(L"C:\\rec.wav\\take", PathStyle::Windows), L"C:\\rec.wav\\take.wav");
}

TEST(TakeFiles, TheRecorderCreatesOnlyWavFilesAndKeepsItsDestinationOnARefusal)
{
    testing::TempDir dir;
    // With a refused name, createTakeFile returns null and leaves nothing on disk.
    EXPECT_EQ(createTakeFile(dir.file("take.cmd")), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.native("take.cmd")));

    FileRecorder recorder;
    // A valid take is prepared first, so each refusal can be checked to leave it in place.
    recorder.prepareDestination(dir.file("song.wav"), 2, 48000);
    for (const char* name : {"take", "take.cmd", "take.wav.lnk", "take.desktop"}) {
        SCOPED_TRACE(name);
        try {
            // Every name fails the extension check, so prepareDestination throws before creating a
            // file. "take" shows that no extension is added here, unlike withWavExtension.
            recorder.prepareDestination(dir.file(name), 2, 48000);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), kNotWav);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.native(name)));
        // The prepared take is still the one armed at the next start.
        EXPECT_TRUE(recorder.ready.load());
        EXPECT_EQ(recorder.currentTake(), dir.file("song.wav"));
    }
    recorder.close();
}

#ifndef _WIN32
// POSIX only, since it makes song-take1.wav a symbolic link to a file that does not exist.
TEST(TakeFiles, ALinkNamedLikeTheNextTakeIsNeverFollowed)
{
    testing::TempDir dir;
    // The temporary stream writes one byte and closes at the end of the statement, so song.wav
    // exists before counting starts.
    std::ofstream(dir.native("song.wav")) << "x";
    std::filesystem::create_symlink(dir.native("elsewhere.wav"), dir.native("song-take1.wav"));
    // The dangling link counts as an existing entry, so counting skips take1 and lands on take2.
    const std::wstring next = nextFreeTakeName(dir.file("song.wav"));
    EXPECT_EQ(next, dir.file("song-take2.wav"));
    // Even named directly, the link's target is not created through it.
    EXPECT_EQ(createTakeFile(dir.file("song-take1.wav")), nullptr);
    // The link's target would exist here only if creating the take had followed the link.
    EXPECT_FALSE(std::filesystem::exists(dir.native("elsewhere.wav")));
}
#endif

} // namespace
} // namespace korvalest::plugins
