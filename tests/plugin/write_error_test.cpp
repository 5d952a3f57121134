// A destination that fills up, or that is gone or read-only before
// activation, through the real operating system: the take ends with a valid
// file, the status line says so, the next activation prepares a new take, and
// no other file changes. Each case runs in a child process, so that the file
// size limit and a changed user stay there.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audiofile/take_header.h"
#include "../audiofile/recorder_support.h"
#include "plugin_fixture.h"
#include "process_buffers.h"
#include "status_text.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using testhost::ProcessBuffers;
namespace fs = std::filesystem;

// Runs body in a forked child; the test fails with the child's failures.
void inChild(const std::function<void()>& body)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child inherits the test's earlier results: judge only its own.
        const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result.total_part_count();
        body();
        for (int k = before; k < result.total_part_count(); ++k)
            if (result.GetTestPartResult(k).failed()) _exit(1);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (status " << status << ")";
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A RECORDER that records on "Play / Record", fed frames numbered from 1.
struct Recorder {
    Recorder()
    {
        p.setup();
        p.activateAll();
        p->setParamNormalized(kParamFollowTransport, 0.0);
    }
    // Realtime blocks of a ramp (frame f holds f + 1 on channel 0, -(f + 1) on 1).
    void feed(int blocks)
    {
        for (int k = 0; k < blocks; ++k, position += 512) {
            for (int32 i = 0; i < 512; ++i) {
                b.setInput(0, 0, i, static_cast<double>(position + i + 1));
                b.setInput(0, 1, i, -static_cast<double>(position + i + 1));
            }
            b.setContinuousTime(position);
            ASSERT_EQ(p->process(b.data), kResultOk);
        }
    }
    PluginUnderTest p{ModuleKind::Recorder};
    ProcessBuffers b{sv::kSample32, 512, {2}, {2}};
    int64_t position = 0;
};

bool waitFinished(const FileRecorder& r)
{
    for (int k = 0; k < 5000 && !r.finished.load(); ++k)
        usleep(1000);
    return r.finished.load();
}

TEST(WriteErrors, FullDiskMidTakeEndsItWithAValidFileAndTheNextActivationPreparesANewTake)
{
    testing::TempDir dir;
    std::ofstream(dir.native("bystander.wav")) << "an older take";
    inChild([&] {
        // The file may not grow past 100 frames and half a sample.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        const struct rlimit old = limit;
        limit.rlim_cur = kTakeHeaderBytes + 8 * 100 + 2;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

        Recorder r;
        r.p->filePath = dir.file("full.wav");
        ASSERT_EQ(r.p->setActive(true), kResultOk);
        r.p->setProcessing(true);
        r.p->setParamNormalized(kParamPlayRecord, 1.0);
        r.feed(4);
        ASSERT_TRUE(waitFinished(r.p->recorder));
        // The audio thread goes on without waiting for anything; the take is over.
        r.feed(4);
        EXPECT_TRUE(r.p->recorder.failed.load());
        EXPECT_FALSE(r.p->recorder.recording.load());
        EXPECT_EQ(statusText(*r.p.plugin), "Recording failed; inspect output disk");
        testing::expectConsistentFile(dir.native("full.wav"), 2, 48000);
        const AudioClip take = readWavFile(dir.file("full.wav"), kPreloadLimitBytes);
        ASSERT_EQ(take.frameCount(), 100u);
        for (uint64_t f = 0; f < 100; ++f)
            ASSERT_EQ(take.samples[2 * f], static_cast<float>(f + 1));

        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        r.p->setProcessing(false);
        EXPECT_EQ(r.p->setActive(false), kResultOk);
        EXPECT_EQ(r.p->setActive(true), kResultOk);
        EXPECT_EQ(r.p->filePath, dir.file("full-take1.wav"));
        EXPECT_EQ(statusText(*r.p.plugin), "Armed and ready");
        EXPECT_EQ(r.p->setActive(false), kResultOk);
    });
    EXPECT_EQ(contents(dir.native("bystander.wav")), "an older take");
}

// The destination's folder is gone, or refuses new files, when the host
// activates: activation fails, the status line says so, and once the folder
// is back the next activation prepares the take.
TEST(WriteErrors, FolderGoneOrReadOnlyBeforeActivation)
{
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "read-only");
        testing::TempDir dir;
        const fs::path folder = dir.native("takes");
        fs::create_directory(folder);
        std::ofstream(folder / "bystander.wav") << "an older take";
        if (removed)
            fs::remove_all(folder);
        else
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                                        | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        inChild([&] {
            // The superuser writes into read-only folders: test as nobody.
            if (!removed && geteuid() == 0) {
                ASSERT_EQ(setuid(65534), 0);
            }
            Recorder r;
            r.p->filePath = (folder / "take.wav").wstring();
            EXPECT_EQ(r.p->setActive(true), kResultFalse);
            EXPECT_EQ(statusText(*r.p.plugin), "Recording failed; inspect output disk");
            EXPECT_EQ(r.p->filePath, (folder / "take.wav").wstring());
            EXPECT_FALSE(fs::exists(folder / "take.wav"));
            r.p->setProcessing(true);
            r.p->setParamNormalized(kParamPlayRecord, 1.0);
            r.feed(2); // nothing to record into, nothing waits
            r.p->setProcessing(false);
            EXPECT_EQ(r.p->setActive(false), kResultOk);
        });
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        Recorder r;
        r.p->filePath = (folder / "take.wav").wstring();
        EXPECT_EQ(r.p->setActive(true), kResultOk);
        EXPECT_EQ(statusText(*r.p.plugin), "Armed and ready");
        testing::expectConsistentFile(folder / "take.wav", 2, 48000);
        EXPECT_EQ(r.p->setActive(false), kResultOk);
        EXPECT_FALSE(fs::exists(folder / "take.wav")); // it never received a frame
        if (!removed) {
            EXPECT_EQ(contents(folder / "bystander.wav"), "an older take");
        }
    }
}

} // namespace
} // namespace korvalest::plugins::test
