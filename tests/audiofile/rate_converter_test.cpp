// The clip rate converter on its own: its figures where the take tests cannot
// reach (rates whose exact phases are too many to tabulate, tones beside the
// band edge), and the arithmetic that keeps it the same on every platform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "audiofile/rate_converter.h"
#include "audiofile/rate_filter.h"
#include "tone_analysis.h"

namespace korvalest::plugins {
namespace {

constexpr double kPi = 3.14159265358979323846;

AudioClip sine(uint32_t rate, double hz, uint64_t frames, double amplitude)
{
    AudioClip clip;
    clip.channels = 1;
    clip.sampleRate = rate;
    for (uint64_t f = 0; f < frames; ++f)
        clip.samples.push_back(static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(f) / rate)));
    return clip;
}

TEST(RateConverter, SimdDotProductEqualsScalarBitForBit)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (uint32_t taps : {16u, 176u, 8448u}) {
        std::vector<float> c(taps), x(taps);
        for (int trial = 0; trial < 50; ++trial) {
            for (uint32_t k = 0; k < taps; ++k) {
                c[k] = value(random) * 0.01f;
                x[k] = value(random);
            }
            ASSERT_EQ(dotTaps(c.data(), x.data(), taps), dotTapsScalar(c.data(), x.data(), taps)) << taps;
        }
    }
}

TEST(RateConverter, OwnSineAndBesselMatchTheLibrary)
{
    for (double a = -300.0; a <= 300.0; a += 0.01234567)
        EXPECT_NEAR(sinPi(a), std::sin(kPi * a), 1e-13) << a;
    EXPECT_EQ(sinPi(0.0), 0.0);
    EXPECT_NEAR(sinPi(0.5), 1.0, 1e-15);
    for (double x : {0.0, 1.0, 5.0, 13.8, 20.0})
        EXPECT_NEAR(besselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 1e-14) << x;
}

// Tones beside the band edges and rate pairs off the usual ones: those whose
// phases interpolate between tabulated rows, those with exact phases.
TEST(RateConverter, SpursAndPassBandAcrossRatePairs)
{
    struct Case {
        uint32_t from, to;
        double hz;
        bool passes; // in the pass band: level within 0.01 dB
    };
    const Case cases[] = {
        {44100, 48000, 21000.0, false}, // transition band: its image must not show
        {48000, 44100, 23000.0, false}, // above the new Nyquist: its alias must not show
        {48000, 47999, 1000.0, true},   {48000, 47999, 21599.0, true}, // rows interpolated
        {384000, 8001, 3600.0, true},                                   // rows interpolated
        {47999, 44100, 19845.0, true},  {11025, 384000, 4961.0, true},
        {96000, 11025, 4961.0, true},   {32000, 44100, 14400.0, true},
    };
    // The pairs marked above take the path that interpolates between rows.
    EXPECT_FALSE(makeRateFilter(48000, 47999).exact);
    EXPECT_FALSE(makeRateFilter(384000, 8001).exact);
    EXPECT_TRUE(makeRateFilter(44100, 48000).exact);
    for (const Case& c : cases) {
        const AudioClip clip = sine(c.from, c.hz, static_cast<uint64_t>(c.from) * 3 / 2, 1.0);
        const uint64_t frames = playedFrameCount(clip.frameCount(), c.from, c.to);
        const AudioClip out = convertClipRate(clip, c.to, frames);
        ASSERT_EQ(out.frameCount(), frames);
        const size_t n = 8192;
        const test::ToneFigures f = test::measureTone(out.samples.data() + (frames - n) / 2, n, 1, c.hz, c.to, 1.0);
        std::printf("converter %u -> %u Hz, %.0f Hz tone: largest spur %.1f dB, level %+.6f dB\n", c.from, c.to,
                    c.hz, f.spurDb, f.levelDb);
        EXPECT_LE(f.spurDb, -120.0) << c.from << " -> " << c.to << " at " << c.hz;
        if (c.passes) {
            EXPECT_LE(std::abs(f.levelDb), 0.01) << c.from << " -> " << c.to << " at " << c.hz;
        }
    }
}

} // namespace
} // namespace korvalest::plugins
