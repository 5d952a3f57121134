/*
 * Builds WAV files byte by byte with the wav_builder helpers and checks that the loader accepts or
 * refuses each one with an exact message. Every table case is loaded twice, from a temporary file
 * through readWavFile and from memory through readWavMemory, and the two results must agree.
 * Larger cases compare each decoded sample bit for bit against a one-sample-at-a-time reference
 * conversion, feed parseWav a source whose reads fail partway, and check fileSize's error text. On
 * non-Windows builds the last tests cover the UTF-8 encoding of wide paths and loading through
 * such a path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>

#include "audiofile/native_path.h"
#include "audiofile/wav_reader.h"
#include "temp_dir.h"
#include "wav_builder.h"

namespace korvalest::plugins {
namespace {

using namespace testing;

// One table row: the file bytes, the expected runtime_error message, an optional check run on both
// loaded clips, and the limit passed to both loaders.
struct WavCase {
    const char* name;
    Bytes bytes;
    const char* error; // null: loads
    std::function<void(const AudioClip&)> check = nullptr;
    // The limit is compared with the data bytes and with the decoded float bytes: 6 bytes of
    // 16-bit data fail a limit of 4, four 16-bit samples decode to 16 bytes and fail 8, and two
    // floats decode to exactly 8 and load.
    uint64_t limit = kPreloadLimitBytes;
};

// Writes the low three bytes of each value, least significant first, so 0x800000 becomes 00 00 80
// and any top byte is dropped.
Bytes pcm24(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v >> 16));
    }
    return b;
}
Bytes pcm32(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) put32(b, v);
    return b;
}

// Captures the expected values by copy, so the returned check can outlive the call. ASSERT_EQ on
// the size returns from the lambda before the loop could index past the shorter vector, and
// samples must match exactly.
auto expectSamples(uint32_t channels, uint32_t rate, std::vector<float> samples) {
    return [=](const AudioClip& clip) {
        EXPECT_EQ(clip.channels, channels);
        EXPECT_EQ(clip.sampleRate, rate);
        ASSERT_EQ(clip.samples.size(), samples.size());
        for (size_t k = 0; k < samples.size(); ++k) EXPECT_EQ(clip.samples[k], samples[k]) << "sample " << k;
    };
}

// Expected values follow from dividing by the negative full scale: 0x7FFF gives 32767/32768 =
// 0.999969482421875, 0xFFFFFF as 24-bit gives -1/8388608, and 0x7FFFFFFF rounds to 1.0f in float.
// NaN and infinities in float data load as 0.
std::vector<WavCase> cases() {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bytes fmt16 = chunk("fmt ", fmtBody(1, 1, 48000, 16));
    const Bytes fmt16Stereo = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    // A fmt body of 4098 bytes, used by fmt_too_large; 14 bytes is the too-small case.
    Bytes bigFmt(4098, 0);
    return {
        {"pcm16_stereo", simpleWav(1, 2, 44100, 16, pcm16({0x7FFF, 0x8000, 0, 0x4000})), nullptr,
         expectSamples(2, 44100, {0.999969482421875f, -1.0f, 0.0f, 0.5f})},
        {"pcm24", simpleWav(1, 1, 96000, 24, pcm24({0x7FFFFF, 0x800000, 0xFFFFFF})), nullptr,
         expectSamples(1, 96000, {8388607.0f / 8388608.0f, -1.0f, -1.0f / 8388608.0f})},
        {"pcm32", simpleWav(1, 1, 8000, 32, pcm32({0x7FFFFFFF, 0x80000000, 0x40000000})), nullptr,
         expectSamples(1, 8000, {1.0f, -1.0f, 0.5f})},
        {"float_nonfinite", simpleWav(3, 1, 384000, 32, floats({0.25f, nan, inf, -inf, -0.75f})), nullptr,
         expectSamples(1, 384000, {0.25f, 0.0f, 0.0f, 0.0f, -0.75f})},
        {"extensible_pcm", riff({chunk("fmt ", fmtExtensible(1, 1, 48000, 16)), chunk("data", pcm16({0x4000}))}),
         nullptr, expectSamples(1, 48000, {0.5f})},
        {"extensible_float", riff({chunk("fmt ", fmtExtensible(3, 2, 48000, 32)), chunk("data", floats({0.5f, -0.5f}))}),
         nullptr, expectSamples(2, 48000, {0.5f, -0.5f})},
        {"wrong_riff_size_and_stray_bytes",
         [&] {
             // riff gets an extra argument of 7 and seven bytes follow the chunks, yet the one
             // counted sample must still load.
             Bytes b = riff({fmt16, chunk("data", pcm16({0x4000}))}, 7);
             append(b, Bytes{1, 2, 3, 4, 5, 6, 7});
             return b;
         }(),
         nullptr, expectSamples(1, 48000, {0.5f})},
        {"odd_chunk_padded", riff({chunk("LIST", Bytes{1, 2, 3}), fmt16, chunk("data", pcm16({0x2000}))}), nullptr,
         expectSamples(1, 48000, {0.25f})},
        {"odd_last_chunk_unpadded", riff({fmt16, chunk("data", pcm16({0x2000})), chunk("junk", Bytes{9}, false)}), nullptr,
         expectSamples(1, 48000, {0.25f})},
        {"data_before_fmt_two_data", riff({chunk("data", pcm16({1, 2})), chunk("data", pcm16({0x4000})), fmt16}), nullptr,
         expectSamples(1, 48000, {0.5f})},
        {"later_fmt_wins", riff({chunk("fmt ", fmtBody(3, 1, 8000, 32)), fmt16Stereo, chunk("data", pcm16({0x4000, 0}))}),
         nullptr, expectSamples(2, 44100, {0.5f, 0.0f})},
        // A killed recorder's file: frames past the header's count, then part
        // of a frame; the count holds. The same with bytes that spell a chunk
        // identifier but run past the end, and with a count of 0.
        {"uncounted_frames_after_data",
         [&] {
             // The data chunk counts one sample; three more samples and one lone byte follow it,
             // and only the counted 0.5 is kept.
             Bytes b = riff({fmt16, chunk("data", pcm16({0x4000}))});
             append(b, pcm16({0x2000, 0x1000, 0x7FFF}));
             b.push_back(9);
             return b;
         }(),
         nullptr, expectSamples(1, 48000, {0.5f})},
        {"uncounted_bytes_like_a_chunk",
         [&] {
             // Unlike truncated_unknown, where a chunk whose size overruns the file comes before
             // fmt and is refused, this overrunning header sits after the counted data and must
             // not cause an error.
             Bytes b = riff({fmt16, chunk("data", pcm16({0x4000}))});
             putTag(b, "abcd");
             put32(b, 1000);
             append(b, pcm16({1, 2}));
             return b;
         }(),
         nullptr, expectSamples(1, 48000, {0.5f})},
        {"killed_before_the_first_count",
         [&] {
             // A data chunk with a count of 0 followed by real samples loads as an empty clip.
             Bytes b = riff({fmt16, chunk("data", Bytes{})});
             append(b, pcm16({0x2000, 0x1000}));
             return b;
         }(),
         nullptr, expectSamples(1, 48000, {})},
        {"no_data", riff({fmt16}), nullptr, expectSamples(1, 48000, {})},
        {"short", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "Only RIFF WAV supported"},
        {"rifx", [] { Bytes b = simpleWav(1, 1, 48000, 16, pcm16({0})); b[3] = 'X'; return b; }(), "Only RIFF WAV supported"},
        {"not_wave", [] { Bytes b = simpleWav(1, 1, 48000, 16, pcm16({0})); b[8] = 'A'; return b; }(), "Only RIFF WAV supported"},
        {"truncated_data", riff({fmt16, chunk("data", pcm16({1, 2}), true, 6)}), "Truncated WAV chunk"},
        {"truncated_unknown", riff({chunk("junk", Bytes{1, 2}, true, 100), fmt16}), "Truncated WAV chunk"},
        {"fmt_too_small", riff({chunk("fmt ", Bytes(14, 0)), chunk("data", Bytes{})}), "Invalid WAV format"},
        {"fmt_too_large", riff({chunk("fmt ", bigFmt)}), "Invalid WAV format"},
        {"extensible_short", riff({chunk("fmt ", [] { Bytes b = fmtBody(0xFFFE, 1, 48000, 16); put16(b, 0); return b; }())}),
         "Invalid extensible WAV"},
        {"over_preload_limit", simpleWav(1, 1, 48000, 16, pcm16({1, 2, 3})), "WAV exceeds preload limit", nullptr, 4},
        {"decoded_over_limit", simpleWav(1, 1, 48000, 16, pcm16({1, 2, 3, 4})), "Decoded WAV exceeds preload limit", nullptr, 8},
        {"data_at_limit_float", simpleWav(3, 1, 48000, 32, floats({0.5f, 0.25f})), nullptr, expectSamples(1, 48000, {0.5f, 0.25f}), 8},
        {"pcm8", simpleWav(1, 1, 48000, 8, Bytes{1, 2}), "Unsupported WAV encoding/layout"},
        {"float64", simpleWav(3, 1, 48000, 64, Bytes(8, 0)), "Unsupported WAV encoding/layout"},
        {"alaw", simpleWav(6, 1, 48000, 8, Bytes{1}), "Unsupported WAV encoding/layout"},
        {"mulaw", simpleWav(7, 1, 48000, 8, Bytes{1}), "Unsupported WAV encoding/layout"},
        {"pcm20", simpleWav(1, 1, 48000, 20, Bytes(3, 0)), "Unsupported WAV encoding/layout"},
        {"block_align_zero", riff({chunk("fmt ", fmtBody(1, 1, 48000, 16, 0)), chunk("data", pcm16({0}))}),
         "Unsupported WAV encoding/layout"},
        {"block_align_mismatch", riff({chunk("fmt ", fmtBody(1, 2, 48000, 16, 2)), chunk("data", pcm16({0}))}),
         "Unsupported WAV encoding/layout"},
        {"channels_65", simpleWav(1, 65, 48000, 16, Bytes{}), "Unsupported WAV encoding/layout"},
        {"channels_0", simpleWav(1, 0, 48000, 16, Bytes{}), "Unsupported WAV encoding/layout"},
        {"rate_7999", simpleWav(1, 1, 7999, 16, pcm16({0})), "Unsupported WAV encoding/layout"},
        {"rate_384001", simpleWav(1, 1, 384001, 16, pcm16({0})), "Unsupported WAV encoding/layout"},
        {"no_fmt", riff({chunk("data", pcm16({0}))}), "Unsupported WAV encoding/layout"},
        {"partial_frame", simpleWav(1, 2, 48000, 16, pcm16({0, 1, 2})), "Unsupported WAV encoding/layout"},
    };
}

// Returns an empty string on success and the runtime_error's message otherwise; out is assigned
// only on success, and any other exception type escapes and fails the test.
std::string loadError(const std::function<AudioClip()>& load, AudioClip& out) {
    try {
        out = load();
        return {};
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Every case runs through the real file path and the in-memory entry the fuzzer uses.
TEST(WavReader, CasesFromFileAndMemory) {
    TempDir dir;
    const char* corpus = std::getenv("KORVALEST_WAV_CORPUS"); // regenerates fuzz seeds
    for (const WavCase& c : cases()) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.native(std::string(c.name) + ".wav"), c.bytes);
        if (corpus != nullptr) writeBytes(std::filesystem::path(corpus) / (std::string(c.name) + ".wav"), c.bytes);
        AudioClip fromFile, fromMemory;
        // Each case is written under its own name, so a failure leaves the other cases' files in
        // place.
        const std::string fileError = loadError([&] { return readWavFile(dir.file(std::string(c.name) + ".wav"), c.limit); }, fromFile);
        const std::string memoryError = loadError([&] { return readWavMemory(c.bytes.data(), c.bytes.size(), c.limit); }, fromMemory);
        // A null error means the load must succeed, that is, loadError returns an empty string.
        EXPECT_EQ(fileError, c.error ? c.error : "");
        // The memory path must give the same message as the file path, or succeed exactly when the
        // file path does.
        EXPECT_EQ(memoryError, fileError);
        // The check runs only for cases expected to load, on both clips.
        if (!c.error && c.check) {
            c.check(fromFile);
            c.check(fromMemory);
        }
    }
}

TEST(WavReader, MissingFileCannotBeOpened) {
    TempDir dir;
    try {
        readWavFile(dir.file("absent.wav"), kPreloadLimitBytes);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot open WAV file");
    }
}

// For 24 and 32 bits each 16-bit value is shifted up, so every width must decode to v / 32768;
// with k = 1, v = 37 - 32768 = -32731.
TEST(WavReader, LongerFileConvertsEveryChunkOfSamples) {
    // A length that is no multiple of the vector width, so the scalar tail runs too.
    for (uint16_t bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        const size_t count = 10007;
        Bytes data;
        for (size_t k = 0; k < count; ++k) {
            const int32_t v = static_cast<int32_t>(k * 37 % 65536) - 32768;
            const uint32_t scaled = static_cast<uint32_t>(v) << (bits - 16);
            // Stores the shifted value least significant byte first, bits / 8 bytes per sample.
            for (int b = 0; b < bits / 8; ++b) data.push_back(static_cast<uint8_t>(scaled >> (8 * b)));
        }
        const Bytes wav = simpleWav(1, 1, 48000, bits, data);
        const AudioClip decoded = readWavMemory(wav.data(), wav.size(), kPreloadLimitBytes);
        ASSERT_EQ(decoded.samples.size(), count);
        for (size_t k = 0; k < count; ++k) {
            const int32_t v = static_cast<int32_t>(k * 37 % 65536) - 32768;
            ASSERT_EQ(decoded.samples[k], static_cast<float>(v) / 32768.0f) << k;
        }
    }
}

// Reference conversions, one sample at a time from the bytes: the loader must match them bit for bit.
float referenceSample(const uint8_t* p, uint16_t tag, uint16_t bits) {
    // Format tag 3 is a 32-bit float read from little-endian bytes, with non-finite values mapped
    // to 0 as the loader does.
    if (tag == 3) {
        const uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        float v;
        std::memcpy(&v, &u, 4);
        return std::isfinite(v) ? v : 0.0f;
    }
    int32_t v = 0;
    // Places the bytes at the top of a 32-bit integer so the sample's sign bit becomes bit 31; the
    // arithmetic shift back then sign-extends. For 24-bit FF FF FF this gives 0xFFFFFF00, then -1,
    // times 2^-23.
    for (int b = 0; b < bits / 8; ++b) v |= static_cast<int32_t>(static_cast<uint32_t>(p[b]) << (8 * b + 32 - bits));
    return static_cast<float>(v >> (32 - bits)) * std::ldexp(1.0f, 1 - bits);
}

// Deterministic byte stream: each step advances a linear congruential state and keeps its top
// byte, so a seed always gives the same data.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed;
    for (uint8_t& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// Large enough for both decoding threads and many blocks, with a short last block;
// random bytes cover every bit pattern, NaNs and infinities in float files.
TEST(WavReader, LargeDataChunkConvertsBitForBit) {
    TempDir dir;
    // PCM (tag 1) at 16, 24 and 32 bits, and 32-bit float (tag 3).
    const struct { uint16_t tag, bits; } encodings[] = {{1, 16}, {1, 24}, {1, 32}, {3, 32}};
    for (const auto& e : encodings) {
        // Traces a single number per encoding: 116, 124 and 132 for PCM, 332 for float.
        SCOPED_TRACE(e.bits + 100 * e.tag);
        const size_t width = e.bits / 8u, channels = 3;
        // Whole frames only: 9 MiB divided by the frame size plus 1001 frames. At 16 bits and 3
        // channels that is 9437184 / 6 + 1001 = 1573865 frames of 6 bytes; each width is seeded
        // with its bit count.
        const Bytes data = noise(((9u << 20) / (width * channels) + 1001) * width * channels, e.bits);
        // An odd-sized chunk before fmt and a trailing chunk after data make the loader find the
        // data chunk by walking the chunks.
        const Bytes wav = riff({chunk("LIST", Bytes{1, 2, 3}), chunk("fmt ", fmtBody(e.tag, channels, 48000, e.bits)),
                                chunk("data", data), chunk("junk", Bytes(5, 0))});
        writeBytes(dir.native("large.wav"), wav);
        const AudioClip fromFile = readWavFile(dir.file("large.wav"), kPreloadLimitBytes);
        const AudioClip fromMemory = readWavMemory(wav.data(), wav.size(), kPreloadLimitBytes);
        const size_t count = data.size() / width;
        ASSERT_EQ(fromFile.samples.size(), count);
        EXPECT_EQ(fromFile.channels, channels);
        EXPECT_EQ(fromFile.samples, fromMemory.samples);
        size_t wrong = 0;
        for (size_t k = 0; k < count; ++k) {
            const float expected = referenceSample(data.data() + k * width, e.tag, e.bits);
            // memcmp compares the float bits, so even a NaN payload or a sign-of-zero difference
            // counts. Only the first mismatch adds a failure message, while wrong counts them all.
            if (std::memcmp(&fromFile.samples[k], &expected, 4) != 0 && wrong++ == 0) ADD_FAILURE() << "sample " << k;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// A source whose bytes end before the data chunk it declared, as when the file
// is cut while it loads: the error arrives from either decoding thread, nothing leaks.
class VanishingSource final : public WavSource {
public:
    // size reports the full byte count, but readAt refuses any read that reaches past readable_,
    // so the header promises data the reads cannot deliver.
    VanishingSource(Bytes bytes, uint64_t readable) : bytes_(std::move(bytes)), readable_(readable) {}
    bool readAt(uint64_t offset, void* destination, size_t n) override {
        if (offset + n > readable_) return false;
        std::memcpy(destination, bytes_.data() + offset, n);
        return true;
    }
    uint64_t size() override { return bytes_.size(); }

private:
    Bytes bytes_;
    uint64_t readable_;
};

TEST(WavReader, DataThatVanishesWhileLoadingIsTruncated) {
    const Bytes wav = simpleWav(1, 2, 48000, 16, noise(12u << 20, 7));
    // Cuts the readable length early, in the middle of the 12 MiB data, and one byte short of the
    // end; each must give the truncation error.
    for (uint64_t readable : {uint64_t{100}, uint64_t{5} << 20, wav.size() - 1}) {
        SCOPED_TRACE(readable);
        VanishingSource source(wav, readable);
        try {
            // parseWav is called directly with the source, below the file and memory entry points.
            parseWav(source, kPreloadLimitBytes);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Truncated WAV chunk");
        }
    }
}

// The size query names its operation and the path, whatever the library's own wording.
TEST(WavReader, FileSizeErrorNamesOperationAndPath) {
    // A directory and a missing path must both throw filesystem_error whose message contains
    // "file_size" and the path, with path1 set to that path.
    TempDir dir;
    std::filesystem::create_directory(dir.native("folder.wav"));
    for (const char* name : {"folder.wav", "absent.wav"}) {
        SCOPED_TRACE(name);
        try {
            fileSize(dir.native(name));
            ADD_FAILURE() << "no error";
        } catch (const std::filesystem::filesystem_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("file_size"), std::string::npos) << message;
            EXPECT_NE(message.find(dir.native(name).string()), std::string::npos) << message;
            EXPECT_EQ(e.path1(), dir.native(name));
        }
    }
    // A 13-byte file reports 13.
    writeBytes(dir.native("ok.wav"), Bytes(13, 1));
    EXPECT_EQ(fileSize(dir.native("ok.wav")), 13u);
}

#ifndef _WIN32
TEST(NativePath, EncodesWideCharactersAsUtf8) {
    // Characters outside ASCII, including one beyond the 16-bit range, must come out as their
    // UTF-8 byte sequences.
    EXPECT_EQ(nativePath(L"a/\u00e9\u00fc\u4e2d\U0001F3B5.wav").native(),
              "a/\xC3\xA9\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x8E\xB5.wav");
    // A lone high surrogate with nothing after it becomes U+FFFD, the three bytes EF BF BD.
    const std::wstring lone{L'x', static_cast<wchar_t>(0xD800)};
    EXPECT_EQ(nativePath(lone).native(), "x\xEF\xBF\xBD");
}

TEST(WavReader, ReadsThroughNonAsciiPath) {
    TempDir dir;
    // Both the folder and the file carry non-ASCII names, so readWavFile must convert the wide
    // path itself; the sample 0x4000 loads as 0.5.
    const std::wstring folder = dir.path().wstring() + L"/\u00e9\u00fc\u4e2d";
    std::filesystem::create_directory(nativePath(folder));
    const std::wstring file = folder + L"/\u00e9.wav";
    writeBytes(nativePath(file), simpleWav(1, 1, 48000, 16, pcm16({0x4000})));
    EXPECT_EQ(readWavFile(file, kPreloadLimitBytes).samples, ClipSamples{0.5f});
}
#endif

} // namespace
} // namespace korvalest::plugins
