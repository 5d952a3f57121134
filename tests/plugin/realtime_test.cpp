// The audio thread never allocates: every allocation function is counted on
// the calling thread while process runs, for every kind, both sample sizes,
// with changes, sync messages, sub-block cuts and ramps. Also: host calls
// that do allocate survive a failed allocation without letting it escape.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <string>

#ifdef __linux__
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "../audiofile/temp_dir.h"
#include "../audiofile/wav_builder.h"
#include "allocation_hooks.h"
#include "bus_layout.h"
#include "event_list.h"
#include "parameter_changes.h"
#include "plugin_fixture.h"
#include "process_buffers.h"
#include "sync_message.h"
#include "take_rig.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;

TEST(Realtime, CounterSeesAllocations)
{
    counting = true;
    allocations = 0;
    newAndDelete();
    const long afterNew = allocations;
#ifdef KORVALEST_COUNTS_MALLOC
    mallocAndFree();
#endif
    const long afterMalloc = allocations - afterNew;
    counting = false;
    EXPECT_GE(afterNew, 2);
#ifdef KORVALEST_COUNTS_MALLOC
    EXPECT_EQ(afterMalloc, 2);
#else
    EXPECT_EQ(afterMalloc, 0);
#endif
}

TEST(Realtime, ProcessNeverAllocatesOrFrees)
{
    const ModuleKind kinds[] = {ModuleKind::Input,  ModuleKind::Output,   ModuleKind::Summing,
                                ModuleKind::Breakout, ModuleKind::Player, ModuleKind::Recorder,
                                ModuleKind::FaderBank, ModuleKind::Distributor};
    for (ModuleKind kind : kinds)
        for (int32 sampleSize : {sv::kSample32, sv::kSample64})
            for (bool inPlace : {false, true}) {
            PluginUnderTest p(kind);
            p.start(44100.0, 1024, sampleSize);
            // The engines at work: a PLAYER with a clip to play (at another
            // rate), a RECORDER with a destination to record into.
            testing::TempDir dir;
            if (kind == ModuleKind::Player) {
                // Loaded from a file its state names, so that restoring that
                // state below keeps the clip without reading the file again.
                testing::Bytes samples;
                for (int i = 0; i < 2 * 20000; ++i)
                    testing::put32(samples, 0x3F000000u); // 0.5f
                testing::writeBytes(dir.native("clip.wav"), testing::simpleWav(3, 2, 48000, 32, samples));
                const std::wstring clipPath = dir.file("clip.wav");
                p->player.load(clipPath);
                p->filePath = clipPath;
                p->loadedClipPath = clipPath;
                p->loadedClipStamp = fileStamp(clipPath);
            }
            if (kind == ModuleKind::Recorder) {
                p->filePath = dir.file("take.wav");
                ASSERT_EQ(p->setActive(true), kResultOk);
            }
            std::vector<int32> ins(static_cast<size_t>(p->getBusCount(sv::kAudio, sv::kInput)), 2);
            std::vector<int32> outs(static_cast<size_t>(p->getBusCount(sv::kAudio, sv::kOutput)),
                                    kind == ModuleKind::Breakout ? 1 : 2);
            if (kind == ModuleKind::Breakout)
                ins[0] = 64;
            testhost::ProcessBuffers buffers(sampleSize, 1024, ins, outs);
            // In place, the shared input channels are copied aside first.
            if (inPlace)
                for (int32 b = 0; b < std::min<int32>(buffers.data.numInputs, buffers.data.numOutputs); ++b)
                    buffers.makeInPlace(b);
            buffers.fillInputs(0.25);
            buffers.setContinuousTime(1000);
            buffers.context.state |= sv::ProcessContext::kPlaying;
            buffers.context.projectTimeSamples = -500; // a pre-roll: the transport starts at frame 500
            testhost::ParameterChanges changes;
            for (uint32 id : {kParamGain, kParamActiveCount, kParamStripGainFirst + 3, kParamStripMuteFirst + 1,
                              kParamPlayRecord, kParamFollowTransport})
                changes.queue(id).point(0, 0.9).point(300, 0.1).point(700, 0.6).point(1024, 0.4);
            testhost::EventList events;
            events.addData(100, kSyncStartMessage.data(), 7);
            events.addData(900, kSyncStopMessage.data(), 7);
            testhost::EventList out;
            buffers.data.inputParameterChanges = &changes;
            buffers.data.inputEvents = &events;
            buffers.data.outputEvents = &out;

            // A state restored while processing is taken by the next block.
            ASSERT_EQ(testhost::restoreState(*p.plugin, testhost::saveState(*p.plugin)), kResultOk);

            allocations = 0;
            counting = true;
            tresult results[4];
            for (tresult& r : results)
                r = p->process(buffers.data);
            buffers.data.numSamples = 0;
            const tresult empty = p->process(buffers.data);
            counting = false;
            for (tresult r : results)
                EXPECT_EQ(r, kResultOk);
            EXPECT_EQ(empty, kResultOk);
            EXPECT_EQ(allocations, 0) << displayName(kind) << " sample size " << sampleSize << " in place "
                                      << inPlace;
            if (kind == ModuleKind::Player) {
                EXPECT_FALSE(out.events.empty()); // it started, rendered and sent its messages
            }
            if (kind == ModuleKind::Recorder) {
                EXPECT_GT(p->recorder.writeIndex.load(), 0u); // it captured into the ring
            }
            // The meters were raised inside the counted blocks.
            const bool busMeters = kind == ModuleKind::Breakout || kind == ModuleKind::FaderBank
                || kind == ModuleKind::Distributor;
            EXPECT_GT(LevelMeters::take(busMeters ? p->meters.buses[0] : p->meters.channels[0]), 0.0f)
                << displayName(kind);
        }
}

