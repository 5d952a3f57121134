/*
 * Hands a restored array of values from a restoring thread to the audio thread through one atomic
 * state with four values. Writers move it from Empty or Published to Writing, fill the array, then
 * release Published. The taker moves it from Published to Taking, copies into the store, then
 * releases Empty. Writers yield while another thread holds Writing or Taking. take never waits: it
 * returns false instead.
 */
#include "restored_values.h"

#include <thread>

namespace korvalest::plugins {

void RestoredValues::publish(const std::array<double, kParamSlotCount>& restored)
{
    for (uint32_t s = state.load();; s = state.load()) {
        // Taking lasts one copy of the values on the audio thread.
        if (s == kEmpty || s == kPublished) {
            // Acquire pairs with the release store that ended the last take or publish, so the
            // array is not overwritten while a reader still uses it.
            if (state.compare_exchange_weak(s, kWriting, std::memory_order_acquire))
                break;
        } else {
            std::this_thread::yield();
        }
    }
    values = restored;
    state.store(kPublished, std::memory_order_release);
}

const std::array<double, kParamSlotCount>* RestoredValues::pending() const
{
    return state.load(std::memory_order_acquire) == kPublished ? &values : nullptr;
}

bool RestoredValues::take(ParamValueStore& store, uint32_t skipSlot)
{
    uint32_t expected = kPublished;
    // The relaxed load skips the read-modify-write when nothing is published. The compare-exchange
    // then rules out a writer that took Writing in between.
    if (state.load(std::memory_order_relaxed) != kPublished
        || !state.compare_exchange_strong(expected, kTaking, std::memory_order_acquire))
        return false;
    for (uint32_t i = 0; i < kParamSlotCount; ++i)
        if (i != skipSlot)
            store[i].store(values[i]);
    state.store(kEmpty, std::memory_order_release);
    return true;
}

void RestoredValues::discard()
{
    uint32_t expected = kPublished;
    // Only a Published array is dropped; Writing or Taking is left untouched.
    state.compare_exchange_strong(expected, kEmpty);
}

void RestoredValues::replacePending(uint32_t slot, double value)
{
    if (slot >= kParamSlotCount)
        return;
    for (uint32_t s = state.load();; s = state.load()) {
        if (s == kEmpty)
            return; // nothing pending, or the audio thread has just taken it
        if (s == kPublished) {
            if (state.compare_exchange_weak(s, kWriting, std::memory_order_acquire))
                break;
        } else {
            std::this_thread::yield();
        }
    }
    values[slot] = value;
    state.store(kPublished, std::memory_order_release);
}

} // namespace korvalest::plugins
