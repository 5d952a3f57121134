#pragma once
// What a take must hold, worked out from the clip and the host's events alone:
// the clip as the PLAYER plays it from the start message's frame, then the
// RECORDER's silent tail, cut where processing or activation ended the take.

#include <cstdint>
#include <optional>
#include <vector>

#include "soak_clip.h"

namespace korvalest::plugins::soak {

// The clip as the PLAYER plays it at the host rate, interleaved with the
// clip's channels: the clip itself at its own rate, else its conversion to a
// whole-number host rate, else linear interpolation. The one place that knows
// how the PLAYER converts rates.
std::vector<float> playedClip(const SoakClip& clip, double hostRate);

// Host frames the clip lasts at the host rate.
uint64_t playedFrames(const SoakClip& clip, double hostRate);

struct TakeEvents {
    uint64_t start = 0;                 // the start message's host frame
    uint64_t stop = 0;                  // the first stop message's host frame
    std::optional<uint64_t> secondStop; // a later stop message, while the tail may run
    uint64_t silenceFrames = 0;         // the tail settings in force at the first stop
    uint64_t maxTailFrames = 0;
    std::optional<uint64_t> cut;        // processing off or deactivation: the first frame not processed
};

// The tail settings as the RECORDER derives them from its normalized parameters.
uint64_t silenceFramesOf(double normalized, double rate);
uint64_t maxTailFramesOf(double normalized, double rate);

// The host frame at which the recording ends (the first frame not recorded).
uint64_t takeEnd(const TakeEvents& events);

// The whole expected take, interleaved with `channels` channels.
std::vector<float> expectedTake(const SoakClip& clip, double hostRate, uint32_t channels, const TakeEvents& events);

} // namespace korvalest::plugins::soak
