#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define KORVALEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVALEST_TSAN 1
#endif
#endif

#include "audiofile/native_path.h"
#include "recorder_support.h"

namespace korvalest::plugins {
namespace {

using namespace testing;

std::string prepareError(FileRecorder& recorder, const std::wstring& path, uint32_t channels, uint32_t rate) {
    try {
        recorder.prepareDestination(path, channels, rate);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(FileRecorder, PreparesNewFileWithEmptyHeaderAndRemovesItUnarmed) {
    TempDir dir;
    FileRecorder recorder;
    EXPECT_TRUE(recorder.finished.load());
    recorder.prepareDestination(dir.file("take.wav"), 2, 48000);
    EXPECT_TRUE(recorder.ready.load());
    EXPECT_TRUE(recorder.fileCreated.load());
    EXPECT_FALSE(recorder.finished.load());
    EXPECT_EQ(recorder.currentTake(), dir.file("take.wav"));
    EXPECT_EQ(readBytes(dir.native("take.wav")).size(), kTakeHeaderBytes);
    expectConsistentFile(dir.native("take.wav"), 2, 48000);
    recorder.close();
    EXPECT_TRUE(recorder.finished.load());
    EXPECT_FALSE(recorder.ready.load());
    EXPECT_FALSE(recorder.failed.load());
    // It never received a frame: no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.native("take.wav")));
    EXPECT_EQ(recorder.lastFinalizedTake(), L"");
}

// The empty take is removed only while it is still the file the recorder
// made: a file that replaced it under the same name stays.
TEST(FileRecorder, AReplacedEmptyTakeIsNotRemoved) {
    TempDir dir;
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("take.wav"), 2, 48000);
    std::filesystem::rename(dir.native("take.wav"), dir.native("moved.wav"));
    writeBytes(dir.native("take.wav"), {1, 2, 3});
    recorder.close();
    EXPECT_EQ(readBytes(dir.native("take.wav")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::exists(dir.native("moved.wav")));
}

// With chained takes the writer prepares the next take as soon as one is
// finalized, counting up from its name; a new destination starts a new chain.
TEST(FileRecorder, ChainedTakesCountUpAndLeaveNoEmptyFile) {
    TempDir dir;
    FileRecorder recorder;
    recorder.chainTakes = true;
    recorder.prepareDestination(dir.file("song.wav"), 1, 48000);
    std::vector<float> block(100, 0.5f);
    const float* in[1] = {block.data()};
    for (int take = 0; take < 3; ++take) {
        const uint32_t serial = recorder.takeSerial.load();
        recorder.arm(1000 * take);
        recorder.capture(in, 1, 100, 1000 * take);
        recorder.stop();
        // A take file is made ready again, under the next name.
        while (recorder.takeSerial.load() == serial || !recorder.ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(recorder.finished.load());
    }
    EXPECT_EQ(recorder.lastFinalizedTake(), dir.file("song-take2.wav"));
    EXPECT_EQ(recorder.currentTake(), dir.file("song-take3.wav"));
    recorder.close();
    for (const char* name : {"song.wav", "song-take1.wav", "song-take2.wav"}) {
        expectConsistentFile(dir.native(name), 1, 48000);
        EXPECT_EQ(readWavFile(dir.file(name), kPreloadLimitBytes).frameCount(), 100u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.native("song-take3.wav")));
    EXPECT_EQ(recorder.lastFinalizedTake(), dir.file("song-take2.wav"));

    // A take redirected while it records is finalized as it was; only the
    // next take goes to the new name.
    recorder.prepareDestination(dir.file("b.wav"), 1, 48000);
    EXPECT_EQ(recorder.lastFinalizedTake(), L"");
    EXPECT_FALSE(recorder.redirectNextTake(dir.file("c.wav"))) << "nothing records";
    recorder.arm(0);
    EXPECT_TRUE(recorder.redirectNextTake(dir.file("c.wav")));
    recorder.capture(in, 1, 100, 0);
    recorder.stop();
    while (recorder.currentTake() != dir.file("c.wav") || !recorder.ready.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(recorder.lastFinalizedTake(), dir.file("b.wav"));
    recorder.close();
    EXPECT_EQ(readWavFile(dir.file("b.wav"), kPreloadLimitBytes).frameCount(), 100u);
    EXPECT_FALSE(std::filesystem::exists(dir.native("c.wav")));
}

// A restore naming another destination withdraws the prepared take while a
// roll may be arming it on the audio thread: exactly one of them claims it, so
// a just-begun take is never cut, and a withdrawn one never starts.
TEST(FileRecorder, ArmAndWithdrawalClaimATakeExactlyOnce) {
    TempDir dir;
    FileRecorder recorder;
    recorder.chainTakes = true;
    for (int k = 0; k < 100; ++k) {
        recorder.prepareDestination(dir.file("take" + std::to_string(k) + ".wav"), 1, 48000);
        std::promise<void> go;
        std::shared_future<void> signal = go.get_future().share();
        std::thread audio([&] {
            signal.wait();
            recorder.arm(0);
        });
        go.set_value();
        const bool withdrawn = recorder.withdrawPreparedTake();
        audio.join();
        EXPECT_NE(withdrawn, recorder.recording.load()) << "round " << k;
        // The take that was armed takes a redirect; a withdrawn one does not.
        EXPECT_NE(withdrawn, recorder.redirectNextTake(dir.file("next.wav"))) << "round " << k;
        recorder.close();
    }
}

TEST(FileRecorder, RefusedDestinationsTouchNoFile) {
    TempDir dir;
    writeBytes(dir.native("existing.wav"), {1, 2, 3});
    std::filesystem::create_directory(dir.native("folder.wav"));
    struct Case { std::string name; uint32_t channels, rate; const char* error; };
    std::vector<Case> cases = {
        {"existing.wav", 2, 48000, "Destination exists; choose a new file"},
        {"folder.wav", 2, 48000, "Destination exists; choose a new file"},
        {"a.wav", 0, 48000, "Invalid recording format"},
        {"b.wav", 65, 48000, "Invalid recording format"},
        {"c.wav", 2, 7999, "Invalid recording format"},
        {"d.wav", 2, 384001, "Invalid recording format"},
    };
#ifndef _WIN32
    std::filesystem::create_symlink(dir.native("nowhere"), dir.native("dangling.wav"));
    cases.push_back({"dangling.wav", 2, 48000, "Destination exists; choose a new file"});
#endif
    FileRecorder recorder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prepareError(recorder, dir.file(c.name), c.channels, c.rate), c.error);
        EXPECT_TRUE(recorder.finished.load());
        EXPECT_FALSE(recorder.writerThread.joinable());
    }
    EXPECT_EQ(readBytes(dir.native("existing.wav")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(dir.native("nowhere")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), static_cast<long>(cases.size() - 4));

    // The writer cannot create a file in a directory that is not there.
    EXPECT_EQ(prepareError(recorder, dir.file("gone/take.wav"), 2, 48000), "Cannot create recording file");
    EXPECT_TRUE(recorder.failed.load());
    EXPECT_TRUE(recorder.finished.load());
    EXPECT_FALSE(recorder.fileCreated.load());
    recorder.arm(0);
    EXPECT_FALSE(recorder.recording.load());
}

TEST(FileRecorder, RecordsFromArmPositionWithChannelMapping) {
    TempDir dir;
    FileRecorder recorder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    float in0[4] = {1, 2, 3, 4}, in1[4] = {nan, inf, -inf, 0.5f}, in2[4] = {9, 9, 9, 9};

    recorder.arm(0); // no destination yet
    EXPECT_FALSE(recorder.recording.load());
    recorder.prepareDestination(dir.file("take.wav"), 2, 48000);
    const float* none[1] = {in0};
    recorder.capture(none, 1, 4, 0); // not recording: ignored
    recorder.arm(1002);
    EXPECT_TRUE(recorder.recording.load());
    const float* one[1] = {in0};
    recorder.capture(one, 1, 4, 1000); // frames 1002, 1003; second channel silent
    const float* three[3] = {in0, in1, in2};
    recorder.capture(three, 3, 4, 1004); // third input channel ignored, non-finite stored as 0
    const float* gap[2] = {nullptr, in0};
    recorder.capture(gap, 2, 1, 1008);
    EXPECT_FALSE(recorder.failed.load());
    recorder.stop();
    recorder.close();
    recorder.arm(2000); // a prepared file takes one recording
    EXPECT_FALSE(recorder.recording.load());

    expectConsistentFile(dir.native("take.wav"), 2, 48000);
    const AudioClip clip = readWavFile(dir.file("take.wav"), kPreloadLimitBytes);
    EXPECT_EQ(clip.samples, (ClipSamples{3, 0, 4, 0, 1, 0, 2, 0, 3, 0, 4, 0.5f, 0, 1}));
    EXPECT_EQ(recorder.framesWritten.load(), 7u);
    EXPECT_EQ(recorder.droppedFrames.load(), 0u);
    EXPECT_EQ(prepareError(recorder, dir.file("take.wav"), 2, 48000), "Destination exists; choose a new file");
}

TEST(FileRecorder, RefusesNewDestinationWhileRecording) {
    TempDir dir;
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("one.wav"), 1, 48000);
    recorder.arm(0);
    EXPECT_EQ(prepareError(recorder, dir.file("two.wav"), 1, 48000), "Stop recording before choosing destination");
    EXPECT_FALSE(std::filesystem::exists(dir.native("two.wav")));
    recorder.stop();
    recorder.prepareDestination(dir.file("two.wav"), 1, 48000); // finalizes one.wav first
    EXPECT_FALSE(std::filesystem::exists(dir.native("one.wav"))) << "armed, but no frame came";
    EXPECT_TRUE(recorder.ready.load());
}

// Records a 2-channel tail and returns the number of frames that reached the file.
uint64_t tailFrames(float level, float spike, double silenceSeconds, double maxSeconds) {
    TempDir dir;
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("tail.wav"), 2, 48000);
    recorder.arm(100);
    recorder.requestStop(200, silenceSeconds, maxSeconds, -80.0);
    std::vector<float> a(1000, level), b(1000, spike);
    const float* in[2] = {a.data(), b.data()};
    for (uint64_t pos = 0; recorder.recording.load() && pos < 10'000'000; pos += 1000) recorder.capture(in, 2, 1000, pos);
    recorder.close();
    EXPECT_FALSE(recorder.failed.load());
    return readWavFile(dir.file("tail.wav"), kPreloadLimitBytes).frameCount();
}

TEST(FileRecorder, TailEndsOnSilenceOrMaximum) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 100 frames before the tail, then the tail frames that were recorded.
    EXPECT_EQ(tailFrames(0.0f, 0.0f, 0.5, 30.0), 100u + 23999u);     // 24000th silent frame ends it
    EXPECT_EQ(tailFrames(0.0f, nan, 0.5, 30.0), 100u + 23999u);      // NaN does not count as loud
    EXPECT_EQ(tailFrames(0.00009f, 0.0f, 0.5, 30.0), 100u + 23999u); // below -80 dB is silence
    EXPECT_EQ(tailFrames(0.5f, 0.0f, 0.5, 0.01), 100u + 480u);       // loud: exactly maxTailFrames
    EXPECT_EQ(tailFrames(0.0f, inf, 0.5, 0.25), 100u + 12000u);      // infinity counts as loud
    EXPECT_EQ(tailFrames(0.0f, 0.0f, 0.0, 30.0), 100u + 479u);       // raised to 0.01 s
}

TEST(FileRecorder, RequestStopClampsSettings) {
    TempDir dir;
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("t.wav"), 1, 48000);
    struct Case { double silence, maxTail, db; uint64_t silenceFrames, maxFrames; float threshold; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{0.0, 0.0, -200.0, 480, 480, 1e-6f}, Case{20.0, 4000.0, 0.0, 480000, 172800000, 0.501187234f},
                          Case{0.5, 30.0, -80.0, 24000, 1440000, 1e-4f}, Case{nan, nan, nan, 480, 480, 1e-6f}}) {
        recorder.requestStop(77, c.silence, c.maxTail, c.db);
        EXPECT_EQ(recorder.silenceFrames.load(), c.silenceFrames);
        EXPECT_EQ(recorder.maxTailFrames.load(), c.maxFrames);
        EXPECT_FLOAT_EQ(recorder.silenceThreshold.load(), c.threshold);
        EXPECT_EQ(recorder.tailStart.load(), 77u);
    }
    recorder.arm(0);
    EXPECT_EQ(recorder.tailStart.load(), FileRecorder::kNoPosition);
}

