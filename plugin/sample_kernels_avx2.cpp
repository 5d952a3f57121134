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

// Frames of V vectors of gains (4 V gains from rows[0]), stepped in one loop
// so that their chains overlap; every four frames a vector's values are
// turned into four row stores. V is a constant so the gains stay in registers.
template <int V>
inline void stepVectors(double* gains, const double* targets, __m256d k, int32_t frames, double* const* rows)
{
    __m256d g[V];
    __m256d t[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        g[v] = _mm256_loadu_pd(gains + 4 * v);
        t[v] = _mm256_loadu_pd(targets + 4 * v);
    }
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            const __m256d f0 = g[v] = _mm256_add_pd(g[v], _mm256_mul_pd(_mm256_sub_pd(t[v], g[v]), k));
            const __m256d f1 = g[v] = _mm256_add_pd(g[v], _mm256_mul_pd(_mm256_sub_pd(t[v], g[v]), k));
            const __m256d f2 = g[v] = _mm256_add_pd(g[v], _mm256_mul_pd(_mm256_sub_pd(t[v], g[v]), k));
            const __m256d f3 = g[v] = _mm256_add_pd(g[v], _mm256_mul_pd(_mm256_sub_pd(t[v], g[v]), k));
            // fj holds frame i + j of four gains; each row takes one gain's four frames.
            const __m256d a = _mm256_unpacklo_pd(f0, f1);
            const __m256d b = _mm256_unpackhi_pd(f0, f1);
            const __m256d c = _mm256_unpacklo_pd(f2, f3);
            const __m256d d = _mm256_unpackhi_pd(f2, f3);
            double* const* row = rows + 4 * v;
            _mm256_storeu_pd(row[0] + i, _mm256_permute2f128_pd(a, c, 0x20));
            _mm256_storeu_pd(row[1] + i, _mm256_permute2f128_pd(b, d, 0x20));
            _mm256_storeu_pd(row[2] + i, _mm256_permute2f128_pd(a, c, 0x31));
            _mm256_storeu_pd(row[3] + i, _mm256_permute2f128_pd(b, d, 0x31));
        }
    }
    for (; i < frames; ++i)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            g[v] = _mm256_add_pd(g[v], _mm256_mul_pd(_mm256_sub_pd(t[v], g[v]), k));
            const __m128d low = _mm256_castpd256_pd128(g[v]);
            const __m128d high = _mm256_extractf128_pd(g[v], 1);
            _mm_storel_pd(rows[4 * v] + i, low);
            _mm_storeh_pd(rows[4 * v + 1] + i, low);
            _mm_storel_pd(rows[4 * v + 2] + i, high);
            _mm_storeh_pd(rows[4 * v + 3] + i, high);
        }
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
        _mm256_storeu_pd(gains + 4 * v, g[v]);
}

// The gain steps of this set, for the grouping the kernels share.
struct GainSteps {
    static constexpr int32_t kLanes = 4;
    template <int V>
    static void step(double* gains, const double* targets, double step, int32_t frames, double* const* rows)
    {
        stepVectors<V>(gains, targets, _mm256_set1_pd(step), frames, rows);
    }
};

} // namespace avx2_kernels

namespace kernel_tables {
const Kernels kAvx2{kernel_body::Body<avx2_kernels::Ops, float>::table(),
                   kernel_body::Body<avx2_kernels::Ops, double>::table(),
                   kernel_body::stepGainGroups<avx2_kernels::GainSteps>};
} // namespace kernel_tables

} // namespace korvalest::plugins

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
