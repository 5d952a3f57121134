// Activation and deactivation: engines brought to rest, destinations kept or
// replaced by the next take, and never a file overwritten.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../audiofile/temp_dir.h"
#include "audiofile/take_header.h"
#include "audiofile/wav_reader.h"
#include "plugin_fixture.h"
#include "process_buffers.h"

namespace korvalest::plugins::test {
namespace {

using namespace Steinberg;
using testhost::ProcessBuffers;
namespace fs = std::filesystem;

// Writes a marker text so that later reads prove the file was never overwritten.
void touch(const fs::path& file)
{
    std::ofstream(file) << "old take";
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A recorder plug-in already set up and activated, with a scratch folder; tests set filePath and
// then activate again.
struct Recorder {
    Recorder()
    {
        p.setup();
        p.activateAll();
    }
    PluginUnderTest p{ModuleKind::Recorder};
    testing::TempDir dir;
};

TEST(Activation, OnlyARecorderWithAPathPreparesAFile)
{
    testing::TempDir dir;
    // Non-recorders get a path yet start no writer, and the recorder here has no path, so nothing
    // may land in the folder.
    for (ModuleKind kind : {ModuleKind::Input, ModuleKind::Player, ModuleKind::FaderBank, ModuleKind::Recorder}) {
        PluginUnderTest p(kind);
        p.setup();
        if (kind != ModuleKind::Recorder)
            p->filePath = dir.file("a.wav");
        EXPECT_EQ(p->setActive(true), kResultOk);
        EXPECT_FALSE(p->recorder.writerThread.joinable());
        EXPECT_EQ(p->setActive(false), kResultOk);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Activation, PreparesTheDestinationOnceAndKeepsIt)
{
    Recorder r;
    r.p->filePath = r.dir.file("a.wav");
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    EXPECT_TRUE(r.p->recorder.ready.load());
    EXPECT_EQ(r.p->filePath, r.dir.file("a.wav"));
    // A prepared take holds only its header until frames are captured.
    EXPECT_EQ(fs::file_size(r.dir.native("a.wav")), kTakeHeaderBytes);
    // A second activation with a prepared take keeps it: the same path and still one file.
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    EXPECT_EQ(r.p->filePath, r.dir.file("a.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(r.dir.path()), fs::directory_iterator{}), 1);
}

// Records a few frames into the prepared take, so that it is kept.
void recordFrames(UtilityPlugin& p)
{
    const float frames[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float* inputs[2] = {frames, frames};
    // Arms at sample 0, then captures 8 stereo frames, enough for the take to count as non-empty.
    p.recorder.arm(0);
    p.recorder.capture(inputs, 2, 8, 0);
}

TEST(Activation, TakesCountUpBesideTheChosenFile)
{
    Recorder r;
    // a.wav and takes 1 to 3 already exist, so the first free name is a-take4.wav.
    for (const char* name : {"a.wav", "a-take1.wav", "a-take2.wav", "a-take3.wav"})
        touch(r.dir.native(name));
    r.p->filePath = r.dir.file("a.wav");
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    EXPECT_EQ(r.p->filePath, r.dir.file("a-take4.wav"));
    recordFrames(*r.p.plugin);
    // The next activation counts on from the take: a-take4 holds frames now.
    r.p->setActive(false);
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    EXPECT_EQ(r.p->filePath, r.dir.file("a-take5.wav"));
    // An empty take leaves no file, and its name is taken again.
    r.p->setActive(false);
    EXPECT_FALSE(fs::exists(r.dir.native("a-take5.wav")));
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    EXPECT_EQ(r.p->filePath, r.dir.file("a-take5.wav"));
    r.p->setActive(false);
    EXPECT_EQ(contents(r.dir.native("a.wav")), "old take");
    EXPECT_EQ(contents(r.dir.native("a-take3.wav")), "old take");
    // The old files keep their marker text, and take 4 holds the 8 captured frames.
    EXPECT_EQ(readWavFile(r.dir.file("a-take4.wav"), kPreloadLimitBytes).frameCount(), 8u);
}

TEST(Activation, GivesUpAfterTheLastTakeNumber)
{
    Recorder r;
    touch(r.dir.native("a.wav"));
    // Every take number from 1 to 99999 is in use, so no name is left and activation is refused.
    for (int n = 1; n <= 99999; ++n)
        std::ofstream(r.dir.native("a-take" + std::to_string(n) + ".wav"));
    r.p->filePath = r.dir.file("a.wav");
    EXPECT_EQ(r.p->setActive(true), kResultFalse);
    EXPECT_EQ(r.p->filePath, r.dir.file("a.wav"));
    EXPECT_FALSE(r.p->recorder.ready.load());
    EXPECT_EQ(contents(r.dir.native("a.wav")), "old take");
}

TEST(Activation, RefusalsLeaveThePathAsItWas)
{
    Recorder r;
    touch(r.dir.native("file"));
    const std::wstring cases[] = {
        r.dir.file("missing-folder/a.wav"),                     // cannot be created
        r.dir.path().wstring() + L"/" + std::wstring(300, L'x'), // the existence query fails
    };
    // Each refusal must leave filePath exactly as it was set, not switched to a take name.
    for (const std::wstring& path : cases) {
        r.p->filePath = path;
        EXPECT_EQ(r.p->setActive(true), kResultFalse);
        EXPECT_EQ(r.p->filePath, path);
    }
}

TEST(Activation, AFormatChangeReplacesTheEmptyTakeByOneInTheNewFormat)
{
    Recorder r;
    r.p->filePath = r.dir.file("a.wav");
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    // A new sample rate while the take is still empty replaces it under the same name, now at
    // 44100 Hz.
    sv::ProcessSetup setup{sv::kRealtime, sv::kSample32, 512, 44100.0};
    ASSERT_EQ(r.p->setupProcessing(setup), kResultOk);
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    EXPECT_EQ(r.p->filePath, r.dir.file("a.wav"));
    EXPECT_EQ(readWavFile(r.dir.file("a.wav"), kPreloadLimitBytes).sampleRate, 44100u);
    EXPECT_EQ(r.p->recorder.sampleRate.load(), 44100u);

    // With frames now in a.wav, a channel change must not reuse it: the mono take goes to
    // a-take1.wav and a.wav keeps its 8 frames.
    recordFrames(*r.p.plugin);
    sv::SpeakerArrangement mono = sv::SpeakerArr::kMono;
    ASSERT_EQ(r.p->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    EXPECT_EQ(r.p->filePath, r.dir.file("a-take1.wav"));
    EXPECT_EQ(r.p->recorder.channels.load(), 1u);
    EXPECT_EQ(readWavFile(r.dir.file("a.wav"), kPreloadLimitBytes).frameCount(), 8u);
}

TEST(Activation, AChainWhoseTakeEndedHasItsNextTakeReadyAndIsKept)
{
    Recorder r;
    r.p->filePath = r.dir.file("a.wav");
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    recordFrames(*r.p.plugin);
    r.p->recorder.stop(); // the take is over; the writer finalizes it and prepares the next
    // Waits, with no time limit, for the writer thread to finish the take and prepare the next
    // one.
    while (r.p->recorder.takeSerial.load() < 2 || !r.p->recorder.ready.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    EXPECT_EQ(r.p->filePath, r.dir.file("a-take1.wav"));
    EXPECT_TRUE(r.p->recorder.ready.load());
    // Activation adopts the take that is already ready instead of preparing another.
    EXPECT_EQ(r.p->recorder.takeSerial.load(), 2u) << "no further take was prepared";
}

TEST(Activation, DeactivationEndsARecordingWithAMatchingHeaderAndRestsTheEngines)
{
    Recorder r;
    r.p->filePath = r.dir.file("a.wav");
    ASSERT_EQ(r.p->setActive(true), kResultOk);
    r.p->setProcessing(true);
    // Transport following is off, so the play/record parameter alone starts the recording.
    r.p->setParamNormalized(kParamFollowTransport, 0.0);
    r.p->setParamNormalized(kParamPlayRecord, 1.0);
    ProcessBuffers b(sv::kSample32, 512, {2}, {2});
    b.fillInputs(0.25);
    // Three contiguous 512-frame blocks, so the take must hold 1536 frames, ending in the input
    // level of 0.25.
    for (int k = 0; k < 3; ++k) {
        b.setContinuousTime(512 * k);
        ASSERT_EQ(r.p->process(b.data), kResultOk);
    }
    EXPECT_TRUE(r.p->recorder.recording.load());
    // Deactivation must stop processing and recording, join the writer, and reset both the
    // play/record parameter and the transport flag.
    EXPECT_EQ(r.p->setActive(false), kResultOk);
    EXPECT_FALSE(r.p->processing.load());
    EXPECT_FALSE(r.p->recorder.recording.load());
    EXPECT_FALSE(r.p->recorder.writerThread.joinable());
    EXPECT_FALSE(r.p->transportWasRunning);
    EXPECT_EQ(r.p->loadParamValue(kParamPlayRecord), 0.0);
    const AudioClip take = readWavFile(r.dir.file("a.wav"), kPreloadLimitBytes);
    EXPECT_EQ(take.frameCount(), 3u * 512);
    EXPECT_EQ(take.samples.back(), 0.25f);
}

} // namespace
} // namespace korvalest::plugins::test