TEST(FileRecorder, FullRingDropsWholeFrames) {
    TempDir dir;
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("full.wav"), 1, 48000);
    recorder.arm(0);
    // One call larger than the ring: free space is judged from the read index at the call's start.
    const uint32_t frames = static_cast<uint32_t>(FileRecorder::kRingSamples) + 100;
    std::vector<float> ramp(frames);
    for (uint32_t i = 0; i < frames; ++i) ramp[i] = static_cast<float>(i);
    const float* in[1] = {ramp.data()};
    recorder.capture(in, 1, frames, 0);
    EXPECT_EQ(recorder.droppedFrames.load(), 100u);
    recorder.stop();
    recorder.close();
    const AudioClip clip = readWavFile(dir.file("full.wav"), kPreloadLimitBytes);
    ASSERT_EQ(clip.frameCount(), FileRecorder::kRingSamples);
    EXPECT_TRUE(std::equal(clip.samples.begin(), clip.samples.end(), ramp.begin()));
}

TEST(FileRecorder, FramesStraddlingRingEndStayInOrder) {
    TempDir dir;
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("three.wav"), 3, 96000);
    recorder.arm(0);
    const uint64_t frames = FileRecorder::kRingSamples; // three times around the ring, 1048576 % 3 != 0
    feedRamp(recorder, 3, 0, frames, 4096, 0);
    recorder.stop();
    recorder.close();
    EXPECT_EQ(recorder.droppedFrames.load(), 0u);
    const AudioClip clip = readWavFile(dir.file("three.wav"), kPreloadLimitBytes);
    EXPECT_EQ(clip.frameCount(), frames);
    EXPECT_TRUE(isRamp(clip, 0));
}

