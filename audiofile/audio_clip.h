#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace korvalest::plugins {

// Leaves elements that a resize adds uninitialized: the decoder writes every
// sample of a clip exactly once, so zero-filling hundreds of MiB first would
// only add a pass over fresh memory.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using ClipSamples = std::vector<float, UninitializedAllocator<float>>;

// Decoded audio held in memory: interleaved 32-bit floats, channel c of frame f
// at f * channels + c. Moved, never copied: clips can be hundreds of MiB.
// A resize leaves the new samples unset.
struct AudioClip {
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    ClipSamples samples;

    AudioClip() = default;
    AudioClip(AudioClip&&) noexcept = default;
    AudioClip& operator=(AudioClip&&) noexcept = default;
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    uint64_t frameCount() const { return channels == 0 ? 0 : samples.size() / channels; }
};

} // namespace korvalest::plugins
