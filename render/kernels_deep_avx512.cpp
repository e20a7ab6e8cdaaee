// Built with the AVX-512 flags (render/kernel_flags.cmake) and run only where HasAvx512()
// holds: the deep method on eight double lanes, pixel for pixel the scalar deep kernel.
#include "render/kernels.h"
#include "render/kernels_avx512_ops.h"
#include "render/kernels_deep_lanes.h"

// GCC 12's headers build the lane-pair unpacks and inserts on an "undefined" vector that its
// own flow analysis then reports as unset.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

struct DeepAvx512Ops : Avx512DoubleOps {
    typedef DeepFeed Feed;
    typedef __mmask8 Mask;
    typedef __m512i Index;
    static Mask Or(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    static Vector Select(Mask mask, Vector ifSet, Vector ifClear) { return _mm512_mask_blend_pd(mask, ifClear, ifSet); }
    static Vector DoubledUnless(Mask mask, Vector v) { return _mm512_maskz_add_pd(static_cast<__mmask8>(~mask), v, v); }
    // Each lane's (re, im) by one load, two lanes to a half: as for AVX2, twice as fast as
    // gathering the parts apart.
    static void LoadPairs(const double* pairs, Index m, Vector* re, Vector* im)
    {
        alignas(64) int64_t at[8];
        _mm512_store_si512(at, m);
        const __m256d even0 = _mm256_loadu2_m128d(pairs + 2 * at[2], pairs + 2 * at[0]);
        const __m256d even1 = _mm256_loadu2_m128d(pairs + 2 * at[6], pairs + 2 * at[4]);
        const __m256d odd0 = _mm256_loadu2_m128d(pairs + 2 * at[3], pairs + 2 * at[1]);
        const __m256d odd1 = _mm256_loadu2_m128d(pairs + 2 * at[7], pairs + 2 * at[5]);
        const Vector even = _mm512_insertf64x4(_mm512_castpd256_pd512(even0), even1, 1);
        const Vector odd = _mm512_insertf64x4(_mm512_castpd256_pd512(odd0), odd1, 1);
        *re = _mm512_unpacklo_pd(even, odd);
        *im = _mm512_unpackhi_pd(even, odd);
    }
    static Index IndexSet(int64_t n) { return _mm512_set1_epi64(n); }
    static Mask IndexEqual(Index m, Index n) { return _mm512_cmpeq_epi64_mask(m, n); }
    static Index IndexNext(Mask mask, Index m)
    {
        const Index one = _mm512_set1_epi64(1);
        return _mm512_mask_add_epi64(one, static_cast<__mmask8>(~mask), m, one);
    }
    static Index IndexClear(unsigned bits, Index m) { return _mm512_maskz_mov_epi64(static_cast<__mmask8>(~bits), m); }
};

// As measured on B2 (4 no faster); eight registers on 32 bits.
#if defined(__x86_64__)
constexpr int deepAvx512Groups = 3;
#else
constexpr int deepAvx512Groups = 1;
#endif

}  // namespace

KernelCounts IterateDeepWideRows(RowSource* source)
{
    return IterateDeepLanes<DeepAvx512Ops, deepAvx512Groups>(source);
}

KernelCounts IterateDeepWide(const KernelBand& band)
{
    return RunBand(IterateDeepWideRows, ROWS_IN_DOUBLE, band);
}
