// Take names beside a destination, by the path rules of each platform, and the
// existence test that decides whether a name is free.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audiofile/native_path.h"
#include "audiofile/take_names.h"
#include "temp_dir.h"

namespace korvalest::plugins {
namespace {

struct TakeCase {
    PathStyle style;
    const wchar_t* path;
    uint32_t take;
    const wchar_t* expected;
    bool countOnFromBase = false;
};

class TakeNames : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeNames, FollowThePlatformsPathRules)
{
    const TakeCase& c = GetParam();
    EXPECT_EQ(takeName(c.path, c.take, c.style, c.countOnFromBase), c.expected);
}

constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

INSTANTIATE_TEST_SUITE_P(
    Cases, TakeNames,
    ::testing::Values(
        // Windows: both slashes separate, the join adds a backslash, any
        // extension becomes ".wav", the last dot starts the extension.
        TakeCase{W, L"C:\\rec\\mix.final.WAV", 1, L"C:\\rec\\mix.final-take1.wav"},
        TakeCase{W, L"C:\\rec\\mix", 1, L"C:\\rec\\mix-take1.wav"},
        TakeCase{W, L"C:/rec/mix.wav", 1, L"C:/rec\\mix-take1.wav"},
        TakeCase{W, L"C:\\rec\\a.wav", 99999, L"C:\\rec\\a-take99999.wav"},
        TakeCase{W, L"C:\\a.wav", 2, L"C:\\a-take2.wav"},     // parent ends in a separator
        TakeCase{W, L"C:a.wav", 1, L"C:a-take1.wav"},         // drive-relative: nothing inserted
        TakeCase{W, L"a.wav", 1, L"a-take1.wav"},             // no parent: the bare name
        TakeCase{W, L"\\\\server\\share\\a.wav", 1, L"\\\\server\\share\\a-take1.wav"},
        TakeCase{W, L"C:\\rec\\a.wav:stream", 1, L"C:\\rec\\a-take1.wav"}, // a stream colon ends the name
        TakeCase{W, L"C:\\rec\\.wav", 1, L"C:\\rec\\.wav-take1.wav"},    // a leading dot is no extension
        TakeCase{W, L"C:\\rec\\..", 1, L"C:\\rec\\..-take1.wav"},
        TakeCase{W, L"C:\\rec\\a-take1.wav", 3, L"C:\\rec\\a-take1-take3.wav"},
        // Counting on from the base replaces a take number, and only one.
        TakeCase{W, L"C:\\rec\\a-take1.wav", 3, L"C:\\rec\\a-take3.wav", true},
        TakeCase{W, L"C:\\rec\\a-take1-take7.WAV", 8, L"C:\\rec\\a-take1-take8.wav", true},
        TakeCase{W, L"C:\\rec\\a-take07.wav", 1, L"C:\\rec\\a-take07-take1.wav", true}, // no number
        TakeCase{W, L"C:\\rec\\a-take.wav", 1, L"C:\\rec\\a-take-take1.wav", true},
        TakeCase{W, L"C:\\rec\\-take2.wav", 3, L"C:\\rec\\-take3.wav", true},
        // POSIX: only '/' separates; a backslash is part of the name.
        TakeCase{P, L"/rec/mix.final.WAV", 1, L"/rec/mix.final-take1.wav"},
        TakeCase{P, L"/rec//mix", 1, L"/rec/mix-take1.wav"},
        TakeCase{P, L"/a.wav", 1, L"/a-take1.wav"},
        TakeCase{P, L"a/b.wav", 1, L"a/b-take1.wav"},
        TakeCase{P, L"C:\\rec\\mix.wav", 1, L"C:\\rec\\mix-take1.wav"},
        TakeCase{P, L"/rec/a.wav:stream", 1, L"/rec/a-take1.wav"},  // ".wav:stream" is the extension
        TakeCase{P, L"/rec/.hidden", 1, L"/rec/.hidden-take1.wav"}));

TEST(NextFreeTakeName, CountsUpFromTheChosenNameAndNeverReturnsAnExistingFile)
{
    testing::TempDir dir;
    auto touch = [&](const char* name) { std::ofstream(dir.native(name)) << "x"; };
    EXPECT_EQ(nextFreeTakeName(dir.file("song.wav")), dir.file("song.wav"));
    touch("song.wav");
    EXPECT_EQ(nextFreeTakeName(dir.file("song.wav")), dir.file("song-take1.wav"));
    touch("song-take1.wav");
    touch("song-take2.wav");
    EXPECT_EQ(nextFreeTakeName(dir.file("song.wav")), dir.file("song-take3.wav"));
    // From a take's own name the count goes on past it, not back to its gaps.
    touch("song-take5.wav");
    EXPECT_EQ(nextFreeTakeName(dir.file("song-take5.wav")), dir.file("song-take6.wav"));
    EXPECT_EQ(nextFreeTakeName(dir.file("song-take4.wav")), dir.file("song-take4.wav"));
    // Any existing entry is taken, a folder too.
    std::filesystem::create_directory(dir.native("song-take6.wav"));
    EXPECT_EQ(nextFreeTakeName(dir.file("song-take5.wav")), dir.file("song-take7.wav"));
    touch("last-take99999.wav");
    try {
        nextFreeTakeName(dir.file("last-take99999.wav"));
        FAIL() << "a name past the last take number was given";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Destination exists; choose a new file");
    }
}

TEST(EntryExists, CountsEveryKindOfEntryAndRefusesFailedQueries)
{
    testing::TempDir dir;
    EXPECT_FALSE(entryExists(dir.file("none.wav")));
    std::ofstream(dir.native("a.wav")) << "x";
    EXPECT_TRUE(entryExists(dir.file("a.wav")));
    EXPECT_TRUE(entryExists(dir.path().wstring()));
#ifndef _WIN32
    std::filesystem::create_symlink(dir.native("gone.wav"), dir.native("dangling.wav"));
    EXPECT_TRUE(entryExists(dir.file("dangling.wav")));
    // A name longer than the file system allows cannot be asked about.
    EXPECT_THROW(entryExists(dir.path().wstring() + L"/" + std::wstring(300, L'x')),
                 std::filesystem::filesystem_error);
#endif
}

} // namespace
} // namespace korvalest::plugins
