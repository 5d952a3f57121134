#include "soak_model.h"

#include <algorithm>
#include <cmath>

namespace korvalest::plugins::soak {

std::optional<float> playedSample(const SoakClip& clip, double hostRate, uint64_t k, uint32_t c)
{
    const double ratio = static_cast<double>(clip.sampleRate) / hostRate;
    const double x = static_cast<double>(k) * ratio;
    const uint64_t frames = clip.frames();
    if (!(x < static_cast<double>(frames)))
        return std::nullopt;
    const uint64_t n = static_cast<uint64_t>(x);
    const uint64_t m = std::min(n + 1, frames - 1);
    const float t = static_cast<float>(x - static_cast<double>(n));
    const uint32_t s = std::min(c, clip.channels - 1);
    const float a = clip.samples[n * clip.channels + s];
    const float b = clip.samples[m * clip.channels + s];
    return (b - a) * t + a;
}

uint64_t playedFrames(const SoakClip& clip, double hostRate)
{
    const double ratio = static_cast<double>(clip.sampleRate) / hostRate;
    uint64_t k = static_cast<uint64_t>(static_cast<double>(clip.frames()) / ratio);
    k = k > 2 ? k - 2 : 0;
    while (static_cast<double>(k) * ratio < static_cast<double>(clip.frames()))
        ++k;
    return k;
}

uint64_t silenceFramesOf(double normalized, double rate)
{
    const double seconds = std::clamp(std::max(normalized * 10.0, 0.01), 0.01, 10.0);
    return static_cast<uint64_t>(rate * seconds);
}

uint64_t maxTailFramesOf(double normalized, double rate)
{
    const double seconds = std::clamp(std::max(normalized * 3600.0, 0.01), 0.01, 3600.0);
    return static_cast<uint64_t>(rate * seconds);
}

uint64_t takeEnd(const TakeEvents& e)
{
    // The tail counts silent frames from the first stop on (the PLAYER is
    // silent after it); a second stop moves only where the maximum counts from.
    uint64_t end = e.stop;
    for (uint64_t silent = 1;; ++end, ++silent) {
        const uint64_t from = e.secondStop && end >= *e.secondStop ? *e.secondStop : e.stop;
        if (silent >= e.silenceFrames || end - from >= e.maxTailFrames)
            break;
    }
    if (e.cut)
        end = std::min(end, std::max(*e.cut, e.start));
    return end;
}

std::vector<float> expectedTake(const SoakClip& clip, double hostRate, uint32_t channels, const TakeEvents& e)
{
    const uint64_t end = takeEnd(e);
    std::vector<float> take;
    take.reserve((end - e.start) * channels);
    for (uint64_t p = e.start; p < end; ++p)
        for (uint32_t c = 0; c < channels; ++c) {
            const std::optional<float> x = p < e.stop ? playedSample(clip, hostRate, p - e.start, c) : std::nullopt;
            take.push_back(x.value_or(0.0f));
        }
    return take;
}

} // namespace korvalest::plugins::soak
