#pragma once
// The AVX2 kernel's vector operations and vectors in flight, for the kernel file and for the
// benchmarks' plain loop, which must step exactly as the kernel does. Only for files built with
// the kernel's own flags (render/kernel_flags.cmake). Internal linkage, as in kernels_lanes.h.

#include "render/kernels_lanes.h"

#include <immintrin.h>

namespace {

// Four lanes of double precision: pixel for pixel the plain kernel, with its points (the
// per-pixel running sum of x) and its order of operations, a doubled first and then times b.
struct Avx2Ops {
    typedef __m256d Vector;
    typedef double Scalar;
    typedef DoubleFeed Feed;
    static constexpr bool pointsInRegisters = true;
    static constexpr int width = 4;
    static Vector Zero() { return _mm256_setzero_pd(); }
    static Vector Set(Scalar s) { return _mm256_set1_pd(s); }
    static Vector Load(const Scalar* p) { return _mm256_load_pd(p); }
    static void Store(Scalar* p, Vector v) { _mm256_store_pd(p, v); }
    static Vector Add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm256_sub_pd(a, b); }
    static Vector Mul(Vector a, Vector b) { return _mm256_mul_pd(a, b); }
    static Vector Doubled(Vector a, Vector b, Vector two) { return _mm256_mul_pd(_mm256_mul_pd(a, two), b); }
    static Vector Below(Vector s, Vector four) { return _mm256_cmp_pd(s, four, _CMP_LT_OQ); }
    static unsigned Bits(Vector mask) { return static_cast<unsigned>(_mm256_movemask_pd(mask)); }
    static Vector Clear(unsigned bits, Vector v)
    {
        static constexpr LaneMaskTable<int64_t, 4> table;
        return _mm256_andnot_pd(_mm256_load_pd(reinterpret_cast<const double*>(table.masks[bits])), v);
    }
    static Vector Equal(Vector v, Vector w) { return _mm256_cmp_pd(v, w, _CMP_EQ_OQ); }
    static unsigned SameBits(Vector a, Vector b, Vector sa, Vector sb) { return Bits(_mm256_and_pd(Equal(a, sa), Equal(b, sb))); }
    static Vector AtMost(Vector v, Vector w) { return _mm256_cmp_pd(v, w, _CMP_LE_OQ); }
};

// Vectors in flight, as measured fastest with sixteen and with eight registers.
#if defined(__x86_64__)
constexpr int avx2Groups = 6;
#else
constexpr int avx2Groups = 3;
#endif

}  // namespace
