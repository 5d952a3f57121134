// Every kernel set against the plain loops, bit for bit, on random samples
// with zeros, denormals, infinities and NaNs, at every length up to a few
// vectors and at unaligned starts, for float and double. A NaN may come out
// with another payload (the output pass replaces it by 0 and meters it as
// infinity), and a scan that met one need only say so.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sample_kernels.h"

namespace korvalest::plugins::test {
namespace {

template <typename Sample>
class Data {
public:
    using Word = typename SampleBits<Sample>::Word;
    explicit Data(uint32_t seed) : rng(seed) {}

    Sample sample() { return last = draw(); }

    // Mostly ordinary audio; the values that trip conversions and scans; and
    // neighbours of the last value, whose words differ only in the low bits.
    Sample draw()
    {
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
        if (pick >= 90 && std::isfinite(last))
            return std::nextafter(last, pick % 2 == 0 ? Sample(8) : Sample(-8)) * (pick < 95 ? Sample(1) : Sample(-1));
        const double sign = pick % 2 == 0 ? 1.0 : -1.0;
        if (pick < 4)
            return static_cast<Sample>(sign * 0.0);
        if (pick < 8)
            return static_cast<Sample>(sign * std::numeric_limits<Sample>::denorm_min() * (pick + 1));
        if (pick < 10)
            return static_cast<Sample>(sign * std::numeric_limits<Sample>::infinity());
        if (pick < 12)
            return std::bit_cast<Sample>(static_cast<Word>(std::bit_cast<Word>(std::numeric_limits<Sample>::quiet_NaN())
                                                           | static_cast<Word>(pick)));
        if (pick < 14)
            return static_cast<Sample>(sign * std::numeric_limits<Sample>::max());
        return static_cast<Sample>(std::uniform_real_distribution<double>(-4.0, 4.0)(rng));
    }
    double gain()
    {
        const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
        if (pick == 0)
            return 0.0;
        if (pick == 1)
            return 1e300; // overflows float and double products
        if (pick == 2)
            return 1e-310; // a denormal gain
        return std::uniform_real_distribution<double>(0.0, 4.0)(rng);
    }
    std::vector<Sample> samples(size_t n)
    {
        std::vector<Sample> v(n);
        for (Sample& x : v)
            x = sample();
        return v;
    }
    std::vector<double> gains(size_t n)
    {
        std::vector<double> v(n);
        for (double& g : v)
            g = gain();
        return v;
    }
private:
    std::mt19937 rng;
    Sample last = 0;
};

template <typename T>
bool sameValue(T a, T b)
{
    return std::bit_cast<typename SampleBits<T>::Word>(a) == std::bit_cast<typename SampleBits<T>::Word>(b)
        || (std::isnan(a) && std::isnan(b));
}

template <typename T>
::testing::AssertionResult sameSamples(const T* a, const T* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!sameValue(a[i], b[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " against " << b[i];
    return ::testing::AssertionSuccess();
}

template <typename Word>
bool sameScan(Word a, Word b, Word nonFinite)
{
    return a == b || (a >= nonFinite && b >= nonFinite);
}

struct Set {
    KernelSet set;
    const char* name;
};

std::vector<Set> setsHere()
{
    std::vector<Set> sets{{KernelSet::Sse2, "SSE2"}};
    if (avx2Usable())
        sets.push_back({KernelSet::Avx2, "AVX2"});
    return sets;
}

template <typename Sample>
void compareWithPlain(const SampleKernels<Sample>& k, uint32_t seed)
{
    using Word = typename SampleBits<Sample>::Word;
    const SampleKernels<Sample>& plain = kernelsOf(KernelSet::Plain).of<Sample>();
    constexpr Word kNonFinite = SampleBits<Sample>::kNonFiniteShifted;
    Data<Sample> data(seed);
    Data<float> floats(seed + 1);
    for (int32_t n = 0; n <= 70; ++n)
        for (int32_t skew = 0; skew < 3; ++skew) {
            SCOPED_TRACE("length " + std::to_string(n) + ", start +" + std::to_string(skew));
            const size_t room = static_cast<size_t>(n + skew);
            const std::vector<Sample> inBuffer = data.samples(room);
            const std::vector<double> gainBuffer = data.gains(room);
            const std::vector<float> scratchBuffer = floats.samples(room);
            const Sample* in = inBuffer.data() + skew;
            const double* gains = gainBuffer.data() + skew;
            const double gain = data.gain();
            std::vector<Sample> want(room);
            std::vector<Sample> got(room);
            Sample* w = want.data() + skew;
            Sample* g = got.data() + skew;

            EXPECT_TRUE(sameScan(k.copy(in, g, n), plain.copy(in, w, n), kNonFinite));
            EXPECT_TRUE(sameSamples(g, w, n)) << "copy";

            // The plain scale and ramp scan their input too: the metered forms must match it.
            for (bool metered : {false, true}) {
                ScanPair<Sample> a = (metered ? k.meteredScale : k.scale)(in, g, n, gain);
                ScanPair<Sample> b = plain.meteredScale(in, w, n, gain);
                EXPECT_TRUE(sameScan(a.output, b.output, kNonFinite));
                EXPECT_TRUE(!metered || sameScan(a.input, b.input, kNonFinite));
                EXPECT_TRUE(sameSamples(g, w, n)) << (metered ? "metered " : "") << "scale by " << gain;

                a = (metered ? k.meteredRamp : k.ramp)(in, g, n, gains);
                b = plain.meteredRamp(in, w, n, gains);
                EXPECT_TRUE(sameScan(a.output, b.output, kNonFinite));
                EXPECT_TRUE(!metered || sameScan(a.input, b.input, kNonFinite));
                EXPECT_TRUE(sameSamples(g, w, n)) << (metered ? "metered " : "") << "ramp";
            }

            // Sums of up to five terms (none: silence), each term at its own start.
            for (int32_t termCount : {0, 1, 2, 5}) {
                std::vector<std::vector<Sample>> termBuffers;
                std::vector<const Sample*> terms;
                for (int32_t t = 0; t < termCount; ++t) {
                    termBuffers.push_back(data.samples(room + static_cast<size_t>(t)));
                    terms.push_back(termBuffers.back().data() + skew + t);
                }
                EXPECT_TRUE(sameScan(k.scaleSum(terms.data(), termCount, g, n, gain),
                                     plain.scaleSum(terms.data(), termCount, w, n, gain), kNonFinite));
                EXPECT_TRUE(sameSamples(g, w, n)) << "scaled sum of " << termCount;
                EXPECT_TRUE(sameScan(k.rampSum(terms.data(), termCount, g, n, gains),
                                     plain.rampSum(terms.data(), termCount, w, n, gains), kNonFinite));
                EXPECT_TRUE(sameSamples(g, w, n)) << "ramped sum of " << termCount;
            }

            const float* scratch = scratchBuffer.data() + skew;
            EXPECT_TRUE(sameScan(k.widen(scratch, g, n), plain.widen(scratch, w, n), kNonFinite));
            EXPECT_TRUE(sameSamples(g, w, n)) << "widen";

            std::vector<float> narrowGot(room);
            std::vector<float> narrowWant(room);
            EXPECT_TRUE(sameScan(k.narrow(in, narrowGot.data() + skew, n), plain.narrow(in, narrowWant.data() + skew, n),
                                 SampleBits<float>::kNonFiniteShifted));
            EXPECT_TRUE(sameSamples(narrowGot.data(), narrowWant.data(), static_cast<int32_t>(room))) << "narrow";
        }
}

TEST(SampleKernels, EverySetMatchesThePlainLoopsBitForBit)
{
    for (const Set& set : setsHere()) {
        SCOPED_TRACE(set.name);
        for (uint32_t seed : {1u, 2u, 3u}) {
            compareWithPlain(kernelsOf(set.set).f32, seed);
            compareWithPlain(kernelsOf(set.set).f64, seed);
        }
    }
}

// A host may run its audio thread with denormals flushed: every set follows
// the processor's rounding controls just as the plain loops do.
TEST(SampleKernels, FlushedDenormalsGiveTheSameBitsInEverySet)
{
#if defined(__SSE2__)
    const unsigned int saved = __builtin_ia32_stmxcsr();
    __builtin_ia32_ldmxcsr(saved | 0x8040u); // flush to zero, denormals are zero
    for (const Set& set : setsHere()) {
        SCOPED_TRACE(set.name);
        compareWithPlain(kernelsOf(set.set).f32, 7u);
        compareWithPlain(kernelsOf(set.set).f64, 7u);
    }
    __builtin_ia32_ldmxcsr(saved);
#else
    GTEST_SKIP() << "no SSE control register";
#endif
}

// Gain ramps: any number of gains (groups of whole vectors side by side, the
// smaller groups and a rest), some already at their targets or within
// rounding of them, stepped over a chunk whose frames are whole row stores,
// fewer, or both with a rest.
TEST(SampleKernels, EverySetStepsGainsAsThePlainLoops)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 4.0);
    for (const Set& set : setsHere()) {
        SCOPED_TRACE(set.name);
        for (int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 30, 64, 65})
            for (int32_t frames : {1, 3, 64, 67, 300}) {
                std::vector<double> gains(static_cast<size_t>(count));
                std::vector<double> targets(static_cast<size_t>(count));
                for (int32_t r = 0; r < count; ++r) {
                    targets[r] = unit(rng);
                    const int kind = r % 3;
                    gains[r] = kind == 0 ? unit(rng) : kind == 1 ? targets[r] : std::nextafter(targets[r], 9.0);
                }
                const double step = 1.0 - std::exp(-1.0 / (unit(rng) * 48000.0 * 0.003 + 1.0));
                std::vector<double> tableGot(static_cast<size_t>(count) * 300, -1.0);
                std::vector<double> tableWant = tableGot;
                std::vector<double*> rowsGot;
                std::vector<double*> rowsWant;
                for (int32_t r = 0; r < count; ++r) {
                    rowsGot.push_back(tableGot.data() + (count - 1 - r) * 300); // rows in any order
                    rowsWant.push_back(tableWant.data() + (count - 1 - r) * 300);
                }
                std::vector<double> got = gains;
                std::vector<double> want = gains;
                kernelsOf(set.set).stepGains(got.data(), targets.data(), count, step, frames, rowsGot.data());
                kernelsOf(KernelSet::Plain).stepGains(want.data(), targets.data(), count, step, frames,
                                                      rowsWant.data());
                EXPECT_TRUE(sameSamples(got.data(), want.data(), count)) << count << " gains, " << frames << " frames";
                EXPECT_TRUE(sameSamples(tableGot.data(), tableWant.data(), count * 300));
            }
    }
}

TEST(SampleKernels, TheChosenSetIsTheFastestThisProcessorRuns)
{
    EXPECT_EQ(bestKernelSet(), avx2Usable() ? KernelSet::Avx2 : KernelSet::Sse2);
}

} // namespace
} // namespace korvalest::plugins::test
