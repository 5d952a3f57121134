#pragma once
// The per-sample loops of the output pass and the RECORDER's capture, in one
// table per instruction set: the plain loops (the reference), SSE2 and AVX2.
// Every table gives the same bits: products are formed in float64 and
// narrowed to the block's type exactly as the plain loops do, with no fused
// multiply-add. The table is chosen once per process, off the audio thread.
//
// Scans return the largest sample word shifted left by one (the sign
// dropped): 0 when every sample is +-0, kNonFiniteShifted or more when a NaN
// or an infinity is present.

#include <cstdint>

namespace korvalest::plugins {

template <typename Sample>
struct SampleBits;
template <>
struct SampleBits<float> {
    using Word = uint32_t;
    static constexpr Word kNonFiniteShifted = 0xFF000000u;
};
template <>
struct SampleBits<double> {
    using Word = uint64_t;
    static constexpr Word kNonFiniteShifted = 0xFFE0000000000000u;
};

template <typename Sample>
struct ScanPair {
    typename SampleBits<Sample>::Word input = 0;  // largest word read
    typename SampleBits<Sample>::Word output = 0; // largest word written
};

template <typename Sample>
struct SampleKernels {
    using Word = typename SampleBits<Sample>::Word;
    // out = in; the scan of what was copied.
    Word (*copy)(const Sample* in, Sample* out, int32_t count);
    // out = (Sample)((double)in * gain), or * gains[i]; the scan of out (the
    // metered forms also scan in).
    ScanPair<Sample> (*scale)(const Sample* in, Sample* out, int32_t count, double gain);
    ScanPair<Sample> (*ramp)(const Sample* in, Sample* out, int32_t count, const double* gains);
    ScanPair<Sample> (*meteredScale)(const Sample* in, Sample* out, int32_t count, double gain);
    ScanPair<Sample> (*meteredRamp)(const Sample* in, Sample* out, int32_t count, const double* gains);
    // out = (Sample)(sum * gain), or * gains[i], where sum starts at 0.0 and
    // adds (double)terms[t][i] term by term in order; the scan of out.
    Word (*scaleSum)(const Sample* const* terms, int32_t termCount, Sample* out, int32_t count, double gain);
    Word (*rampSum)(const Sample* const* terms, int32_t termCount, Sample* out, int32_t count, const double* gains);
    // out = (Sample)in (the PLAYER's float scratch); the scan of out.
    Word (*widen)(const float* in, Sample* out, int32_t count);
    // out = (float)in (the RECORDER's scratch); the scan of the floats written.
    uint32_t (*narrow)(const Sample* in, float* out, int32_t count);
};

enum class KernelSet { Plain, Sse2, Avx2 };

struct Kernels {
    SampleKernels<float> f32;
    SampleKernels<double> f64;
    // Steps `count` independent gains `frames` times toward their targets,
    // gain += (target - gain) * step, writing gain r's value after frame i
    // to rows[r][i].
    void (*stepGains)(double* gains, const double* targets, int32_t count, double step, int32_t frames,
                      double* const* rows);
    template <typename Sample>
    const SampleKernels<Sample>& of() const
    {
        if constexpr (sizeof(Sample) == sizeof(float))
            return f32;
        else
            return f64;
    }
};

// The table of one set (Avx2 only where avx2Usable()).
const Kernels& kernelsOf(KernelSet set);
// Whether this processor and its operating system run AVX2 code.
bool avx2Usable();
// The fastest set usable here, found at the first call.
KernelSet bestKernelSet();

namespace kernel_tables {
extern const Kernels kPlain;
extern const Kernels kSse2;
extern const Kernels kAvx2;
} // namespace kernel_tables

} // namespace korvalest::plugins
