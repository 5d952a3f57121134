// The take road in the orders real hosts call in, through the modules' ABI:
// state restored into instances that are already active and processing (three
// times, as a project load does), a preset restored while a take runs, the
// transport restarted again and again without deactivation, and transport
// starts in a pre-roll, whose project time begins below 0, with the host's
// continuous time running or held still. Every take is checked frame by frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "audiofile/take_header.h"
#include "road_support.h"

namespace korvalest::plugins::test {
namespace {

constexpr uint32_t kClipFrames = 3000;
constexpr uint64_t kTailFrames = 479; // 0.01 s of silence at 48 kHz ends on its 480th frame

struct HostOrder : ::testing::Test {
    TakeSettings settings()
    {
        clip = clipSamples(kClipFrames);
        writeClip(dir.native("clip.wav"), clip, 48000);
        TakeSettings s;
        s.playerBundle = bundle("KorvalestPlayer");
        s.recorderBundle = bundle("KorvalestRecorder");
        s.clipPath = utf8(dir.native("clip.wav"));
        s.destination = utf8(dir.native("take.wav"));
        s.blockSize = kBlock;
        s.tailSilenceSeconds = 0.01;
        return s;
    }

    static size_t stopCount(const TakeRig& rig)
    {
        return static_cast<size_t>(std::count_if(rig.syncMessages().begin(), rig.syncMessages().end(),
                                                 [](const SyncRecord& m) { return m.command == kStop; }));
    }

    // One roll: the transport runs until the clip has ended, then stops long
    // enough for the tail to end. Returns the host position where it stopped.
    static uint64_t roll(TakeRig& rig)
    {
        const size_t stops = stopCount(rig);
        for (int k = 0; k < 100 && stopCount(rig) == stops; ++k)
            rig.processBlock(true);
        const uint64_t stoppedAt = rig.position();
        for (int k = 0; k < 3; ++k)
            rig.processBlock(false);
        return stoppedAt;
    }

    // The RECORDER's writer prepares the next take on its own; the saved
    // state names it once it exists. No host call is needed between rolls.
    static void waitForNextTake(TakeRig& rig, const std::string& previous)
    {
        for (int k = 0; k < 5000 && rig.savedRecorderPath() == previous; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(rig.savedRecorderPath(), previous) << "no next take was prepared";
    }

    // The clip from the take's first frame, then silence to its end.
    void expectClipThenSilence(const std::string& path, uint64_t frames)
    {
        SCOPED_TRACE(path);
        const AudioClip take = readTake(path);
        ASSERT_EQ(take.channels, 2u);
        ASSERT_EQ(take.frameCount(), frames);
        EXPECT_TRUE(std::equal(clip.begin(), clip.end(), take.samples.begin()));
        EXPECT_TRUE(std::all_of(take.samples.begin() + static_cast<std::ptrdiff_t>(clip.size()), take.samples.end(),
                                [](float x) { return x == 0.0f; }));
    }

    static uint64_t timeReference(const std::string& take)
    {
        const std::optional<BroadcastInfo> info = readBroadcastInfo(fs::path(std::u8string(take.begin(), take.end())).wstring());
        EXPECT_TRUE(info.has_value()) << take << " has no bext chunk";
        if (info) {
            EXPECT_EQ(info->originator, "KORVALEST RECORDER");
        }
        return info ? info->timeReference : ~uint64_t{0};
    }

    size_t filesInDir() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}));
    }

    testing::TempDir dir;
    std::vector<float> clip;
};

