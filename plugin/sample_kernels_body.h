#pragma once
// The kernels' loops over an instruction set's vector operations, included by
// each instruction set's file (compiled there for that set). Ops<Sample>
// gives, for kStep samples at a time: load and store of samples (V), the same
// values widened to float64 (W) and back (loadWidened: samples loaded straight
// into W), W arithmetic, and the running largest magnitude word (M). The last count % kStep samples take the plain
// arithmetic, one by one. Everything here has internal linkage or depends on
// the including file's own Ops, which each file declares in a namespace named
// after its instruction set: no set's copy of a function may stand in for
// another's at link time.

#include "sample_kernels.h"

namespace korvalest::plugins::kernel_body {

template <typename Sample>
static inline typename SampleBits<Sample>::Word shiftedWord(Sample x)
{
    using Word = typename SampleBits<Sample>::Word;
    return static_cast<Word>(__builtin_bit_cast(Word, x) << 1);
}

template <typename Word>
static inline Word larger(Word a, Word b)
{
    return a > b ? a : b;
}

template <template <typename> class Ops, typename Sample>
struct Body {
    using O = Ops<Sample>;
    using F = Ops<float>;
    using Word = typename SampleBits<Sample>::Word;
    static constexpr int32_t kStep = O::kStep;

    static Word copy(const Sample* in, Sample* out, int32_t count)
    {
        auto m = O::zero();
        int32_t i = 0;
        for (; i + kStep <= count; i += kStep) {
            const auto v = O::load(in + i);
            O::store(out + i, v);
            m = O::maxMagnitude(m, v);
        }
        Word largest = O::reduce(m);
        for (; i < count; ++i) {
            out[i] = in[i];
            largest = larger(largest, shiftedWord(in[i]));
        }
        return largest;
    }

    // With MeterInput the input's scan comes from the same pass; without it
    // the samples are loaded straight into their float64 form.
    template <bool MeterInput, bool Ramp>
    static ScanPair<Sample> product(const Sample* in, Sample* out, int32_t count, double gain, const double* gains)
    {
        auto mi = O::zero();
        auto mo = O::zero();
        const auto g = O::broadcast(gain);
        int32_t i = 0;
        for (; i + kStep <= count; i += kStep) {
            typename O::W wide;
            if constexpr (MeterInput) {
                const auto v = O::load(in + i);
                mi = O::maxMagnitude(mi, v);
                wide = O::widen(v);
            } else {
                wide = O::loadWidened(in + i);
            }
            const auto w = O::narrow(Ramp ? O::mul(wide, O::loadWide(gains + i)) : O::mul(wide, g));
            O::store(out + i, w);
            mo = O::maxMagnitude(mo, w);
        }
        ScanPair<Sample> scan{MeterInput ? O::reduce(mi) : Word{0}, O::reduce(mo)};
        for (; i < count; ++i) {
            if constexpr (MeterInput)
                scan.input = larger(scan.input, shiftedWord(in[i]));
            out[i] = static_cast<Sample>(static_cast<double>(in[i]) * (Ramp ? gains[i] : gain));
            scan.output = larger(scan.output, shiftedWord(out[i]));
        }
        return scan;
    }
    static ScanPair<Sample> scale(const Sample* in, Sample* out, int32_t count, double gain)
    {
        return product<false, false>(in, out, count, gain, nullptr);
    }
    static ScanPair<Sample> ramp(const Sample* in, Sample* out, int32_t count, const double* gains)
    {
        return product<false, true>(in, out, count, 0.0, gains);
    }
    static ScanPair<Sample> meteredScale(const Sample* in, Sample* out, int32_t count, double gain)
    {
        return product<true, false>(in, out, count, gain, nullptr);
    }
    static ScanPair<Sample> meteredRamp(const Sample* in, Sample* out, int32_t count, const double* gains)
    {
        return product<true, true>(in, out, count, 0.0, gains);
    }

