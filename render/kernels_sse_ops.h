#pragma once
// The SSE and SSE2 kernels' vector operations and vectors in flight, for the kernel file and
// for the benchmarks' plain loop, which must step exactly as the kernels do. Internal linkage,
// as in kernels_lanes.h.

#include "render/kernels_lanes.h"

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

// Four lanes of single precision, a*b then doubled.
struct SseOps {
    typedef __m128 Vector;
    typedef float Scalar;
    typedef FloatFeed Feed;
    static constexpr bool pointsInRegisters = true;
    static constexpr int width = 4;
    static Vector Zero() { return _mm_setzero_ps(); }
    static Vector Set(Scalar s) { return _mm_set1_ps(s); }
    static Vector Load(const Scalar* p) { return _mm_load_ps(p); }
    static void Store(Scalar* p, Vector v) { _mm_store_ps(p, v); }
    static Vector Add(Vector a, Vector b) { return _mm_add_ps(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm_sub_ps(a, b); }
    static Vector Mul(Vector a, Vector b) { return _mm_mul_ps(a, b); }
    static Vector Doubled(Vector a, Vector b, Vector two)
    {
        return _mm_mul_ps(_mm_mul_ps(a, b), two);
    }
    // Ordered "less than": infinity and not-a-number are never below 4.
    static Vector Below(Vector s, Vector four) { return _mm_cmplt_ps(s, four); }
    static unsigned Bits(Vector mask) { return static_cast<unsigned>(_mm_movemask_ps(mask)); }
    static Vector Clear(unsigned bits, Vector v)
    {
        static constexpr LaneMaskTable<int32_t, 4> table;
        return _mm_andnot_ps(_mm_load_ps(reinterpret_cast<const float*>(table.masks[bits])), v);
    }
    static Vector Equal(Vector v, Vector w) { return _mm_cmpeq_ps(v, w); }
    static unsigned SameBits(Vector a, Vector b, Vector sa, Vector sb) { return Bits(_mm_and_ps(_mm_cmpeq_ps(a, sa), _mm_cmpeq_ps(b, sb))); }
};

// Two lanes of double precision, a*b then doubled. The lanes' points are two running sums of
// 2 dx, from xMin and from xMin + dx, so they differ from the plain kernel's one running sum of
// dx wherever the two round apart.
struct Sse2Ops {
    typedef __m128d Vector;
    typedef double Scalar;
    typedef PairFeed Feed;
    static constexpr bool pointsInRegisters = true;
    static constexpr int width = 2;
    static Vector Zero() { return _mm_setzero_pd(); }
    static Vector Set(Scalar s) { return _mm_set1_pd(s); }
    static Vector Load(const Scalar* p) { return _mm_load_pd(p); }
    static void Store(Scalar* p, Vector v) { _mm_store_pd(p, v); }
    static Vector Add(Vector a, Vector b) { return _mm_add_pd(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm_sub_pd(a, b); }
    static Vector Mul(Vector a, Vector b) { return _mm_mul_pd(a, b); }
    static Vector Doubled(Vector a, Vector b, Vector two)
    {
        return _mm_mul_pd(_mm_mul_pd(a, b), two);
    }
    static Vector Below(Vector s, Vector four) { return _mm_cmplt_pd(s, four); }
    static unsigned Bits(Vector mask) { return static_cast<unsigned>(_mm_movemask_pd(mask)); }
    static Vector Clear(unsigned bits, Vector v)
    {
        static constexpr LaneMaskTable<int64_t, 2> table;
        return _mm_andnot_pd(_mm_load_pd(reinterpret_cast<const double*>(table.masks[bits])), v);
    }
    static Vector Equal(Vector v, Vector w) { return _mm_cmpeq_pd(v, w); }
    static unsigned SameBits(Vector a, Vector b, Vector sa, Vector sb) { return Bits(_mm_and_pd(_mm_cmpeq_pd(a, sa), _mm_cmpeq_pd(b, sb))); }
    static Vector AtMost(Vector v, Vector w) { return _mm_cmple_pd(v, w); }
};

// Vectors in flight and where the points live: 32-bit x86 has eight vector registers, 64-bit
// sixteen; the choices are the ones that measured fastest on each.
#if defined(__x86_64__)
constexpr int sseGroups = 6;
constexpr int sse2Groups = 6;
#else
constexpr int sseGroups = 3;
constexpr int sse2Groups = 3;
#endif

}  // namespace
