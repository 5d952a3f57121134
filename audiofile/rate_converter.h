#pragma once
// Converts a clip to the host's rate before it reaches the audio thread, with
// a linear-phase band-limited kernel (rate_filter.h) centred on each output
// frame's position in the clip: nothing is delayed, frame 0 stays frame 0.

#include <cstdint>

#include "audiofile/audio_clip.h"

namespace korvalest::plugins {

// The whole-number rate a clip is converted to for a host running at
// hostRate, or 0 when there is none (a fractional or invalid host rate: the
// player then interpolates on the audio thread).
uint32_t conversionRate(double hostRate);

// How many host frames a clip of `frames` frames at clipRate lasts in a host
// at hostRate: the first host frame at which the player's interpolation runs
// past the clip's end, by the same arithmetic. A converted clip has exactly
// this many frames, so it ends where it always ended.
uint64_t playedFrameCount(uint64_t frames, uint32_t clipRate, double hostRate);

// The clip resampled to toRate, `frames` frames long: frame n is the clip,
// band-limited, at its position n * clip.sampleRate / toRate; the clip counts
// as silent outside its frames. clip.sampleRate and toRate must be above 0.
// Throws std::bad_alloc.
AudioClip convertClipRate(const AudioClip& clip, uint32_t toRate, uint64_t frames);

// The kernel's dot product over `taps` (a multiple of 16) coefficients and
// samples: the SIMD form the converter uses and the scalar form it must equal
// bit for bit.
double dotTaps(const float* coefficients, const float* samples, uint32_t taps);
double dotTapsScalar(const float* coefficients, const float* samples, uint32_t taps);

} // namespace korvalest::plugins
