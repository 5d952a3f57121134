#pragma once
// Sample peaks the audio thread hands to the editor. Each slot holds the bits
// of the largest magnitude (a non-negative float) seen since the editor last
// took it; the audio thread raises it, the editor swaps it for 0. A NaN or an
// infinity is kept as +infinity, which lights the clip indicator like 1.0.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

#include "parameters.h"

namespace korvalest::plugins {

// Peak of a float sample word shifted left by one (sign dropped), as the
// signal paths' scans find it: the float bits of the magnitude, NaN as +inf.
constexpr uint32_t peakOfShiftedWord(uint32_t shifted)
{
    const uint32_t magnitude = shifted >> 1;
    return magnitude > 0x7F800000u ? 0x7F800000u : magnitude;
}

// The same for a double's shifted word: the magnitude rounded to float, never
// rounded up to 1.0 from below (a clip is a sample at 1.0 or more) and
// saturating to +inf.
inline uint32_t peakOfShiftedWord(uint64_t shifted)
{
    const uint64_t magnitude = shifted >> 1;
    if (magnitude >= 0x7FF0000000000000u)
        return 0x7F800000u;
    const double value = std::bit_cast<double>(magnitude);
    constexpr uint32_t kBelowOne = 0x3F7FFFFFu; // the float just below 1.0
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    return value < 1.0 && bits > kBelowOne ? kBelowOne : bits;
}

struct LevelMeters {
    // Per channel: the output channels of INPUT, OUTPUT, SUMMING and PLAYER,
    // the input channels of RECORDER and DISTRIBUTOR.
    std::array<std::atomic<uint32_t>, kStripCount> channels{};
    // Per output bus, the largest of its channels: BREAKOUT outputs,
    // DISTRIBUTOR branches, FADER BANK strips.
    std::array<std::atomic<uint32_t>, kStripCount> buses{};

    static_assert(std::atomic<uint32_t>::is_always_lock_free);

    // Audio thread: a relaxed compare-and-swap loop that only ever raises.
    static void raise(std::atomic<uint32_t>& slot, uint32_t peak)
    {
        uint32_t seen = slot.load(std::memory_order_relaxed);
        while (peak > seen && !slot.compare_exchange_weak(seen, peak, std::memory_order_relaxed))
        {
        }
    }

    // Editor: the peak since the last take, as a linear magnitude.
    static float take(std::atomic<uint32_t>& slot)
    {
        return std::bit_cast<float>(slot.exchange(0, std::memory_order_relaxed));
    }
};

} // namespace korvalest::plugins
