// A host killed hard mid-take: korvalest-host records a clip in real time and
// is killed (SIGKILL; TerminateProcess on Windows) without any chance to
// finalize. The file must still tell every reader about the audio recorded up
// to a second before the kill, and those samples must be the clip's.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "audiofile/take_header.h"
#include "audiofile/wav_reader.h"
#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"

namespace korvalest::plugins::test {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameBytes = 8; // stereo float

std::string envOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// Runs the host until killed; the handle is a pid or a process handle.
class HostProcess {
public:
    explicit HostProcess(const std::vector<std::string>& args)
    {
#ifdef _WIN32
        std::wstring line;
        for (const std::string& a : args)
            line += L"\"" + fs::path(a).wstring() + L"\" ";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            process = info.hProcess;
            CloseHandle(info.hThread);
        }
#else
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
#endif
    }
    bool started() const
    {
#ifdef _WIN32
        return process != nullptr;
#else
        return pid > 0;
#endif
    }
    bool running()
    {
#ifdef _WIN32
        return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
#else
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
#endif
    }
    void kill()
    {
#ifdef _WIN32
        TerminateProcess(process, 9);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        process = nullptr;
#else
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
#endif
    }
    ~HostProcess()
    {
        if (started())
            kill();
    }

private:
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    pid_t pid = -1;
#endif
};

uint64_t sizeOf(const fs::path& file)
{
    std::error_code ec;
    const uint64_t size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

uint32_t headerDataBytes(const fs::path& file)
{
    const std::vector<uint8_t> b = testing::readBytes(file);
    if (b.size() < kTakeHeaderBytes)
        return 0;
    const size_t at = kTakeHeaderBytes - 4;
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8
        | static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(KilledHost, TakeHoldsAudioUpToASecondBeforeTheKill)
{
    testing::TempDir dir;
    // Eight seconds of stereo whose every sample differs.
    const uint32_t frames = 8 * kRate;
    std::vector<float> clip;
    testing::Bytes data;
    for (uint32_t f = 0; f < frames; ++f)
        for (float x : {0.25f + 0.5f * static_cast<float>(f) / frames, -0.25f - 0.5f * static_cast<float>(f) / frames}) {
            clip.push_back(x);
            uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            testing::put32(data, bits);
        }
    testing::writeBytes(dir.native("clip.wav"), testing::simpleWav(3, 2, kRate, 32, data));
    const fs::path take = dir.native("killed.wav");

    HostProcess host({envOr("KORVALEST_HOST", "cli/korvalest-host"), "take", "--realtime", "--input",
                      dir.native("clip.wav").string(), "--dest", take.string(), "--bundles",
                      envOr("KORVALEST_BUNDLE_DIR", "bundles")});
    ASSERT_TRUE(host.started());
    // Two seconds of audio on disk, then one more second before the kill.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sizeOf(take) < kTakeHeaderBytes + 2 * kRate * kFrameBytes) {
        ASSERT_TRUE(host.running()) << "the host ended before the kill";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const uint64_t dataBeforeKill = (sizeOf(take) - kTakeHeaderBytes) / kFrameBytes * kFrameBytes;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(host.running());
    host.kill();

    const uint64_t counted = headerDataBytes(take);
    EXPECT_GE(counted, dataBeforeKill);
    EXPECT_LE(counted, sizeOf(take) - kTakeHeaderBytes);
    EXPECT_EQ(counted % kFrameBytes, 0u);
    // The samples the header counts, read as they lie after it (bytes written
    // after the last header refresh follow them: readers ignore those).
    const std::vector<uint8_t> bytes = testing::readBytes(take);
    std::vector<float> recorded(counted / 4);
    std::memcpy(recorded.data(), bytes.data() + kTakeHeaderBytes, counted);
    ASSERT_LE(recorded.size(), clip.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), clip.begin()));
    // The PLAYER's reader loads the frames the header counts, the uncounted
    // ones after them notwithstanding.
    const AudioClip loaded = readWavFile(take.wstring(), kPreloadLimitBytes);
    EXPECT_EQ(loaded.samples.size(), recorded.size());
    EXPECT_TRUE(std::equal(loaded.samples.begin(), loaded.samples.end(), recorded.begin()));
    // The take is stamped from before its first frame reached the disk.
    const std::optional<BroadcastInfo> info = readBroadcastInfo(take.wstring());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->originator, "KORVALEST RECORDER");
    EXPECT_EQ(info->description, "Take killed.wav");

    // Another program's reader sees the same (sox, where the test runs with it).
    const std::string keep = envOr("KORVALEST_KILLED_TAKE", "");
    if (!keep.empty()) {
        fs::copy_file(take, keep, fs::copy_options::overwrite_existing);
        std::vector<float> expected(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(recorded.size()));
        // sox holds samples as 32-bit integers: compared as those, exactly.
        testing::Bytes raw;
        for (float x : expected)
            testing::put32(raw, static_cast<uint32_t>(static_cast<int32_t>(std::lround(static_cast<double>(x) * 2147483648.0))));
        testing::writeBytes(keep + ".expected.s32", raw);
        // Every whole frame on disk, once `repair` has counted them.
        const uint64_t onDisk = (sizeOf(take) - kTakeHeaderBytes) / kFrameBytes;
        testing::Bytes whole;
        for (uint64_t k = 0; k < onDisk * 2; ++k)
            testing::put32(whole, static_cast<uint32_t>(static_cast<int32_t>(
                                      std::lround(static_cast<double>(clip[k]) * 2147483648.0))));
        testing::writeBytes(keep + ".repaired.s32", whole);
    }
}

} // namespace
} // namespace korvalest::plugins::test
