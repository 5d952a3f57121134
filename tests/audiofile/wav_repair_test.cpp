/*
 * Tests for repairWavFile on WAV files built in memory and written to a temporary directory.
 * take() builds a file laid out as the recorder writes it, whose data chunk counts fewer frames
 * than follow it, and le32() reads back the two size fields a repair may rewrite. The first test
 * checks that only those eight bytes change, that readWavFile then yields every whole frame, and
 * that a second repair does nothing. The second checks that accepted files report nothing to
 * repair and that refused files throw WavRepairRefusal with a fixed message; either way the bytes
 * stay as written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audiofile/wav_reader.h"
#include "audiofile/wav_repair.h"
#include "temp_dir.h"
#include "wav_builder.h"

namespace korvalest::plugins {
namespace {

using namespace testing;

// Interleaved stereo for frames first to first+frames-1: frame f holds 0.001*(f+1) on the left and
// its negation on the right, so every frame is 8 bytes and none is silent. Starting at `first`
// lets frames appended after a chunk continue the count, so take(3, 5, 0) holds the same samples
// as stereoFloats(8).
Bytes stereoFloats(uint32_t frames, uint32_t first = 0) {
    Bytes b;
    for (uint32_t f = first; f < first + frames; ++f)
        for (float x : {0.001f * static_cast<float>(f + 1), -0.001f * static_cast<float>(f + 1)}) {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            put32(b, bits);
        }
    return b;
}

// A take as the recorder writes it (format, bext, data) counting `counted`
// frames, with `more` whole frames and `stray` bytes of another after them.
Bytes take(uint32_t counted, uint32_t more, uint32_t stray) {
    Bytes b = riff({chunk("fmt ", fmtBody(3, 2, 48000, 32)), chunk("bext", Bytes(602, 0x20)),
                    chunk("data", stereoFloats(counted))});
    // Frames after the data chunk are numbered on from `counted`, so the whole file reads as one
    // run; the `stray` bytes that follow are less than a frame when stray is under 8.
    append(b, stereoFloats(more, counted));
    for (uint32_t k = 0; k < stray; ++k) b.push_back(0x3F);
    return b;
}

uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Returns the refusal message, or an empty string when repairWavFile returns normally, so an
// expected refusal that never comes fails the comparison; other exceptions pass through.
std::string refusal(const std::filesystem::path& path) {
    try {
        repairWavFile(path);
        return {};
    } catch (const WavRepairRefusal& e) {
        return e.what();
    }
}

// A take whose header fell behind is counted to every whole frame on disk;
// only the two size fields change, the file neither grows nor shrinks.
TEST(WavRepair, CountsEveryWholeFrameAndChangesOnlyTheSizes) {
    struct Case {
        const char* name;
        Bytes file;
        uint32_t frames; // whole frames on disk after the data chunk's header
    };
    const Case cases[] = {
        {"killed take: uncounted frames and part of one", take(3, 5, 3), 8},
        {"killed before the first count", take(0, 4, 0), 4},
        {"a header counting more than the file holds",
         riff({chunk("fmt ", fmtBody(3, 2, 48000, 32)), chunk("data", stereoFloats(2), true, 800)}), 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.native("t.wav"), c.file);
        const WavRepairResult result = repairWavFile(dir.native("t.wav"));
        EXPECT_TRUE(result.changed);
        const Bytes after = readBytes(dir.native("t.wav"));
        ASSERT_EQ(after.size(), c.file.size());
        const char tag[] = "data";
        // Offset of the data chunk's size field, just after the first "data" tag; the bext body is
        // all spaces, so the tag is not found earlier.
        const size_t dataSize = static_cast<size_t>(std::search(after.begin(), after.end(), tag, tag + 4) - after.begin()) + 4;
        // Each stereo float frame is 8 bytes: the killed take has 3 counted and 5 more whole
        // frames, so the field must read 64, and its 3 stray bytes stay uncounted.
        EXPECT_EQ(le32(after, dataSize), c.frames * 8);
        // The RIFF size counts from offset 8 to the end of the counted data: dataSize + 4 is where
        // the samples start, minus the 8-byte RIFF header, plus the data bytes.
        EXPECT_EQ(le32(after, 4), dataSize + 4 - 8 + c.frames * 8);
        // Every byte outside the RIFF size at offsets 4 to 7 and the data size field must match
        // the file as written.
        for (size_t k = 0; k < after.size(); ++k)
            if ((k < 4 || k >= 8) && (k < dataSize || k >= dataSize + 4)) {
                ASSERT_EQ(after[k], c.file[k]) << "byte " << k;
            }
        const AudioClip clip = readWavFile(dir.file("t.wav"), kPreloadLimitBytes);
        EXPECT_EQ(clip.frameCount(), c.frames);
        const Bytes expected = stereoFloats(c.frames);
        EXPECT_EQ(std::memcmp(clip.samples.data(), expected.data(), expected.size()), 0);
        EXPECT_NE(result.report.find(" -> " + std::to_string(c.frames) + " frames"), std::string::npos) << result.report;
        // Once repaired, there is nothing more to do.
        EXPECT_FALSE(repairWavFile(dir.native("t.wav")).changed);
        EXPECT_EQ(readBytes(dir.native("t.wav")), after);
    }
}

// Files that need nothing, and files repair refuses, are left as they are.
TEST(WavRepair, LeavesGoodAndForeignFilesUnchangedAndSaysWhy) {
    struct Case {
        const char* name;
        Bytes file;
        const char* refused; // null: accepted, nothing to change
    };
    // take(6, 0, 5) leaves 5 stray bytes, fewer than one 8-byte frame, so no whole frame is
    // uncounted and the file needs nothing.
    const Case cases[] = {
        {"a finalized take", take(6, 0, 0), nullptr},
        {"part of a frame after the count", take(6, 0, 5), nullptr},
        {"a chunk after the data", riff({chunk("fmt ", fmtBody(1, 1, 48000, 16)), chunk("data", pcm16({1, 2})),
                                         chunk("LIST", Bytes{'I', 'N', 'F', 'O'})}),
         nullptr},
        {"not a WAV", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'},
         "not a RIFF WAV file; nothing changed"},
        {"an empty file", Bytes{}, "not a RIFF WAV file; nothing changed"},
        {"no data chunk", riff({chunk("fmt ", fmtBody(1, 1, 48000, 16)), chunk("LIST", Bytes(20, 'x'))}),
         "no data chunk; nothing changed"},
        {"no format before the data", riff({chunk("data", pcm16({1, 2}))}),
         "no format chunk before the data chunk; nothing changed"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.native("f.wav"), c.file);
        if (c.refused != nullptr) {
            EXPECT_EQ(refusal(dir.native("f.wav")), c.refused);
        } else {
            const WavRepairResult result = repairWavFile(dir.native("f.wav"));
            EXPECT_FALSE(result.changed);
            // rfind at position 0 checks that the report starts with "nothing to repair".
            EXPECT_EQ(result.report.rfind("nothing to repair", 0), 0u) << result.report;
        }
        EXPECT_EQ(readBytes(dir.native("f.wav")), c.file);
    }
}

} // namespace
} // namespace korvalest::plugins
