// The kernels in AVX2, for processors that have it (chosen at run time; only
// this file's functions use AVX2 instructions).

#include <immintrin.h>

#include "sample_kernels.h"

// Every function from here on is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "sample_kernels_body.h"

namespace korvalest::plugins {

// A namespace of its own: the loops instantiated for these Ops must never be
// merged at link time with another set's (an anonymous one is not enough).
namespace avx2_kernels {

// Two float64 vectors: eight values.
struct Wide4 {
    __m256d lo;
    __m256d hi;
};

template <typename Sample>
struct Ops;

template <>
struct Ops<float> {
    static constexpr int32_t kStep = 8;
    using V = __m256;
    using W = Wide4;
    using M = __m256i;
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static W widen(V v)
    {
        return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
    }
    static W loadWidened(const float* p)
    {
        return {_mm256_cvtps_pd(_mm_loadu_ps(p)), _mm256_cvtps_pd(_mm_loadu_ps(p + 4))};
    }
    static V narrow(W w)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(w.lo)), _mm256_cvtpd_ps(w.hi), 1);
    }
    static W loadWide(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
    static void storeWide(double* p, W w)
    {
        _mm256_storeu_pd(p, w.lo);
        _mm256_storeu_pd(p + 4, w.hi);
    }
    static __m256d broadcast(double g) { return _mm256_set1_pd(g); }
    static W mul(W w, __m256d g) { return {_mm256_mul_pd(w.lo, g), _mm256_mul_pd(w.hi, g)}; }
    static W mul(W w, W g) { return {_mm256_mul_pd(w.lo, g.lo), _mm256_mul_pd(w.hi, g.hi)}; }
    static W add(W a, W b) { return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
    static W zeroWide() { return {_mm256_setzero_pd(), _mm256_setzero_pd()}; }
    static M zero() { return _mm256_setzero_si256(); }
    static M maxMagnitude(M m, V v)
    {
        return _mm256_max_epu32(m, _mm256_and_si256(_mm256_castps_si256(v), _mm256_set1_epi32(0x7FFFFFFF)));
    }
    static uint32_t reduce(M m)
    {
        const __m128i half = _mm_max_epu32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
        const __m128i quarter = _mm_max_epu32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128i eighth = _mm_max_epu32(quarter, _mm_shuffle_epi32(quarter, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(eighth)) << 1;
    }
};

template <>
struct Ops<double> {
    static constexpr int32_t kStep = 8;
    using V = Wide4;
    using W = Wide4;
    using M = __m256i;
    static V load(const double* p) { return Ops<float>::loadWide(p); }
    static void store(double* p, V v) { Ops<float>::storeWide(p, v); }
    static W widen(V v) { return v; }
    static W loadWidened(const double* p) { return load(p); }
    static V narrow(W w) { return w; }
    static W loadWide(const double* p) { return Ops<float>::loadWide(p); }
    static void storeWide(double* p, W w) { Ops<float>::storeWide(p, w); }
    static __m256d broadcast(double g) { return _mm256_set1_pd(g); }
    static W mul(W w, __m256d g) { return Ops<float>::mul(w, g); }
    static W mul(W w, W g) { return Ops<float>::mul(w, g); }
    static W add(W a, W b) { return Ops<float>::add(a, b); }
    static W zeroWide() { return {_mm256_setzero_pd(), _mm256_setzero_pd()}; }
    static M zero() { return _mm256_setzero_si256(); }
    static __m256i larger(__m256i a, __m256i b) // both non-negative
    {
        return _mm256_blendv_epi8(b, a, _mm256_cmpgt_epi64(a, b));
    }
    static M maxMagnitude(M m, V v)
    {
        const __m256i mask = _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF);
        const __m256i lo = _mm256_and_si256(_mm256_castpd_si256(v.lo), mask);
        const __m256i hi = _mm256_and_si256(_mm256_castpd_si256(v.hi), mask);
        return larger(m, larger(lo, hi));
    }
    static uint64_t reduce(M m)
    {
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), m);
        uint64_t largest = lanes[0];
        for (int k = 1; k < 4; ++k)
            largest = lanes[k] > largest ? lanes[k] : largest;
        return largest << 1;
    }
};

// Four gains side by side; the last few take the plain arithmetic.
void stepGains(double* gains, const double* targets, int32_t count, double step, int32_t frames,
               double* const* rows)
{
    const __m256d k = _mm256_set1_pd(step);
    int32_t r = 0;
    for (; r + 4 <= count; r += 4) {
        __m256d g = _mm256_loadu_pd(gains + r);
        const __m256d t = _mm256_loadu_pd(targets + r);
        double* row0 = rows[r];
        double* row1 = rows[r + 1];
        double* row2 = rows[r + 2];
        double* row3 = rows[r + 3];
        for (int32_t i = 0; i < frames; ++i) {
            g = _mm256_add_pd(g, _mm256_mul_pd(_mm256_sub_pd(t, g), k));
            const __m128d low = _mm256_castpd256_pd128(g);
            const __m128d high = _mm256_extractf128_pd(g, 1);
            _mm_storel_pd(row0 + i, low);
            _mm_storeh_pd(row1 + i, low);
            _mm_storel_pd(row2 + i, high);
            _mm_storeh_pd(row3 + i, high);
        }
        _mm256_storeu_pd(gains + r, g);
    }
    for (; r < count; ++r) { // held in a register: the chain is the only wait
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

} // namespace avx2_kernels

namespace kernel_tables {
const Kernels kAvx2{kernel_body::Body<avx2_kernels::Ops, float>::table(),
                   kernel_body::Body<avx2_kernels::Ops, double>::table(), avx2_kernels::stepGains};
} // namespace kernel_tables

} // namespace korvalest::plugins

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
