#pragma once
// The 512-bit forms of the AVX and AVX2 kernels' vector operations and vectors in flight, for
// the wide kernel file and for the benchmarks' plain loop, which must step exactly as the
// kernels do. Only for files built with the wide kernels' flags (render/kernel_flags.cmake).
// Internal linkage, as in kernels_lanes.h.

#include "render/kernels_lanes.h"

#include <immintrin.h>

namespace {

// A comparison's mask as bits in a general register. Kept opaque: the compiler otherwise folds
// the running lanes into the next step's comparison as its write mask, which puts a move into a
// mask register and the comparison itself on every step's chain from one step to the next,
// which measured slower (docs/performance.md).
inline unsigned LaneBits(unsigned mask)
{
    __asm__("" : "+r"(mask));
    return mask;
}

// Sixteen lanes of single precision for the method AVX: pixel for pixel the SSE kernel, whose
// lanes' points the float feed reproduces (a vector holds four of its four-pixel groups), with
// its order of operations, a*b then doubled. The comparisons give a mask register's bits, and a
// finished lane is cleared under a mask.
struct Avx512FloatOps {
    typedef __m512 Vector;
    typedef float Scalar;
    typedef FloatFeed Feed;
    static constexpr bool pointsInRegisters = true;
    static constexpr int width = 16;
    static Vector Zero() { return _mm512_setzero_ps(); }
    static Vector Set(Scalar s) { return _mm512_set1_ps(s); }
    static Vector Load(const Scalar* p) { return _mm512_load_ps(p); }
    static void Store(Scalar* p, Vector v) { _mm512_store_ps(p, v); }
    static Vector Add(Vector a, Vector b) { return _mm512_add_ps(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm512_sub_ps(a, b); }
    static Vector Mul(Vector a, Vector b) { return _mm512_mul_ps(a, b); }
    static Vector Doubled(Vector a, Vector b, Vector two) { return _mm512_mul_ps(_mm512_mul_ps(a, b), two); }
    static __mmask16 Below(Vector s, Vector four) { return _mm512_cmp_ps_mask(s, four, _CMP_LT_OQ); }
    static unsigned Bits(__mmask16 mask) { return LaneBits(mask); }
    static Vector Clear(unsigned bits, Vector v) { return _mm512_maskz_mov_ps(static_cast<__mmask16>(~bits), v); }
    static __mmask16 Equal(Vector v, Vector w) { return _mm512_cmp_ps_mask(v, w, _CMP_EQ_OQ); }
    static unsigned SameBits(Vector a, Vector b, Vector sa, Vector sb) { return Bits(_mm512_mask_cmp_ps_mask(Equal(a, sa), b, sb, _CMP_EQ_OQ)); }
};

// Eight lanes of double precision for the method AVX2: pixel for pixel the plain kernel, with
// its points (the per-pixel running sum of x) and its order of operations, a doubled first and
// then times b.
struct Avx512DoubleOps {
    typedef __m512d Vector;
    typedef double Scalar;
    typedef DoubleFeed Feed;
    static constexpr bool pointsInRegisters = true;
    static constexpr int width = 8;
    static Vector Zero() { return _mm512_setzero_pd(); }
    static Vector Set(Scalar s) { return _mm512_set1_pd(s); }
    static Vector Load(const Scalar* p) { return _mm512_load_pd(p); }
    static void Store(Scalar* p, Vector v) { _mm512_store_pd(p, v); }
    static Vector Add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm512_sub_pd(a, b); }
    static Vector Mul(Vector a, Vector b) { return _mm512_mul_pd(a, b); }
    static Vector Doubled(Vector a, Vector b, Vector two) { return _mm512_mul_pd(_mm512_mul_pd(a, two), b); }
    static __mmask8 Below(Vector s, Vector four) { return _mm512_cmp_pd_mask(s, four, _CMP_LT_OQ); }
    static unsigned Bits(__mmask8 mask) { return LaneBits(mask); }
    static Vector Clear(unsigned bits, Vector v) { return _mm512_maskz_mov_pd(static_cast<__mmask8>(~bits), v); }
    static __mmask8 Equal(Vector v, Vector w) { return _mm512_cmp_pd_mask(v, w, _CMP_EQ_OQ); }
    static unsigned SameBits(Vector a, Vector b, Vector sa, Vector sb) { return Bits(_mm512_mask_cmp_pd_mask(Equal(a, sa), b, sb, _CMP_EQ_OQ)); }
    static __mmask8 AtMost(Vector v, Vector w) { return _mm512_cmp_pd_mask(v, w, _CMP_LE_OQ); }
};

// Vectors in flight, as measured fastest with 32 registers and with eight. Sixty-four lanes at
// most: the kernels keep a bit for every lane in one word.
#if defined(__x86_64__)
constexpr int avx512FloatGroups = 4;
constexpr int avx512DoubleGroups = 6;
#else
constexpr int avx512FloatGroups = 2;
constexpr int avx512DoubleGroups = 3;
#endif

}  // namespace