// While a take runs, the header counts the whole frames on disk up to a
// quarter second behind, so a killed host leaves a readable file.
TEST(FileRecorder, HeaderFollowsTheDataWhileRecording) {
    TempDir dir;
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("live.wav"), 3, 8000); // refreshed every 2000 frames
    recorder.arm(0);
    feedRamp(recorder, 3, 0, 9000, 250, 0);
    for (int k = 0; k < 2000 && recorder.framesWritten.load() < 9000; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<uint8_t> bytes = readBytes(dir.native("live.wav"));
    const uint32_t counted = le32At(bytes, kTakeHeaderBytes - 4);
    EXPECT_EQ(le32At(bytes, 4), counted + kTakeHeaderBytes - 8);
    EXPECT_EQ(counted % 12, 0u);
    EXPECT_GT(counted, 12u * (9000 - 2000));
    EXPECT_LE(counted, bytes.size() - kTakeHeaderBytes);
    recorder.close();
    expectConsistentFile(dir.native("live.wav"), 3, 8000);
}

// Reads the files of a take one after the other as one clip.
AudioClip joinedTake(const TempDir& dir, const std::vector<std::string>& names, uint32_t channels) {
    AudioClip all;
    all.channels = channels;
    all.sampleRate = 48000;
    for (const std::string& name : names) {
        expectConsistentFile(dir.native(name), channels, 48000);
        const AudioClip part = readWavFile(dir.file(name), kPreloadLimitBytes);
        all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
    }
    return all;
}

