// Built with -ffp-contract=off, like the filter: the same additions and
// products in the same order give the same bits on every platform, with or
// without SIMD.

#include "audiofile/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KORVALEST_SSE2 1
#endif

#include "audiofile/rate_filter.h"

namespace korvalest::plugins {

// Written as !(>= && <=) so that NaN is rejected too; 44100.0 returns 44100, while 44100.5 returns
// 0.
uint32_t conversionRate(double hostRate)
{
    if (!(hostRate >= 1.0 && hostRate <= 4294967295.0) || std::floor(hostRate) != hostRate)
        return 0;
    return static_cast<uint32_t>(hostRate);
}

uint64_t playedFrameCount(uint64_t frames, uint32_t clipRate, double hostRate)
{
    if (frames == 0 || clipRate == 0 || !(hostRate > 0.0))
        return 0;
    const double ratio = static_cast<double>(clipRate) / hostRate;
    const double limit = static_cast<double>(frames);
    // FilePlayer::render's test for a host frame k past the clip's end.
    auto ended = [&](uint64_t k) {
        const double x = static_cast<double>(k) * ratio;
        // The second test rejects a position whose whole frame lies at or past the end even when x
        // compares below the limit.
        return !(x < limit) || static_cast<uint64_t>(x) >= frames;
    };
    // Starts from an estimate, steps down while the frame before has also ended, then up until one
    // has ended. With frames 10, clip rate 48000 and host rate 44100, ceil(9.19) gives 10: frame 9
    // maps to 9.80 and has not ended, frame 10 maps to 10.88 and has, so the result is 10.
    uint64_t k = static_cast<uint64_t>(std::ceil(limit / ratio));
    while (k > 0 && ended(k - 1))
        --k;
    while (!ended(k))
        ++k;
    return k;
}

// Products in float, each block of 16 summed in float as a tree, the blocks
// in double: the rounding stays at the size of the coefficients, however many
// taps a steep down-conversion needs.
double dotTapsScalar(const float* c, const float* x, uint32_t taps)
{
    double low[2] = {0.0, 0.0};
    double high[2] = {0.0, 0.0};
    for (uint32_t k = 0; k < taps; k += RateFilter::kTapBlock) {
        float s[4];
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const float p0 = c[k + lane] * x[k + lane];
            const float p1 = c[k + 4 + lane] * x[k + 4 + lane];
            const float p2 = c[k + 8 + lane] * x[k + 8 + lane];
            const float p3 = c[k + 12 + lane] * x[k + 12 + lane];
            s[lane] = (p0 + p1) + (p2 + p3);
        }
        // Lanes 0 and 1 feed low and lanes 2 and 3 feed high, the same split the SSE2 form uses,
        // so both forms add in the same order.
        low[0] = low[0] + static_cast<double>(s[0]);
        low[1] = low[1] + static_cast<double>(s[1]);
        high[0] = high[0] + static_cast<double>(s[2]);
        high[1] = high[1] + static_cast<double>(s[3]);
    }
    return (low[0] + high[0]) + (low[1] + high[1]);
}

double dotTaps(const float* c, const float* x, uint32_t taps)
{
#ifdef KORVALEST_SSE2
    __m128d low = _mm_setzero_pd();
    __m128d high = _mm_setzero_pd();
    for (uint32_t k = 0; k < taps; k += RateFilter::kTapBlock) {
        const __m128 p0 = _mm_mul_ps(_mm_loadu_ps(c + k), _mm_loadu_ps(x + k));
        const __m128 p1 = _mm_mul_ps(_mm_loadu_ps(c + k + 4), _mm_loadu_ps(x + k + 4));
        const __m128 p2 = _mm_mul_ps(_mm_loadu_ps(c + k + 8), _mm_loadu_ps(x + k + 8));
        const __m128 p3 = _mm_mul_ps(_mm_loadu_ps(c + k + 12), _mm_loadu_ps(x + k + 12));
        const __m128 s = _mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3));
        low = _mm_add_pd(low, _mm_cvtps_pd(s));
        // movehl brings lanes 2 and 3 down so they widen into high; the final sum pairs (low0 +
        // high0) + (low1 + high1), as the scalar form does.
        high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(s, s)));
    }
    const __m128d sum = _mm_add_pd(low, high);
    return _mm_cvtsd_f64(sum) + _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
#else
    return dotTapsScalar(c, x, taps);
#endif
}

AudioClip convertClipRate(const AudioClip& clip, uint32_t toRate, uint64_t frames)
{
    AudioClip out;
    out.channels = clip.channels;
    out.sampleRate = toRate;
    out.samples.resize(static_cast<size_t>(frames) * clip.channels);
    const uint64_t inFrames = clip.frameCount();
    if (frames == 0 || clip.channels == 0)
        return out;

    const RateFilter filter = makeRateFilter(clip.sampleRate, toRate);
    // Leading silence before the clip, so the window of output frame 0 starts at line[0] and still
    // reads inside the buffer.
    const uint32_t lead = filter.taps / 2 - 1;
    const uint64_t lastQ = (frames - 1) * filter.step / filter.phases;
    // One channel at a time, with silence before and after the clip so that
    // every window reads inside the buffer.
    std::vector<float> line(lead + std::max(inFrames, lastQ + 1) + filter.taps + 1, 0.0f);
    const uint32_t channels = clip.channels;
    const float* in = clip.samples.data();
    float* result = out.samples.data();
    // The position advances in whole frames plus a remainder over phases, carried exactly in
    // integers: with step 3 and phases 2, q runs 0, 1, 3, 4 while r runs 0, 1, 0, 1.
    const uint32_t wholeStep = filter.step / filter.phases;
    const uint32_t fractionStep = filter.step % filter.phases;

    for (uint32_t c = 0; c < channels; ++c) {
        float* body = line.data() + lead;
        for (uint64_t f = 0; f < inFrames; ++f)
            body[f] = in[f * channels + c];
        uint64_t q = 0; // window of frame n starts at line[q]
        uint32_t r = 0;
        for (uint64_t n = 0; n < frames; ++n) {
            const float* window = line.data() + q;
            double y;
            if (filter.exact) {
                y = dotTaps(filter.row(r), window, filter.taps);
            } else {
                // With fewer rows than phases, phase r falls between rows i and i + 1. For rows 4,
                // phases 6 and r 1, scaled is 4, so i is 0 and the result blends row 1 at a weight
                // of 4/6.
                const uint64_t scaled = static_cast<uint64_t>(r) * filter.rows;
                const uint32_t i = static_cast<uint32_t>(scaled / filter.phases);
                const uint32_t rest = static_cast<uint32_t>(scaled % filter.phases);
                y = dotTaps(filter.row(i), window, filter.taps);
                if (rest != 0) {
                    const double next = dotTaps(filter.row(i + 1), window, filter.taps);
                    y = y + (next - y) * (static_cast<double>(rest) / static_cast<double>(filter.phases));
                }
            }
            result[n * channels + c] = static_cast<float>(y);
            q += wholeStep;
            r += fractionStep;
            if (r >= filter.phases) {
                r -= filter.phases;
                ++q;
            }
        }
    }
    return out;
}

} // namespace korvalest::plugins
