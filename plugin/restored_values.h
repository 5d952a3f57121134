#pragma once
// Parameter values of a state restored while processing, handed to the audio
// thread whole at the start of its next block, so that no block runs with part
// of the old and part of the restored values. Lock-free for the audio thread:
// it takes the values only when no restore is writing them, else it takes them
// at a later block; the restoring thread may wait, the audio thread never does.

#include <array>
#include <atomic>
#include <cstdint>

#include "parameters.h"

namespace korvalest::plugins {

class RestoredValues {
public:
    // Restoring thread: replaces any values not yet taken.
    void publish(const std::array<double, kParamSlotCount>& restored);
    // Restoring thread: the published values not yet taken, or null. Stable
    // while the caller is the only thread that publishes.
    const std::array<double, kParamSlotCount>* pending() const;
    // Audio thread, or any thread while the audio thread is not processing:
    // stores the published values (except skipSlot) into the value store.
    // False if there were none.
    bool take(ParamValueStore& store, uint32_t skipSlot);
    // Drops values not yet taken (a restore while not processing replaces them).
    void discard();
    // Any thread but the audio thread: a value set after the restore (an
    // editor edit) replaces the restored one while it is still pending, so
    // the audio thread does not undo the edit when it takes the restore.
    void replacePending(uint32_t slot, double value);

private:
    enum : uint32_t { kEmpty, kWriting, kPublished, kTaking };
    std::array<double, kParamSlotCount> values{};
    std::atomic<uint32_t> state{kEmpty};
};

} // namespace korvalest::plugins