// A take that reaches the size limit goes on in the next free take name,
// frame for frame; a tail that began in one file ends in a later one.
TEST(FileRecorder, SizeLimitContinuesTakeInNextFreeName) {
    TempDir dir;
    writeBytes(dir.native("limit-take1.wav"), {1, 2, 3});
    FileRecorder recorder;
    recorder.dataByteLimit = 4000; // 333 frames of 3 channels
    recorder.prepareDestination(dir.file("limit.wav"), 3, 48000);
    recorder.arm(0);
    feedRamp(recorder, 3, 0, 900, 100, 0);
    recorder.requestStop(900, 10.0, 0.01, -80.0); // loud input: the tail ends after 480 frames
    feedRamp(recorder, 3, 900, 1100, 100, 900);
    recorder.close();
    EXPECT_FALSE(recorder.failed.load());
    EXPECT_EQ(recorder.framesWritten.load(), 1380u);
    EXPECT_EQ(recorder.filesInTake.load(), 5u);
    EXPECT_EQ(*recorder.currentFile.load(), dir.file("limit-take5.wav"));
    EXPECT_EQ(recorder.lastFinalizedTake(), dir.file("limit-take5.wav"));
    EXPECT_EQ(readBytes(dir.native("limit-take1.wav")), (std::vector<uint8_t>{1, 2, 3}));
    for (const char* name : {"limit.wav", "limit-take2.wav", "limit-take3.wav", "limit-take4.wav"})
        EXPECT_EQ(readWavFile(dir.file(name), kPreloadLimitBytes).frameCount(), 333u) << name;
    const AudioClip take =
        joinedTake(dir, {"limit.wav", "limit-take2.wav", "limit-take3.wav", "limit-take4.wav", "limit-take5.wav"}, 3);
    EXPECT_EQ(take.frameCount(), 1380u);
    EXPECT_TRUE(isRamp(take, 0));
}

