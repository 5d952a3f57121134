// The kernels in SSE2, which every x86-64 processor has.

#include <emmintrin.h>

#include "sample_kernels_body.h"

namespace korvalest::plugins {

// A namespace of its own: the loops instantiated for these Ops must never be
// merged at link time with another set's (an anonymous one is not enough).
namespace sse2_kernels {

// Two float64 vectors: four values.
struct Wide2 {
    __m128d lo;
    __m128d hi;
};

// Largest of non-negative 64-bit integers: SSE2 has no 64-bit comparison, so
// the high halves compare signed and, where equal, the low halves unsigned.
inline __m128i max64(__m128i a, __m128i b)
{
    const __m128i bias = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u));
    const __m128i x = _mm_xor_si128(a, bias);
    const __m128i y = _mm_xor_si128(b, bias);
    const __m128i gt = _mm_cmpgt_epi32(x, y);
    const __m128i eq = _mm_cmpeq_epi32(x, y);
    const __m128i gtHigh = _mm_shuffle_epi32(gt, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i gtLow = _mm_shuffle_epi32(gt, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i eqHigh = _mm_shuffle_epi32(eq, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i aLarger = _mm_or_si128(gtHigh, _mm_and_si128(eqHigh, gtLow));
    return _mm_or_si128(_mm_and_si128(aLarger, a), _mm_andnot_si128(aLarger, b));
}

template <typename Sample>
struct Ops;

template <>
struct Ops<float> {
    static constexpr int32_t kStep = 4;
    using V = __m128;
    using W = Wide2;
    using M = __m128i;
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static W widen(V v) { return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))}; }
    static W loadWidened(const float* p)
    {
        return {_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))),
                _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2))))};
    }
    static V narrow(W w) { return _mm_movelh_ps(_mm_cvtpd_ps(w.lo), _mm_cvtpd_ps(w.hi)); }
    static W loadWide(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    static void storeWide(double* p, W w)
    {
        _mm_storeu_pd(p, w.lo);
        _mm_storeu_pd(p + 2, w.hi);
    }
    static __m128d broadcast(double g) { return _mm_set1_pd(g); }
    static W mul(W w, __m128d g) { return {_mm_mul_pd(w.lo, g), _mm_mul_pd(w.hi, g)}; }
    static W mul(W w, W g) { return {_mm_mul_pd(w.lo, g.lo), _mm_mul_pd(w.hi, g.hi)}; }
    static W add(W a, W b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    static W zeroWide() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
    static M zero() { return _mm_setzero_si128(); }
    static M maxMagnitude(M m, V v)
    {
        const __m128i magnitude = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7FFFFFFF));
        const __m128i larger = _mm_cmpgt_epi32(magnitude, m); // both non-negative
        return _mm_or_si128(_mm_and_si128(larger, magnitude), _mm_andnot_si128(larger, m));
    }
    static uint32_t reduce(M m)
    {
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), m);
        uint32_t largest = lanes[0];
        for (int k = 1; k < 4; ++k)
            largest = lanes[k] > largest ? lanes[k] : largest;
        return largest << 1;
    }
};

template <>
struct Ops<double> {
    static constexpr int32_t kStep = 4;
    using V = Wide2;
    using W = Wide2;
    using M = __m128i;
    static V load(const double* p) { return Ops<float>::loadWide(p); }
    static void store(double* p, V v) { Ops<float>::storeWide(p, v); }
    static W widen(V v) { return v; }
    static W loadWidened(const double* p) { return load(p); }
    static V narrow(W w) { return w; }
    static W loadWide(const double* p) { return Ops<float>::loadWide(p); }
    static void storeWide(double* p, W w) { Ops<float>::storeWide(p, w); }
    static __m128d broadcast(double g) { return _mm_set1_pd(g); }
    static W mul(W w, __m128d g) { return Ops<float>::mul(w, g); }
    static W mul(W w, W g) { return Ops<float>::mul(w, g); }
    static W add(W a, W b) { return Ops<float>::add(a, b); }
    static W zeroWide() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
    static M zero() { return _mm_setzero_si128(); }
    static M maxMagnitude(M m, V v)
    {
        const __m128i mask = _mm_set_epi32(0x7FFFFFFF, -1, 0x7FFFFFFF, -1);
        const __m128i lo = _mm_and_si128(_mm_castpd_si128(v.lo), mask);
        const __m128i hi = _mm_and_si128(_mm_castpd_si128(v.hi), mask);
        return max64(m, max64(lo, hi));
    }
    static uint64_t reduce(M m)
    {
        alignas(16) uint64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), m);
        return (lanes[0] > lanes[1] ? lanes[0] : lanes[1]) << 1;
    }
};

// Frames of V vectors of gains (2 V gains from rows[0]), stepped in one loop
// so that their chains overlap; every two frames a vector's values are turned
// into two row stores. V is a constant so the gains stay in registers.
template <int V>
inline void stepVectors(double* gains, const double* targets, __m128d k, int32_t frames, double* const* rows)
{
    __m128d g[V];
    __m128d t[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        g[v] = _mm_loadu_pd(gains + 2 * v);
        t[v] = _mm_loadu_pd(targets + 2 * v);
    }
    int32_t i = 0;
    for (; i + 2 <= frames; i += 2)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            const __m128d f0 = g[v] = _mm_add_pd(g[v], _mm_mul_pd(_mm_sub_pd(t[v], g[v]), k));
            const __m128d f1 = g[v] = _mm_add_pd(g[v], _mm_mul_pd(_mm_sub_pd(t[v], g[v]), k));
            _mm_storeu_pd(rows[2 * v] + i, _mm_unpacklo_pd(f0, f1));
            _mm_storeu_pd(rows[2 * v + 1] + i, _mm_unpackhi_pd(f0, f1));
        }
    if (i < frames)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            g[v] = _mm_add_pd(g[v], _mm_mul_pd(_mm_sub_pd(t[v], g[v]), k));
            _mm_storel_pd(rows[2 * v] + i, g[v]);
            _mm_storeh_pd(rows[2 * v + 1] + i, g[v]);
        }
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
        _mm_storeu_pd(gains + 2 * v, g[v]);
}

// The gain steps of this set, for the grouping the kernels share.
struct GainSteps {
    static constexpr int32_t kLanes = 2;
    template <int V>
    static void step(double* gains, const double* targets, double step, int32_t frames, double* const* rows)
    {
        stepVectors<V>(gains, targets, _mm_set1_pd(step), frames, rows);
    }
};

} // namespace sse2_kernels

namespace kernel_tables {
const Kernels kSse2{kernel_body::Body<sse2_kernels::Ops, float>::table(),
                   kernel_body::Body<sse2_kernels::Ops, double>::table(),
                   kernel_body::stepGainGroups<sse2_kernels::GainSteps>};
} // namespace kernel_tables

} // namespace korvalest::plugins
