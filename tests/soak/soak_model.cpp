/*
 * Works out, from a clip and a take's host events alone, the samples a correct take must hold.
 * playedClip resamples the clip to the host rate and playedFrames gives its length in host frames;
 * takeEnd finds where the silent tail or a cut stops recording. expectedTake then lays the played
 * clip from the start frame up to that end, silent from the first stop on.
 */
#include "soak_model.h"

#include <algorithm>
#include <cmath>

#include "audiofile/rate_converter.h"

namespace korvalest::plugins::soak {

std::vector<float> playedClip(const SoakClip& clip, double hostRate)
{
    const uint64_t frames = playedFrames(clip, hostRate);
    // Equal rates need no conversion: the clip's own samples are what plays.
    if (static_cast<double>(clip.sampleRate) == hostRate)
        return clip.samples;
    const uint32_t rate = static_cast<uint32_t>(hostRate);
    // A fractional host rate truncates to a different whole number, so the converter cannot be
    // used.
    if (static_cast<double>(rate) != hostRate) {
        // No whole-number rate to convert to: the PLAYER interpolates linearly.
        const double ratio = static_cast<double>(clip.sampleRate) / hostRate;
        std::vector<float> out;
        out.reserve(frames * clip.channels);
        for (uint64_t k = 0; k < frames; ++k) {
            // Host frame k reads the clip at position k * ratio; with ratio 0.5, k = 3 gives x =
            // 1.5, n = 1, m = 2, t = 0.5, halfway between clip frames 1 and 2.
            const double x = static_cast<double>(k) * ratio;
            const uint64_t n = static_cast<uint64_t>(x);
            // m is clamped to the last clip frame, so the final host frames interpolate toward
            // that frame itself.
            const uint64_t m = std::min(n + 1, clip.frames() - 1);
            const float t = static_cast<float>(x - static_cast<double>(n));
            for (uint32_t c = 0; c < clip.channels; ++c) {
                const float a = clip.samples[n * clip.channels + c];
                const float b = clip.samples[m * clip.channels + c];
                out.push_back((b - a) * t + a);
            }
        }
        return out;
    }
    // The converter's samples are held to libsoxr and to their targets by the
    // take road's rate tests; here only where they land and how many count.
    AudioClip source;
    source.channels = clip.channels;
    source.sampleRate = clip.sampleRate;
    source.samples.assign(clip.samples.begin(), clip.samples.end());
    // Passing frames asks the converter for exactly as many frames as playedFrames counts.
    const AudioClip converted = convertClipRate(source, rate, frames);
    return std::vector<float>(converted.samples.begin(), converted.samples.end());
}

uint64_t playedFrames(const SoakClip& clip, double hostRate)
{
    const double ratio = static_cast<double>(clip.sampleRate) / hostRate;
    // Starts two below the direct estimate so that rounding in the division cannot overshoot the
    // smallest count.
    uint64_t k = static_cast<uint64_t>(static_cast<double>(clip.frames()) / ratio);
    k = k > 2 ? k - 2 : 0;
    // Ends at the smallest k with k * ratio at or past the clip's end; 3 clip frames at ratio 0.5
    // give estimate 6, start 4, then 5, then 6.
    while (static_cast<double>(k) * ratio < static_cast<double>(clip.frames()))
        ++k;
    return k;
}

uint64_t silenceFramesOf(double normalized, double rate)
{
    // The normalized value scales to 0..10 seconds, floored at 0.01 s.
    const double seconds = std::clamp(std::max(normalized * 10.0, 0.01), 0.01, 10.0);
    return static_cast<uint64_t>(rate * seconds);
}

uint64_t maxTailFramesOf(double normalized, double rate)
{
    // Same mapping over 0..3600 seconds.
    const double seconds = std::clamp(std::max(normalized * 3600.0, 0.01), 0.01, 3600.0);
    return static_cast<uint64_t>(rate * seconds);
}

uint64_t takeEnd(const TakeEvents& e)
{
    // The tail counts silent frames from the first stop on (the PLAYER is
    // silent after it); a second stop moves only where the maximum counts from.
    uint64_t end = e.stop;
    // Walks frame by frame from the first stop; with stop 100 and silenceFrames 5 the loop ends at
    // end 104.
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
    const std::vector<float> played = playedClip(clip, hostRate);
    const uint64_t playedCount = played.size() / clip.channels;
    std::vector<float> take;
    take.reserve((end - e.start) * channels);
    for (uint64_t p = e.start; p < end; ++p)
        for (uint32_t c = 0; c < channels; ++c) {
            const uint64_t k = p - e.start;
            const bool sounding = p < e.stop && k < playedCount;
            // Host channels past the clip's last channel repeat that last channel.
            take.push_back(sounding ? played[k * clip.channels + std::min(c, clip.channels - 1)] : 0.0f);
        }
    return take;
}

} // namespace korvalest::plugins::soak
