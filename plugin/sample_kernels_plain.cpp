// The plain loops: the reference every other kernel set matches bit for bit,
// and the choice of set.

#include <algorithm>
#include <bit>

#include "sample_kernels.h"

namespace korvalest::plugins {

namespace {

// Shifting the sign bit out makes unsigned comparison order by magnitude. Example: -1.0f has word
// 0xBF800000, which shifts to 0x7F000000, the same as +1.0f. An infinity or NaN, with all exponent
// bits set, lands at or above kNonFiniteShifted.
template <typename Sample>
typename SampleBits<Sample>::Word shifted(Sample x)
{
    using Word = typename SampleBits<Sample>::Word;
    return static_cast<Word>(std::bit_cast<Word>(x) << 1);
}

template <typename Sample>
typename SampleBits<Sample>::Word copy(const Sample* in, Sample* out, int32_t count)
{
    // Starting at 0 makes an empty count return 0, the same result as all-zero samples.
    typename SampleBits<Sample>::Word largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = in[i];
        largest = std::max(largest, shifted(in[i]));
    }
    return largest;
}

template <typename Sample>
ScanPair<Sample> scale(const Sample* in, Sample* out, int32_t count, double gain)
{
    ScanPair<Sample> scan;
    for (int32_t i = 0; i < count; ++i) {
        // The input is scanned even here, so this one loop also fills the metered slot of the
        // table.
        scan.input = std::max(scan.input, shifted(in[i]));
        // The product is formed in double and rounded once to Sample. Every vector set narrows the
        // same way, which is what keeps them bit-identical.
        out[i] = static_cast<Sample>(static_cast<double>(in[i]) * gain);
        scan.output = std::max(scan.output, shifted(out[i]));
    }
    return scan;
}

template <typename Sample>
ScanPair<Sample> ramp(const Sample* in, Sample* out, int32_t count, const double* gains)
{
    ScanPair<Sample> scan;
    for (int32_t i = 0; i < count; ++i) {
        scan.input = std::max(scan.input, shifted(in[i]));
        out[i] = static_cast<Sample>(static_cast<double>(in[i]) * gains[i]);
        scan.output = std::max(scan.output, shifted(out[i]));
    }
    return scan;
}

// The sum of one frame's terms, added in order from 0.0.
template <typename Sample>
double sumOf(const Sample* const* terms, int32_t termCount, int32_t i)
{
    // Terms are added in index order from 0.0. Another order could round differently and break the
    // match with the vector sets.
    double sum = 0.0;
    for (int32_t t = 0; t < termCount; ++t)
        sum += static_cast<double>(terms[t][i]);
    return sum;
}

template <typename Sample>
typename SampleBits<Sample>::Word scaleSum(const Sample* const* terms, int32_t termCount, Sample* out, int32_t count,
                                           double gain)
{
    typename SampleBits<Sample>::Word largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<Sample>(sumOf(terms, termCount, i) * gain);
        largest = std::max(largest, shifted(out[i]));
    }
    return largest;
}

template <typename Sample>
typename SampleBits<Sample>::Word rampSum(const Sample* const* terms, int32_t termCount, Sample* out, int32_t count,
                                          const double* gains)
{
    typename SampleBits<Sample>::Word largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<Sample>(sumOf(terms, termCount, i) * gains[i]);
        largest = std::max(largest, shifted(out[i]));
    }
    return largest;
}

template <typename Sample>
typename SampleBits<Sample>::Word widen(const float* in, Sample* out, int32_t count)
{
    typename SampleBits<Sample>::Word largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<Sample>(in[i]);
        largest = std::max(largest, shifted(out[i]));
    }
    return largest;
}

template <typename Sample>
uint32_t narrow(const Sample* in, float* out, int32_t count)
{
    uint32_t largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The scan covers the narrowed floats, so it is a float word even when Sample is double.
        out[i] = static_cast<float>(in[i]);
        largest = std::max(largest, shifted(out[i]));
    }
    return largest;
}

// Each gain's chain of steps is independent, so running frames outside and gains inside gives the
// same values as the vector sets' grouping. Example: gain 0, target 1, step 0.5 writes 0.5, 0.75,
// 0.875.
void stepGains(double* gains, const double* targets, int32_t count, double step, int32_t frames,
               double* const* rows)
{
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t r = 0; r < count; ++r) {
            gains[r] = gains[r] + (targets[r] - gains[r]) * step;
            rows[r][i] = gains[r];
        }
}

template <typename Sample>
constexpr SampleKernels<Sample> plainKernels()
{
    // scale and ramp already scan their input, so they also fill the meteredScale and meteredRamp
    // slots.
    return {copy<Sample>,     scale<Sample>,   ramp<Sample>,  scale<Sample>, ramp<Sample>,
            scaleSum<Sample>, rampSum<Sample>, widen<Sample>, narrow<Sample>};
}

} // namespace

namespace kernel_tables {
const Kernels kPlain{plainKernels<float>(), plainKernels<double>(), stepGains};
} // namespace kernel_tables

bool avx2Usable()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // libgcc's probe also asks the operating system whether it saves the
    // AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    // Without this probe AVX2 is reported unusable, so bestKernelSet picks SSE2.
    return false;
#endif
}

const Kernels& kernelsOf(KernelSet set)
{
    // Any value not listed falls back to the plain table.
    switch (set) {
    case KernelSet::Avx2: return kernel_tables::kAvx2;
    case KernelSet::Sse2: return kernel_tables::kSse2;
    case KernelSet::Plain:
    default: return kernel_tables::kPlain;
    }
}

KernelSet bestKernelSet()
{
    // The probe runs once, at the first call; later calls return the stored choice. Plain is never
    // chosen here.
    static const KernelSet best = avx2Usable() ? KernelSet::Avx2 : KernelSet::Sse2;
    return best;
}

} // namespace korvalest::plugins
