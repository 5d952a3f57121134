// Windows build: a WAV loaded through a path with non-ASCII characters, a
// short take recorded through the engines and read back, a large file, and
// the file-size error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audiofile/file_player.h"
#include "audiofile/file_recorder.h"
#include "audiofile/native_path.h"
#include "audiofile/wav_reader.h"
#include "wav_builder.h"

namespace korvalest::plugins {
namespace {

// Temporary directory whose name holds non-ASCII characters and the steady_clock tick count, so
// each run gets its own path; the destructor removes it through an error_code, so a failed removal
// does not throw.
struct WideTempDir {
    WideTempDir() {
        path = std::filesystem::temp_directory_path() / (L"korvalest-\u00e9\u00fc\u4e2d-" + std::to_wstring(GetTicks()));
        std::filesystem::create_directories(path);
    }
    ~WideTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    static long long GetTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
    std::filesystem::path path;
};

TEST(WindowsEngines, LoadAndRecordThroughNonAsciiPath) {
    WideTempDir dir;
    const std::filesystem::path source = dir.path / L"\u00e9\u00fc\u4e2d.wav";
    // Two frames of 16-bit stereo: 0x4000 is 16384/32768 = 0.5 on the left, 0x8000 is -32768 and
    // so -1.0 on the right, and 0x2000 gives 0.25.
    const testing::Bytes wav = testing::simpleWav(1, 2, 44100, 16, testing::pcm16({0x4000, 0x8000, 0x2000, 0x7FFF}));
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    FilePlayer player;
    player.load(source.wstring());
    ASSERT_EQ(player.frameCount.load(), 2u);
    player.start(0, 0);
    float left[4], right[4];
    float* outs[2] = {left, right};
    // Asks for four frames from a clip of two, so playback reaches the end and the player is
    // expected to stop.
    player.render(outs, 2, 4, 44100.0, 0);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(right[0], -1.0f);
    EXPECT_EQ(left[1], 0.25f);
    EXPECT_FALSE(player.playing.load());

    const std::wstring take = (dir.path / L"take \u00fc\u4e2d.wav").wstring();
    FileRecorder recorder;
    recorder.prepareDestination(take, 2, 48000);
    recorder.arm(0);
    std::vector<float> a(480), b(480);
    for (int i = 0; i < 480; ++i) {
        a[i] = static_cast<float>(i) / 480.0f;
        b[i] = -a[i];
    }
    const float* in[2] = {a.data(), b.data()};
    // Ten blocks of 480 frames reach frame 4800, each block carrying the same ramp.
    for (uint64_t pos = 0; pos < 4800; pos += 480) recorder.capture(in, 2, 480, pos);
    recorder.requestStop(4800, 0.01, 0.01, -80.0);
    // After the stop request, blocks keep coming while the recorder still records, with 48000 as a
    // bound in case it never finishes.
    for (uint64_t pos = 4800; recorder.recording.load() && pos < 48000; pos += 480) recorder.capture(in, 2, 480, pos);
    recorder.stop();
    recorder.close();
    EXPECT_FALSE(recorder.failed.load());
    EXPECT_EQ(recorder.framesWritten.load(), 5280u); // 4800 frames and a 480-frame tail

    const AudioClip clip = readWavFile(take, kPreloadLimitBytes);
    ASSERT_EQ(clip.frameCount(), 5280u);
    EXPECT_EQ(clip.channels, 2u);
    EXPECT_EQ(clip.sampleRate, 48000u);
    for (size_t f = 0; f < 5280; ++f) {
        // Every block was the same, so frame f holds sample f % 480 of the ramp, in the counted
        // frames and in the tail alike.
        ASSERT_EQ(clip.samples[2 * f], a[f % 480]);
        ASSERT_EQ(clip.samples[2 * f + 1], b[f % 480]);
    }
    // The take is never overwritten.
    EXPECT_THROW(recorder.prepareDestination(take, 2, 48000), std::runtime_error);
}

// A take past the size limit goes on in the next take names beside it.
TEST(WindowsEngines, TakeGoesOnPastTheSizeLimit) {
    WideTempDir dir;
    FileRecorder recorder;
    recorder.dataByteLimit = 8 * 1000; // 1000 stereo frames a file
    const std::filesystem::path first = dir.path / L"take \u00fc\u4e2d.wav";
    recorder.prepareDestination(first.wstring(), 2, 48000);
    recorder.arm(0);
    std::vector<float> a(480), b(480);
    const float* in[2] = {a.data(), b.data()};
    // Every left sample equals its absolute frame number, so reading the files in order shows
    // whether any frame was lost or repeated at a split.
    for (uint64_t pos = 0; pos < 4800; pos += 480) {
        for (int i = 0; i < 480; ++i) {
            a[i] = static_cast<float>(pos + i);
            b[i] = -a[i];
        }
        recorder.capture(in, 2, 480, pos);
    }
    recorder.close();
    EXPECT_FALSE(recorder.failed.load());
    EXPECT_EQ(recorder.framesWritten.load(), 4800u);
    // 4800 frames at 1000 per file fill four files and leave 800 in a fifth, the one named with
    // -take4.
    EXPECT_EQ(*recorder.currentFile.load(), (dir.path / L"take \u00fc\u4e2d-take4.wav").wstring());
    uint64_t next = 0;
    for (const wchar_t* name : {L"take \u00fc\u4e2d.wav", L"take \u00fc\u4e2d-take1.wav", L"take \u00fc\u4e2d-take2.wav",
                                L"take \u00fc\u4e2d-take3.wav", L"take \u00fc\u4e2d-take4.wav"}) {
        const AudioClip clip = readWavFile((dir.path / name).wstring(), kPreloadLimitBytes);
        // Files begin at frames 0, 1000, 2000, 3000 and 4000; only the last begins at 4000 or
        // more, and it holds the remaining 800.
        EXPECT_EQ(clip.frameCount(), next < 4000 ? 1000u : 800u);
        for (size_t f = 0; f < clip.frameCount(); ++f, ++next)
            ASSERT_EQ(clip.samples[2 * f], static_cast<float>(next));
    }
    EXPECT_EQ(next, 4800u);
}

// Large enough for the loader's second decoding thread; Windows has no call
// that maps pages ahead, so each thread's writes fault its pieces in.
TEST(WindowsEngines, LoadsLargeFileBitForBit) {
    WideTempDir dir;
    const std::filesystem::path source = dir.path / L"large \u00e9.wav";
    // (12 << 20) / 3 is 4194304, so count is 4194311 samples and the data a little over 12 MiB of
    // 3-byte samples.
    const size_t count = (12u << 20) / 3 + 7;
    testing::Bytes data;
    data.reserve(count * 3);
    for (size_t k = 0; k < count; ++k) {
        // A scrambled 24-bit value per sample: the low 32 bits of the product, shifted right by 8,
        // stored as three little-endian bytes.
        const uint32_t v = static_cast<uint32_t>(k * 2654435761u) >> 8;
        for (int b = 0; b < 3; ++b) data.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    const testing::Bytes wav = testing::simpleWav(1, 1, 48000, 24, data);
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    const AudioClip clip = readWavFile(source.wstring(), kPreloadLimitBytes);
    ASSERT_EQ(clip.samples.size(), count);
    for (size_t k = 0; k < count; ++k) {
        // Shifting left by 8 and then arithmetically right by 8 sign-extends the 24-bit value, and
        // 8388608 is 2^23: 0x800000 becomes -8388608 and so -1.0f, while 0x7FFFFF lands just under
        // 1.0f.
        const int32_t v = static_cast<int32_t>((static_cast<uint32_t>(k * 2654435761u) >> 8) << 8) >> 8;
        ASSERT_EQ(clip.samples[k], static_cast<float>(v) / 8388608.0f) << k;
    }
}

TEST(WindowsEngines, FileSizeErrorNamesOperationAndPath) {
    // A file inside a directory the test expects to be absent, so fileSize has no file to measure
    // and must throw.
    const std::filesystem::path absent = std::filesystem::temp_directory_path() / L"korvalest-absent-dir" / L"absent.wav";
    try {
        fileSize(absent);
        ADD_FAILURE() << "no error";
    } catch (const std::filesystem::filesystem_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("file_size"), std::string::npos) << message;
        EXPECT_NE(message.find("absent.wav"), std::string::npos) << message;
    }
}

} // namespace
} // namespace korvalest::plugins
