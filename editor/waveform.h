#pragma once
// Peak heights of a clip, one per waveform column.

#include <array>
#include <cstdint>

#include "audiofile/audio_clip.h"
#include "geometry.h"

namespace korvalest::plugins {

using WaveformHeights = std::array<int32_t, geometry::kWaveformColumns>;

// Half-heights in pixels (0 to 95). A bucket of 64 frames or more is sampled
// at 32 to 48 evenly spaced frames, so the cost does not grow with the clip.
WaveformHeights waveformPeaks(const AudioClip& clip);

} // namespace korvalest::plugins