TEST(Realtime, HostCallsSurviveFailedAllocations)
{
    for (ModuleKind kind : {ModuleKind::Player, ModuleKind::FaderBank}) {
        // Fail the first, second, ... allocation of initialize until one succeeds.
        for (long n = 0;; ++n) {
            PluginUnderTest p(kind);
            p->terminate();
            failAfter = n;
            const tresult result = p->initialize(testhost::hostContext());
            failAfter = -1;
            if (result == kResultOk)
                break;
            EXPECT_EQ(p->getParameterCount(), 0);
            EXPECT_EQ(p->getBusCount(sv::kAudio, sv::kOutput), 0);
            ASSERT_EQ(p->initialize(testhost::hostContext()), kResultOk) << n;
            ASSERT_LT(n, 10000);
        }

        // A set-up makes its banks before keeping any: whichever allocation
        // fails, the instance keeps its set-up and its banks.
        PluginUnderTest p(kind);
        ASSERT_EQ(p.setup(48000.0, 256), kResultOk);
        const float* render = p->renderChannels[1];
        EXPECT_EQ(render == nullptr, kind != ModuleKind::Player);
        sv::ProcessSetup bigger{sv::kRealtime, sv::kSample64, 4096, 96000.0};
        for (long n = 0;; ++n) {
            failAfter = n;
            const tresult result = p->setupProcessing(bigger);
            failAfter = -1;
            if (result == kResultOk)
                break;
            EXPECT_EQ(result, kResultFalse);
            EXPECT_EQ(p->maxBlockSize, 256);
            EXPECT_EQ(p->sampleRate, 48000.0);
            EXPECT_EQ(p->renderChannels[1], render);
            ASSERT_LT(n, 100);
        }
        EXPECT_EQ(p->maxBlockSize, 4096);

        // The same for the alias guard's bank when the layout changes after set-up.
        std::vector<sv::SpeakerArrangement> ins(static_cast<size_t>(p->getBusCount(sv::kAudio, sv::kInput)),
                                                sv::SpeakerArr::kMono);
        std::vector<sv::SpeakerArrangement> outs(static_cast<size_t>(p->getBusCount(sv::kAudio, sv::kOutput)),
                                                 sv::SpeakerArr::kMono);
        failAfter = 0;
        const tresult arranged = p->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                                       static_cast<int32>(outs.size()));
        failAfter = -1;
        sv::SpeakerArrangement arr = 0;
        p->getBusArrangement(sv::kOutput, 0, arr);
        if (kind == ModuleKind::Player) {
            EXPECT_EQ(arranged, kResultOk); // no input, so no bank to make
            EXPECT_EQ(arr, sv::SpeakerArr::kMono);
        } else {
            EXPECT_EQ(arranged, kResultFalse);
            EXPECT_EQ(arr, sv::SpeakerArr::kStereo);
        }
    }
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// Blocks of every kind, metering included, in a child confined by strict
// seccomp: any system call but read, write and exit kills it. The RECORDER
// records into its ring, with no writer thread in the child to drain it.
TEST(Realtime, ProcessMakesNoSystemCall)
{
    const ModuleKind kinds[] = {ModuleKind::Input,  ModuleKind::Output,   ModuleKind::Summing,
                                ModuleKind::Breakout, ModuleKind::Player, ModuleKind::Recorder,
                                ModuleKind::FaderBank, ModuleKind::Distributor};
    testing::TempDir dir;
    for (ModuleKind kind : kinds) {
        PluginUnderTest p(kind);
        if (kind == ModuleKind::Recorder)
            p->recorder.prepareDestination(dir.file("calls.wav"), 2, 48000);
        p.start(48000.0, 512, sv::kSample32);
        if (kind == ModuleKind::Player) {
            AudioClip clip;
            clip.channels = 2;
            clip.sampleRate = 48000;
            clip.samples.assign(2 * 20000, 0.5f);
            p->player.publishClip(std::move(clip));
        }
        std::vector<int32> ins(static_cast<size_t>(busLayoutOf(kind).audioInputs), 2);
        std::vector<int32> outs(static_cast<size_t>(busLayoutOf(kind).audioOutputs),
                                kind == ModuleKind::Breakout ? 1 : 2);
        testhost::ProcessBuffers buffers(sv::kSample32, 512, ins, outs);
        buffers.fillInputs(0.25);
        if (!ins.empty())
            buffers.setInput(0, 0, 7, std::numeric_limits<double>::quiet_NaN());
        buffers.setContinuousTime(1000);
        buffers.context.state |= sv::ProcessContext::kPlaying; // PLAYER plays, RECORDER records
        testhost::ParameterChanges changes;
        changes.queue(kParamGain).point(0, 0.9).point(300, 0.1);
        changes.queue(kParamStripGainFirst).point(0, 0.9).point(300, 0.1);
        buffers.data.inputParameterChanges = &changes;
        ASSERT_EQ(p->process(buffers.data), kResultOk); // pages touched once before the confinement

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0)
                syscall(SYS_exit, 3);
            long failures = 0;
            for (int block = 0; block < 4; ++block)
                failures += p->process(buffers.data) != kResultOk;
            syscall(SYS_exit, failures == 0 ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << displayName(kind) << (WIFSIGNALED(status) ? ": killed by a system call" : ": failed");
    }
}

long minorFaultsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Set-up makes resident every page the audio thread writes or reads: a fresh
// instance's first block (64-bit, in place, with ramps and sync messages)
// takes no page fault. Another instance runs first, so the code's own pages
// and the host's buffers are in.
TEST(Realtime, FirstBlockAfterSetupTakesNoPageFault)
{
    const ModuleKind kinds[] = {ModuleKind::Input,  ModuleKind::Output,   ModuleKind::Summing,
                                ModuleKind::Breakout, ModuleKind::Player, ModuleKind::Recorder,
                                ModuleKind::FaderBank, ModuleKind::Distributor};
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
        / ("korvalest-faults-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (ModuleKind kind : kinds) {
        std::vector<int32> ins(static_cast<size_t>(busLayoutOf(kind).audioInputs), 2);
        std::vector<int32> outs(static_cast<size_t>(busLayoutOf(kind).audioOutputs),
                                kind == ModuleKind::Breakout ? 1 : 2);
        testhost::ProcessBuffers buffers(sv::kSample64, 512, ins, outs);
        for (int32 b = 0; b < std::min<int32>(buffers.data.numInputs, buffers.data.numOutputs); ++b)
            buffers.makeInPlace(b);
        buffers.setContinuousTime(1000);
        buffers.context.state |= sv::ProcessContext::kPlaying;
        testhost::ParameterChanges changes;
        for (uint32 id : {kParamGain, kParamStripGainFirst + 3, kParamPlayRecord})
            changes.queue(id).point(0, 0.9).point(300, 0.1);
        testhost::EventList events;
        events.addData(100, kSyncStartMessage.data(), 7);
        testhost::EventList out;
        buffers.data.inputParameterChanges = &changes;
        buffers.data.inputEvents = &events;
        buffers.data.outputEvents = &out;

        long faults = -1;
        for (int round = 0; round < 2; ++round) {
            PluginUnderTest p(kind);
            if (kind == ModuleKind::Recorder)
                p->recorder.prepareDestination((folder / ("take" + std::to_string(round) + ".wav")).wstring(), 2,
                                               48000);
            p.start(48000.0, 512, sv::kSample64);
            buffers.fillInputs(0.25);
            const long before = minorFaultsOfThisThread();
            EXPECT_EQ(p->process(buffers.data), kResultOk);
            faults = minorFaultsOfThisThread() - before;
            p->recorder.close();
        }
        EXPECT_EQ(faults, 0) << displayName(kind);
    }
    std::filesystem::remove_all(folder);
}
#endif

} // namespace
} // namespace korvalest::plugins::test