// In a chain, the take after one that went on past a full file takes the
// next free name after all of that take's files.
TEST(FileRecorder, ChainedTakeAfterSplitTakesNextFreeName) {
    TempDir dir;
    FileRecorder recorder;
    recorder.chainTakes = true;
    recorder.dataByteLimit = 4000; // 333 frames of 3 channels
    recorder.prepareDestination(dir.file("split.wav"), 3, 48000);
    const uint32_t serial = recorder.takeSerial.load();
    recorder.arm(0);
    feedRamp(recorder, 3, 0, 500, 100, 0);
    recorder.stop();
    while (recorder.takeSerial.load() == serial || !recorder.ready.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(recorder.lastFinalizedTake(), dir.file("split-take1.wav"));
    EXPECT_EQ(recorder.currentTake(), dir.file("split-take2.wav"));
    EXPECT_EQ(*recorder.currentFile.load(), dir.file("split-take2.wav"));
    EXPECT_EQ(recorder.filesInTake.load(), 1u);
    recorder.close();
    EXPECT_TRUE(isRamp(joinedTake(dir, {"split.wav", "split-take1.wav"}, 3), 0));
    EXPECT_FALSE(std::filesystem::exists(dir.native("split-take2.wav")));
}

// A take that ends exactly at the limit leaves no empty next file.
TEST(FileRecorder, TakeEndingAtLimitMakesNoNextFile) {
    TempDir dir;
    FileRecorder recorder;
    recorder.dataByteLimit = 4000;
    recorder.prepareDestination(dir.file("exact.wav"), 3, 48000);
    recorder.arm(0);
    feedRamp(recorder, 3, 0, 333, 37, 0);
    recorder.close();
    EXPECT_FALSE(recorder.failed.load());
    EXPECT_EQ(recorder.filesInTake.load(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.native("exact-take1.wav")));
    EXPECT_TRUE(isRamp(joinedTake(dir, {"exact.wav"}, 3), 0));
}

#ifndef _WIN32
// The system refuses the next file's name (longer than a file name may be):
// the take ends as on a write error, its full file intact.
TEST(FileRecorder, NextFileThatCannotBeCreatedEndsTakeAsFailed) {
    TempDir dir;
    const std::string name = std::string(247, 'n') + ".wav"; // "-take1" makes it 257 bytes
    FileRecorder recorder;
    recorder.dataByteLimit = 4000;
    recorder.prepareDestination(dir.file(name), 3, 48000);
    recorder.arm(0);
    feedRamp(recorder, 3, 0, 1000, 100, 0);
    // The writer has ended, so whatever the audio thread still offers is not waited for.
    for (int k = 0; k < 2000 && !recorder.finished.load(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(recorder.finished.load());
    EXPECT_TRUE(recorder.failed.load());
    EXPECT_FALSE(recorder.recording.load());
    EXPECT_FALSE(recorder.ready.load());
    recorder.close();
    EXPECT_EQ(recorder.framesWritten.load(), 333u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(recorder.lastFinalizedTake(), dir.file(name));
    const AudioClip take = joinedTake(dir, {name}, 3);
    EXPECT_EQ(take.frameCount(), 333u);
    EXPECT_TRUE(isRamp(take, 0));
}
#endif

#ifndef _WIN32
TEST(FileRecorder, WriteFailureFailsWithFinalizedFile) {
    TempDir dir;
    // A file-size limit that cuts a sample in half.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = kTakeHeaderBytes + 8 * 300 + 6;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("efbig.wav"), 2, 48000);
    recorder.arm(0);
    feedRamp(recorder, 2, 0, 5000, 64, 0);
    recorder.close();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(recorder.failed.load());
    EXPECT_TRUE(recorder.finished.load());
    expectConsistentFile(dir.native("efbig.wav"), 2, 48000);
    const AudioClip clip = readWavFile(dir.file("efbig.wav"), kPreloadLimitBytes);
    EXPECT_EQ(clip.frameCount(), 300u);
    EXPECT_EQ(recorder.framesWritten.load(), 300u);
    EXPECT_TRUE(isRamp(clip, 0));
}

TEST(FileRecorder, WriterThatCannotWriteHeaderFails) {
    TempDir dir;
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FileRecorder recorder;
    const std::string error = prepareError(recorder, dir.file("noheader.wav"), 2, 48000);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, "Cannot create recording file");
    EXPECT_TRUE(recorder.failed.load());
    EXPECT_FALSE(recorder.fileCreated.load());
}
#endif

// A writer can become ready, take a short recording and finalize within one
// poll of prepareDestination; it must return rather than wait for ever.
TEST(FileRecorder, PrepareReturnsWhenWriterFinishesQuickly) {
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        FileRecorder recorder;
        std::thread stopper([&] {
            while (!recorder.ready.load()) std::this_thread::yield();
            recorder.stop();
        });
        auto prepared = std::async(std::launch::async, [&] {
            recorder.prepareDestination(dir.file("quick" + std::to_string(round) + ".wav"), 1, 48000);
        });
        ASSERT_EQ(prepared.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "round " << round;
        prepared.get();
        stopper.join();
        recorder.close();
        EXPECT_FALSE(recorder.failed.load());
        EXPECT_FALSE(std::filesystem::exists(dir.native("quick" + std::to_string(round) + ".wav")));
    }
}

#ifdef __linux__
// Pages of [first, first + bytes) that are not resident.
size_t pagesNotResident(const void* first, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(first) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(first) + bytes + page - 1) / page * page;
    std::vector<unsigned char> resident((to - from) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) return resident.size();
    return static_cast<size_t>(std::count(resident.begin(), resident.end(), 0));
}

long minorFaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}
#endif

// Only a recorder given a destination holds a ring: it comes resident and all
// zero with the first destination and serves every later take.
TEST(FileRecorder, RingComesWithFirstDestinationAndIsKept) {
    TempDir dir;
    FileRecorder recorder;
    std::vector<float> loud(64, 0.5f);
    const float* in[1] = {loud.data()};
    recorder.arm(0);
    recorder.capture(in, 1, 64, 0);
    EXPECT_EQ(prepareError(recorder, dir.file("bad.wav"), 0, 48000), "Invalid recording format");
    EXPECT_EQ(recorder.ring, nullptr);
    EXPECT_EQ(recorder.writeIndex.load(), 0u);

    recorder.prepareDestination(dir.file("one.wav"), 1, 48000);
    ASSERT_NE(recorder.ring, nullptr);
    const float* ring = recorder.ring.get();
#ifdef __linux__
    EXPECT_EQ(pagesNotResident(ring, FileRecorder::kRingSamples * sizeof(float)), 0u);
#endif
    EXPECT_TRUE(std::all_of(ring, ring + FileRecorder::kRingSamples, [](float x) { return x == 0.0f; }));
    recorder.arm(0);
    recorder.capture(in, 1, 64, 0);
    recorder.stop();
    recorder.close();
    EXPECT_EQ(recorder.framesWritten.load(), 64u);

    recorder.prepareDestination(dir.file("two.wav"), 2, 48000);
    EXPECT_EQ(recorder.ring.get(), ring);
    recorder.arm(0);
    recorder.capture(in, 1, 64, 0);
    recorder.close();
    const AudioClip second = readWavFile(dir.file("two.wav"), kPreloadLimitBytes);
    ASSERT_EQ(second.samples.size(), 128u);
    EXPECT_EQ(second.samples[0], 0.5f);
    EXPECT_EQ(second.samples[1], 0.0f);
}

// Every file of a take says where on the host's timeline its first frame
// lies: the project time the audio thread saw with that frame, carried on
// frame for frame into a later file while the timeline ran on unbroken;
// 0, with the untimed flag for the status line, when there was none to be had.
TEST(FileRecorder, TakeFilesCarryTheProjectPositionOfTheirFirstFrame) {
    constexpr int64_t kNone = FileRecorder::kNoProjectTime;
    struct Case {
        const char* name;
        int64_t firstBlockTime; // the project time of the first block's first frame
        int64_t laterBlockTime; // of the blocks after the first, relative to where it should be
        uint64_t first;         // bext time references: first file
        uint64_t second;        // second file
        bool untimed;
    };
    const Case cases[] = {
        {"a timeline from bar 17", 1536000, 0, 1536000 + 50, 1536000 + 50 + 333, false},
        {"no project time", kNone, 0, 0, 0, true},
        {"a negative project time", -1000, 0, 0, 0, true},
        {"a timeline that jumps back", 1536000, -48000, 1536000 + 50, 0, true},
        {"no project time after the start (the transport stopped)", 1536000, kNone, 1536000 + 50, 1536000 + 50 + 333,
         false},
    };
    TempDir dir;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "t" + std::to_string(run++);
        FileRecorder recorder;
        recorder.dataByteLimit = 4000; // 333 frames of 3 channels
        recorder.prepareDestination(dir.file(name + ".wav"), 3, 48000);
        recorder.arm(1050); // frame 50 of the first block
        std::vector<std::vector<float>> buffers(3, std::vector<float>(100, 0.5f));
        const float* in[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
        for (uint64_t block = 0; block < 6; ++block) {
            int64_t time = c.firstBlockTime;
            if (block != 0 && c.firstBlockTime != kNone)
                time = c.laterBlockTime == kNone ? kNone : c.firstBlockTime + static_cast<int64_t>(block * 100) + c.laterBlockTime;
            recorder.capture(in, 3, 100, 1000 + block * 100, true, time);
        }
        recorder.close();
        EXPECT_EQ(recorder.filesInTake.load(), 2u);
        EXPECT_EQ(recorder.untimed.load(), c.untimed);
        const std::optional<BroadcastInfo> first = readBroadcastInfo(dir.file(name + ".wav"));
        const std::optional<BroadcastInfo> second = readBroadcastInfo(dir.file(name + "-take1.wav"));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->timeReference, c.first);
        EXPECT_EQ(second->timeReference, c.second);
        EXPECT_EQ(first->description, "Take " + name + ".wav, part 1");
        EXPECT_EQ(second->description, "Take " + name + ".wav, part 2");
        for (const BroadcastInfo* info : {&*first, &*second}) {
            EXPECT_EQ(info->version, 1u);
            EXPECT_EQ(info->originator, "KORVALEST RECORDER");
            EXPECT_EQ(info->originatorReference, first->originatorReference); // one take
            EXPECT_EQ(info->originationDate.size(), 10u);
            EXPECT_EQ(info->originationTime.size(), 8u);
            EXPECT_EQ(info->originationDate, first->originationDate);
        }
        EXPECT_EQ(first->originatorReference.size(), 25u);
        expectConsistentFile(dir.native(name + ".wav"), 3, 48000);
        expectConsistentFile(dir.native(name + "-take1.wav"), 3, 48000);
    }
}