TEST_F(HostOrder, StateRestoredWhileProcessingRecordsANewTakeAtEveryRoll)
{
    for (bool recorderFollowsTransport : {false, true}) {
        SCOPED_TRACE(recorderFollowsTransport ? "RECORDER follows the transport" : "RECORDER follows the PLAYER");
        TakeSettings s = settings();
        s.restoreWhileProcessing = true;
        s.recorderFollowsTransport = recorderFollowsTransport;
        s.routeSyncMessages = !recorderFollowsTransport;
        s.destination = utf8(dir.native(recorderFollowsTransport ? "follow.wav" : "sync.wav"));
        const size_t filesBefore = filesInDir();
        TakeRig rig(s);
        // Three restores prepared one take file, the one the state names.
        EXPECT_EQ(filesInDir(), filesBefore + 1);
        EXPECT_EQ(rig.savedRecorderPath(), s.destination);

        rig.processBlock(false);
        std::vector<uint64_t> lengths;
        std::vector<int64_t> projectStarts;
        std::vector<uint8_t> firstTakeBytes;
        for (int r = 0; r < 3; ++r) {
            const uint64_t start = rig.position();
            projectStarts.push_back(rig.projectTime);
            const std::string before = rig.savedRecorderPath();
            const uint64_t stoppedAt = roll(rig);
            // The take ends with the clip's stop message, or with the transport's stop.
            lengths.push_back((recorderFollowsTransport ? stoppedAt - start : kClipFrames) + kTailFrames);
            waitForNextTake(rig, before);
            if (r == 0)
                firstTakeBytes = testing::readBytes(fs::path(std::u8string(before.begin(), before.end())));
        }
        rig.finish();

        const std::vector<std::string> takes = rig.recordedTakes();
        ASSERT_EQ(takes.size(), 3u);
        const std::string stem = recorderFollowsTransport ? "follow" : "sync";
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(fs::path(takes[r]).filename(), r == 0 ? stem + ".wav" : stem + "-take" + std::to_string(r) + ".wav");
            expectClipThenSilence(takes[r], lengths[r]);
            EXPECT_EQ(timeReference(takes[r]), static_cast<uint64_t>(projectStarts[r]));
        }
        // No take changed an earlier one, and the next take prepared last left no file.
        EXPECT_EQ(testing::readBytes(fs::path(std::u8string(takes[0].begin(), takes[0].end()))), firstTakeBytes);
        EXPECT_EQ(filesInDir(), filesBefore + 3);
    }
}

TEST_F(HostOrder, APresetRestoredDuringATakeTakesEffectAtTheNextTake)
{
    TakeRig rig(settings());
    rig.processBlock(false);
    for (int k = 0; k < 2; ++k)
        rig.processBlock(true);

    // Mid-take: the RECORDER gets another destination, the PLAYER the state it
    // has (the same clip, which is not read again and keeps playing).
    nlohmann::json recorderDoc = nlohmann::json::parse(testhost::saveState(*rig.recorder->component));
    const std::string other = utf8(dir.native("other.wav"));
    recorderDoc["path"] = other;
    ASSERT_EQ(rig.restore(*rig.recorder, recorderDoc.dump()), kResultOk);
    ASSERT_EQ(rig.restore(*rig.player, testhost::saveState(*rig.player->component)), kResultOk);
    EXPECT_FALSE(fs::exists(dir.native("other.wav"))) << "the running take was not cut";

    const size_t stops = stopCount(rig);
    while (stopCount(rig) == stops)
        rig.processBlock(true);
    for (int k = 0; k < 3; ++k)
        rig.processBlock(false);
    // The restored destination was named from the restore on; its file comes
    // when the running take has been finalized.
    EXPECT_EQ(rig.savedRecorderPath(), other);
    for (int k = 0; k < 5000 && !fs::exists(dir.native("other.wav")); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(dir.native("other.wav"))) << "the next take was not prepared";
    // The writer makes the take ready right after writing its header.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    roll(rig);
    rig.finish();

    const std::vector<std::string> takes = rig.recordedTakes();
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(fs::path(takes[0]).filename(), "take.wav");
    EXPECT_EQ(takes[1], other);
    for (const std::string& take : takes)
        expectClipThenSilence(take, kClipFrames + kTailFrames);
}

