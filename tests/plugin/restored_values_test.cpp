// The hand-over of restored parameter values to the audio thread: a block
// takes a restore whole or not at all, however the two threads meet.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "restored_values.h"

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

} // namespace
} // namespace korvalest::plugins::test
