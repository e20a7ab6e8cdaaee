#pragma once
// The AVX kernel's vector operations and vectors in flight, for the kernel file and for the
// benchmarks' plain loop, which must step exactly as the kernel does. Only for files built with
// the kernel's own flags (render/kernel_flags.cmake). Internal linkage, as in kernels_lanes.h.

#include "render/kernels_lanes.h"

#include <immintrin.h>

namespace {

// Eight lanes of single precision: pixel for pixel the SSE kernel, whose lanes' points the
// float feed reproduces (an eight-lane vector simply holds two of its four-pixel groups).
struct AvxOps {
    typedef __m256 Vector;
    typedef float Scalar;
    typedef FloatFeed Feed;
    static constexpr bool pointsInRegisters = false;
    static constexpr int width = 8;
    static Vector Zero() { return _mm256_setzero_ps(); }
    static Vector Set(Scalar s) { return _mm256_set1_ps(s); }
    static Vector Load(const Scalar* p) { return _mm256_load_ps(p); }
    static void Store(Scalar* p, Vector v) { _mm256_store_ps(p, v); }
    static Vector Add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm256_sub_ps(a, b); }
    static Vector Mul(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    static Vector Doubled(Vector a, Vector b, Vector two)
    {
        return _mm256_mul_ps(_mm256_mul_ps(a, b), two);
    }
    static Vector Below(Vector s, Vector four) { return _mm256_cmp_ps(s, four, _CMP_LT_OQ); }
    static unsigned Bits(Vector mask) { return static_cast<unsigned>(_mm256_movemask_ps(mask)); }
    static Vector Clear(unsigned bits, Vector v)
    {
        static constexpr LaneMaskTable<int32_t, 4> table;
        const __m128 low = _mm_load_ps(reinterpret_cast<const float*>(table.masks[bits & 15]));
        const __m128 high = _mm_load_ps(reinterpret_cast<const float*>(table.masks[bits >> 4]));
        return _mm256_andnot_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1), v);
    }
    static Vector Equal(Vector v, Vector w) { return _mm256_cmp_ps(v, w, _CMP_EQ_OQ); }
    static unsigned SameBits(Vector a, Vector b, Vector sa, Vector sb) { return Bits(_mm256_and_ps(Equal(a, sa), Equal(b, sb))); }
};

// Vectors in flight, as measured fastest with sixteen and with eight registers.
#if defined(__x86_64__)
constexpr int avxGroups = 5;
#else
constexpr int avxGroups = 2;
#endif

}  // namespace