// A host re-applying each instance's own saved state between any two blocks
// (here on a roll's first block, after the clip's end while the transport
// still runs, and on the transport's stop) changes nothing: every start and
// stop message is sent, the take holds the clip and its tail.
TEST_F(HostOrder, RestoringItsOwnStateBetweenBlocksChangesNothing)
{
    for (bool recorderFollowsTransport : {false, true}) {
        SCOPED_TRACE(recorderFollowsTransport ? "RECORDER follows the transport" : "RECORDER follows the PLAYER");
        TakeSettings s = settings();
        s.recorderFollowsTransport = recorderFollowsTransport;
        s.routeSyncMessages = !recorderFollowsTransport;
        s.destination = utf8(dir.native(recorderFollowsTransport ? "own-follow.wav" : "own-sync.wav"));
        TakeRig rig(s);
        auto restoreOwn = [&rig] {
            for (testhost::PluginInstance* i : {rig.player.get(), rig.recorder.get()})
                ASSERT_EQ(rig.restore(*i, testhost::saveState(*i->component)), kResultOk);
        };
        rig.processBlock(false);
        restoreOwn();
        const uint64_t start = rig.position();
        for (int k = 0; k < 20 && stopCount(rig) == 0; ++k)
            rig.processBlock(true);
        for (int k = 0; k < 2; ++k) {
            restoreOwn();
            rig.processBlock(true);
        }
        restoreOwn();
        const uint64_t stoppedAt = rig.position();
        for (int k = 0; k < 3; ++k)
            rig.processBlock(false);
        rig.finish();

        const std::vector<SyncRecord>& sent = rig.syncMessages();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].command, kStart);
        EXPECT_EQ(sent[0].position, start);
        EXPECT_EQ(sent[1].command, kStop);
        EXPECT_EQ(sent[1].position, start + kClipFrames);
        EXPECT_EQ(sent[2].command, kStop);
        EXPECT_EQ(sent[2].position, stoppedAt);
        const std::vector<std::string> takes = rig.recordedTakes();
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(takes[0], s.destination);
        expectClipThenSilence(takes[0], (recorderFollowsTransport ? stoppedAt - start : kClipFrames) + kTailFrames);
    }
}

// A preset naming another clip while the PLAYER plays: the playing clip plays
// on to its end, the restored one sounds from the next start.
TEST_F(HostOrder, ARestoredClipTakesEffectAtTheNextStart)
{
    TakeRig rig(settings());
    std::vector<float> other = clipSamples(1000);
    for (float& x : other)
        x = -x;
    writeClip(dir.native("other.wav"), other, 48000);
    rig.processBlock(false);
    const uint64_t start = rig.position();
    const std::string firstTake = rig.savedRecorderPath();
    for (int k = 0; k < 2; ++k)
        rig.processBlock(true);
    nlohmann::json doc = nlohmann::json::parse(testhost::saveState(*rig.player->component));
    doc["path"] = utf8(dir.native("other.wav"));
    ASSERT_EQ(rig.restore(*rig.player, doc.dump()), kResultOk);
    roll(rig);
    waitForNextTake(rig, firstTake);
    const uint64_t secondStart = rig.position();
    roll(rig);
    rig.finish();

    const std::vector<SyncRecord>& sent = rig.syncMessages();
    // Each roll: start, the clip's end, the transport's stop.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].position, start);
    EXPECT_EQ(sent[1].position, start + kClipFrames);
    EXPECT_EQ(sent[3].command, kStart);
    EXPECT_EQ(sent[3].position, secondStart);
    EXPECT_EQ(sent[4].position, secondStart + 1000);
    const std::vector<std::string> takes = rig.recordedTakes();
    ASSERT_EQ(takes.size(), 2u);
    expectClipThenSilence(takes[0], kClipFrames + kTailFrames);
    clip = other;
    expectClipThenSilence(takes[1], 1000 + kTailFrames);
}