// Each take of a chain has its own reference, and a take that needs no
// second file is named without a part.
TEST(FileRecorder, EveryTakeHasItsOwnOriginatorReference) {
    TempDir dir;
    FileRecorder recorder;
    recorder.chainTakes = true;
    recorder.prepareDestination(dir.file("chain.wav"), 2, 48000);
    for (int take = 0; take < 3; ++take) {
        const uint32_t serial = recorder.takeSerial.load();
        recorder.arm(0);
        feedRamp(recorder, 2, 0, 100, 50, 0);
        recorder.stop();
        while (recorder.takeSerial.load() == serial || !recorder.ready.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    recorder.close();
    std::set<std::string> references;
    for (const char* name : {"chain.wav", "chain-take1.wav", "chain-take2.wav"}) {
        const std::optional<BroadcastInfo> info = readBroadcastInfo(dir.file(name));
        ASSERT_TRUE(info) << name;
        EXPECT_EQ(info->description, std::string("Take ") + name);
        references.insert(info->originatorReference);
    }
    EXPECT_EQ(references.size(), 3u);
}

// The next file of a take is made before the size limit is reached: a file
// system that takes 1.2 s to create it loses no frame of a realtime take
// whose ring holds 0.68 s (32 channels at 48 kHz).
TEST(FileRecorder, SlowNextFileCreationDropsNothingInRealtime) {
    TempDir dir;
    constexpr uint32_t kChannels = 32;
    FileRecorder recorder;
    recorder.nextFileDelayMs = 1200;
    recorder.dataByteLimit = uint64_t{72000} * kChannels * 4; // 1.5 seconds
    recorder.prepareDestination(dir.file("slow.wav"), kChannels, 48000);
    recorder.arm(0);
    std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(480));
    std::vector<const float*> in;
    for (auto& b : buffers) in.push_back(b.data());
    const auto began = std::chrono::steady_clock::now();
    constexpr uint64_t kFrames = 48000 * 5 / 2; // 2.5 seconds, paced as a realtime host does
    for (uint64_t done = 0; done < kFrames; done += 480) {
        for (uint32_t c = 0; c < kChannels; ++c)
            for (uint32_t i = 0; i < 480; ++i) buffers[c][i] = static_cast<float>(done + i) + 0.01f * c;
        recorder.capture(in.data(), kChannels, 480, done);
        std::this_thread::sleep_until(began + std::chrono::microseconds((done + 480) * 1000000 / 48000));
    }
    recorder.close();
    EXPECT_FALSE(recorder.failed.load());
    EXPECT_EQ(recorder.droppedFrames.load(), 0u);
    EXPECT_EQ(recorder.filesInTake.load(), 2u);
    const AudioClip take = joinedTake(dir, {"slow.wav", "slow-take1.wav"}, kChannels);
    EXPECT_EQ(take.frameCount(), kFrames);
    EXPECT_TRUE(isRamp(take, 0));
}

// A take that ends before its file is full leaves no next file made ahead.
TEST(FileRecorder, ANextFileMadeAheadGoesWhenTheTakeEndsEarly) {
    TempDir dir;
    FileRecorder recorder;
    recorder.dataByteLimit = 4000;
    recorder.nextFileDelayMs = 100;
    recorder.prepareDestination(dir.file("short.wav"), 3, 48000);
    recorder.arm(0);
    feedRamp(recorder, 3, 0, 200, 50, 0);
    recorder.close();
    EXPECT_EQ(recorder.filesInTake.load(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_TRUE(isRamp(joinedTake(dir, {"short.wav"}, 3), 0));
}

// Ending the chain during a take (a restore naming no destination): the take
// is finalized whole and no next take is prepared.
TEST(FileRecorder, EndingTheChainLetsTheTakeFinishAndPreparesNothing) {
    TempDir dir;
    FileRecorder recorder;
    recorder.chainTakes = true;
    recorder.prepareDestination(dir.file("last.wav"), 2, 48000);
    EXPECT_FALSE(recorder.endChainAfterTake()) << "no take records yet";
    recorder.arm(0);
    feedRamp(recorder, 2, 0, 300, 100, 0);
    EXPECT_TRUE(recorder.endChainAfterTake());
    feedRamp(recorder, 2, 300, 300, 100, 300);
    recorder.stop();
    for (int k = 0; k < 2000 && !recorder.finished.load(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(recorder.finished.load());
    EXPECT_FALSE(recorder.failed.load());
    EXPECT_EQ(recorder.lastFinalizedTake(), dir.file("last.wav"));
    recorder.close();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_TRUE(isRamp(joinedTake(dir, {"last.wav"}, 2), 0));
}

#if defined(__linux__) && !defined(KORVALEST_TSAN)
// The audio thread's first pass over a fresh ring takes no page fault: every
// ring element is written once, by captures right after preparation. (The
// thread sanitizer faults in its own shadow pages, so it is left out.)
TEST(FileRecorder, FirstPassOverFreshRingTakesNoPageFault) {
    TempDir dir;
    std::vector<float> block(512, 0.25f);
    const float* in[1] = {block.data()};
    {
        // The capture code's own pages come in here.
        FileRecorder warm;
        warm.prepareDestination(dir.file("warm.wav"), 1, 48000);
        warm.arm(0);
        warm.capture(in, 1, 512, 0);
    }
    FileRecorder recorder;
    recorder.prepareDestination(dir.file("take.wav"), 1, 48000);
    recorder.arm(0);
    const long before = minorFaultsOfThisThread();
    for (uint64_t done = 0; done < FileRecorder::kRingSamples; done += 512) recorder.capture(in, 1, 512, done);
    const long faults = minorFaultsOfThisThread() - before;
    EXPECT_EQ(recorder.writeIndex.load(), FileRecorder::kRingSamples);
    EXPECT_EQ(recorder.droppedFrames.load(), 0u);
    EXPECT_EQ(faults, 0);
    recorder.close();
}
#endif

} // namespace
} // namespace korvalest::plugins
