// The hand-over of restored parameter values to the audio thread: a block
// takes a restore whole or not at all, however the two threads meet.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin_fixture.h"
#include "process_buffers.h"
#include "restored_values.h"
#include "take_rig.h"

namespace korvalest::plugins::test {
namespace {

TEST(RestoredValues, TheAudioThreadTakesEveryRestoreWholeOrNotAtAll)
{
    RestoredValues handoff;
    ParamValueStore store;
    for (auto& slot : store)
        slot.store(0.0);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> taken{0};
    std::thread audio([&] {
        while (!done.load()) {
            if (!handoff.take(store, kParamPlayRecord))
                continue;
            ++taken;
            const double first = store[0].load();
            for (uint32_t i = 1; i < kParamSlotCount; ++i)
                if (i != kParamPlayRecord && store[i].load() != first)
                    ++torn;
        }
    });
    std::array<double, kParamSlotCount> values{};
    for (int generation = 1; generation <= 3000; ++generation) {
        values.fill(generation / 4096.0);
        handoff.publish(values);
    }
    // The last restore is taken, by a block or when processing ends.
    while (handoff.pending() != nullptr)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(store[0].load(), 3000 / 4096.0);
    EXPECT_EQ(store[kParamPlayRecord].load(), 0.0) << "the skipped slot keeps its value";
    EXPECT_FALSE(handoff.take(store, kParamPlayRecord)) << "nothing is taken twice";
}

// The editor's edit is newer than a restore the audio thread has not taken
// yet: the block that takes the restore keeps the edit, and takes the rest.
TEST(RestoredValues, AnEditorEditWhileARestoreWaitsIsKept)
{
    PluginUnderTest p(ModuleKind::FaderBank);
    p.start();
    testhost::ProcessBuffers buffers(sv::kSample32, 512, {2, 2, 2}, {2, 2, 2});
    ASSERT_EQ(p->process(buffers.data), Steinberg::kResultOk);
    p->storeParamValue(101, normalizedOfDb(-20.0));
    p->storeParamValue(102, normalizedOfDb(6.0));
    const std::string saved = testhost::saveState(*p.plugin);
    p->storeParamValue(101, kUnityGainNormalized);
    p->storeParamValue(102, kUnityGainNormalized);

    ASSERT_EQ(testhost::restoreState(*p.plugin, saved), Steinberg::kResultOk); // waits for the next block
    p->editParameter(101, normalizedOfDb(-3.0));
    EXPECT_EQ(p->getParamNormalized(101), normalizedOfDb(-3.0)) << "the host reads the edit";
    EXPECT_EQ(p->getParamNormalized(102), normalizedOfDb(6.0));
    ASSERT_EQ(p->process(buffers.data), Steinberg::kResultOk);
    EXPECT_EQ(p->loadParamValue(101), normalizedOfDb(-3.0));
    EXPECT_EQ(p->loadParamValue(102), normalizedOfDb(6.0));
    // A drag's every change counts the same way.
    ASSERT_EQ(testhost::restoreState(*p.plugin, saved), Steinberg::kResultOk);
    p->beginGesture(102);
    p->changeInGesture(102, normalizedOfDb(-1.0));
    p->endGesture(102);
    ASSERT_EQ(p->process(buffers.data), Steinberg::kResultOk);
    EXPECT_EQ(p->loadParamValue(101), normalizedOfDb(-20.0));
    EXPECT_EQ(p->loadParamValue(102), normalizedOfDb(-1.0));
}

} // namespace
} // namespace korvalest::plugins::test