TEST_F(HostOrder, APreRollStartsTheClipAndTheTakeWhereProjectTimeReachesZero)
{
    struct Case {
        int64_t projectStart; // project time of the transport's first block
        const char* name;
    };
    const Case cases[] = {
        {-1776, "0 inside a block"},         // blocks at -1776, -1264, -752, -240: 0 at offset 240
        {-1024, "0 on a block's first frame"},
        {0, "no pre-roll"},
    };
    int run = 0;
    for (const Case& c : cases)
        for (bool recorderFollowsTransport : {false, true})
            for (bool frozen : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (recorderFollowsTransport ? ", RECORDER follows the transport" : "")
                             + (frozen ? ", continuous time held still" : ""));
                TakeSettings s = settings();
                s.destination = utf8(dir.native("take" + std::to_string(run++) + ".wav"));
                s.recorderFollowsTransport = recorderFollowsTransport;
                s.routeSyncMessages = !recorderFollowsTransport;
                TakeRig rig(s);
                rig.frozenContinuousTime = frozen;
                rig.processBlock(false);
                rig.projectTime = c.projectStart;
                const uint64_t zero = rig.position() + static_cast<uint64_t>(-c.projectStart);

                // The PLAYER is silent up to the frame of project time 0 and
                // sounds the clip's first frame there.
                bool sawZero = false;
                while (rig.syncMessages().empty()) {
                    const uint64_t blockStart = rig.position();
                    rig.processBlock(true);
                    const auto out = rig.lastPlayerOutput();
                    for (int32 i = 0; i < kBlock; ++i) {
                        const uint64_t p = blockStart + static_cast<uint64_t>(i);
                        if (p < zero)
                            ASSERT_EQ(out[0][i], 0.0f) << "frame " << p;
                        else if (p == zero) {
                            EXPECT_EQ(out[0][i], clip[0]);
                            EXPECT_EQ(out[1][i], clip[1]);
                            sawZero = true;
                        }
                    }
                }
                EXPECT_TRUE(sawZero);
                ASSERT_EQ(rig.syncMessages()[0].command, kStart);
                EXPECT_EQ(rig.syncMessages()[0].position, zero);
                const uint64_t stoppedAt = roll(rig);
                rig.finish();
                EXPECT_EQ(rig.syncMessages()[1].position, zero + kClipFrames);
                const std::vector<std::string> takes = rig.recordedTakes();
                ASSERT_EQ(takes.size(), 1u);
                expectClipThenSilence(takes[0],
                                      (recorderFollowsTransport ? stoppedAt - zero : kClipFrames) + kTailFrames);
                // Its first frame is where project time reached 0.
                EXPECT_EQ(timeReference(takes[0]), 0u);
            }
}

// A take started from any point of the host's timeline says where: its bext
// time reference is the project position of its first frame, whichever of
// the transport and the PLAYER's messages starts the RECORDER. sox reads the
// file as plain float WAV.
TEST_F(HostOrder, ATakeIsStampedWithTheProjectPositionOfItsFirstFrame)
{
    int run = 0;
    for (const int64_t position : {int64_t{0}, int64_t{1536000}, int64_t{5000000123}})
        for (bool recorderFollowsTransport : {false, true}) {
            SCOPED_TRACE("roll from " + std::to_string(position)
                         + (recorderFollowsTransport ? ", RECORDER follows the transport" : ""));
            TakeSettings s = settings();
            s.destination = utf8(dir.native("at" + std::to_string(run++) + ".wav"));
            s.recorderFollowsTransport = recorderFollowsTransport;
            s.routeSyncMessages = !recorderFollowsTransport;
            TakeRig rig(s);
            rig.processBlock(false);
            rig.projectTime = position;
            const uint64_t start = rig.position();
            const uint64_t stoppedAt = roll(rig);
            rig.finish();
            const std::vector<std::string> takes = rig.recordedTakes();
            ASSERT_EQ(takes.size(), 1u);
            expectClipThenSilence(takes[0], (recorderFollowsTransport ? stoppedAt - start : kClipFrames) + kTailFrames);
            EXPECT_EQ(timeReference(takes[0]), static_cast<uint64_t>(position));
        }
}

// A RECORDER restored with no destination while a take records: the take
// ends as it would have, and no next take is prepared.
TEST_F(HostOrder, ARecorderRestoredWithoutADestinationFinishesItsTakeAndPreparesNothing)
{
    TakeRig rig(settings());
    rig.processBlock(false);
    for (int k = 0; k < 2; ++k)
        rig.processBlock(true);
    nlohmann::json doc = nlohmann::json::parse(testhost::saveState(*rig.recorder->component));
    doc["path"] = "";
    ASSERT_EQ(rig.restore(*rig.recorder, doc.dump()), kResultOk);
    EXPECT_EQ(rig.savedRecorderPath(), "");
    roll(rig);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a writer would have prepared the next take by now
    EXPECT_EQ(rig.savedRecorderPath(), "");
    EXPECT_EQ(filesInDir(), 2u) << "the clip and the take, no prepared next take";
    rig.finish();
    expectClipThenSilence(utf8(dir.native("take.wav")), kClipFrames + kTailFrames);
    EXPECT_EQ(filesInDir(), 2u);
}

} // namespace
} // namespace korvalest::plugins::test
