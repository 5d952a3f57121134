/*
 * Reduces an audio clip to one peak height per waveform column by sampling each column's share of
 * the frames across all channels.
 */
#include "waveform.h"

#include <algorithm>
#include <cmath>

namespace korvalest::plugins {

WaveformHeights waveformPeaks(const AudioClip& clip)
{
    WaveformHeights heights{};
    const uint64_t channels = clip.channels;
    const uint64_t frames = clip.frameCount();
    if (channels == 0 || frames == 0)
        return heights;
    const float* samples = clip.samples.data();
    constexpr uint64_t columns = geometry::kWaveformColumns;
    for (uint64_t k = 1; k <= columns; ++k) {
        const uint64_t start = frames * (k - 1) / columns;
        // At least one frame per column, so a clip with fewer frames than columns shows some
        // frames in more than one column.
        const uint64_t end = std::max(start + 1, frames * k / columns);
        const uint64_t step = std::max<uint64_t>((end - start) / 32, 1);
        float peak = 0.0f;
        for (uint64_t f = start; f < end && f < frames; f += step)
            for (uint64_t c = 0; c < channels; ++c)
                peak = std::max(peak, std::fabs(samples[f * channels + c]));
        heights[k - 1] = static_cast<int32_t>(std::min(peak, 1.0f) * static_cast<float>(geometry::kWaveformHalfHeight));
    }
    return heights;
}

} // namespace korvalest::plugins