    // The terms are added in order from 0.0 in registers, kStep frames at a
    // time: the same additions as a sum kept in memory, without its traffic.
    template <bool Ramp>
    static Word sum(const Sample* const* terms, int32_t termCount, Sample* out, int32_t count, double gain,
                    const double* gains)
    {
        auto m = O::zero();
        const auto g = O::broadcast(gain);
        int32_t i = 0;
        for (; i + kStep <= count; i += kStep) {
            auto total = O::zeroWide();
            for (int32_t t = 0; t < termCount; ++t)
                total = O::add(total, O::loadWidened(terms[t] + i));
            const auto w = O::narrow(Ramp ? O::mul(total, O::loadWide(gains + i)) : O::mul(total, g));
            O::store(out + i, w);
            m = O::maxMagnitude(m, w);
        }
        Word largest = O::reduce(m);
        for (; i < count; ++i) {
            double total = 0.0;
            for (int32_t t = 0; t < termCount; ++t)
                total += static_cast<double>(terms[t][i]);
            out[i] = static_cast<Sample>(total * (Ramp ? gains[i] : gain));
            largest = larger(largest, shiftedWord(out[i]));
        }
        return largest;
    }
    static Word scaleSum(const Sample* const* terms, int32_t termCount, Sample* out, int32_t count, double gain)
    {
        return sum<false>(terms, termCount, out, count, gain, nullptr);
    }
    static Word rampSum(const Sample* const* terms, int32_t termCount, Sample* out, int32_t count,
                        const double* gains)
    {
        return sum<true>(terms, termCount, out, count, 0.0, gains);
    }

    static Word widen(const float* in, Sample* out, int32_t count)
    {
        if constexpr (sizeof(Sample) == sizeof(float)) {
            return copy(in, out, count);
        } else {
            auto m = O::zero();
            int32_t i = 0;
            for (; i + kStep <= count; i += kStep) {
                const auto w = F::widen(F::load(in + i)); // float64 values are the samples
                O::store(out + i, w);
                m = O::maxMagnitude(m, w);
            }
            Word largest = O::reduce(m);
            for (; i < count; ++i) {
                out[i] = static_cast<Sample>(in[i]);
                largest = larger(largest, shiftedWord(out[i]));
            }
            return largest;
        }
    }

    static uint32_t narrow(const Sample* in, float* out, int32_t count)
    {
        if constexpr (sizeof(Sample) == sizeof(float)) {
            return copy(in, out, count);
        } else {
            auto m = F::zero();
            int32_t i = 0;
            for (; i + kStep <= count; i += kStep) {
                const auto v = F::narrow(O::load(in + i));
                F::store(out + i, v);
                m = F::maxMagnitude(m, v);
            }
            uint32_t largest = F::reduce(m);
            for (; i < count; ++i) {
                out[i] = static_cast<float>(in[i]);
                largest = larger(largest, shiftedWord(out[i]));
            }
            return largest;
        }
    }

    static constexpr SampleKernels<Sample> table()
    {
        return {copy, scale, ramp, meteredScale, meteredRamp, scaleSum, rampSum, widen, narrow};
    }
};

// Steps `count` gains a group of up to four vectors at a time, the vectors of
// a group side by side (GainSteps::step<V> steps V vectors of
// GainSteps::kLanes gains); the last few gains take the plain arithmetic,
// each held in a register, where the chain is the only wait.
template <typename GainSteps>
static void stepGainGroups(double* gains, const double* targets, int32_t count, double step, int32_t frames,
                           double* const* rows)
{
    constexpr int32_t kLanes = GainSteps::kLanes;
    int32_t r = 0;
    for (; r + 4 * kLanes <= count; r += 4 * kLanes)
        GainSteps::template step<4>(gains + r, targets + r, step, frames, rows + r);
    const int32_t vectors = (count - r) / kLanes;
    if (vectors == 3)
        GainSteps::template step<3>(gains + r, targets + r, step, frames, rows + r);
    else if (vectors == 2)
        GainSteps::template step<2>(gains + r, targets + r, step, frames, rows + r);
    else if (vectors == 1)
        GainSteps::template step<1>(gains + r, targets + r, step, frames, rows + r);
    for (r += vectors * kLanes; r < count; ++r) {
        double g = gains[r];
        const double t = targets[r];
        double* row = rows[r];
        for (int32_t i = 0; i < frames; ++i) {
            g = g + (t - g) * step;
            row[i] = g;
        }
        gains[r] = g;
    }
}

} // namespace korvalest::plugins::kernel_body
