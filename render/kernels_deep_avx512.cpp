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
    // Eight 32-bit indices: two to a 64-bit word, so that four moves to general registers
    // give all eight.
    typedef __m256i Index;
    static Mask NotBelow(Vector s, Vector dd) { return _mm512_cmp_pd_mask(s, dd, _CMP_NLT_UQ); }
    static Mask Keep(Index at, Index last, Vector s, Vector dd)
    {
        return _mm512_mask_cmp_pd_mask(_mm256_cmpneq_epi32_mask(at, last), s, dd, _CMP_NLT_UQ);
    }
    static unsigned IndexAbove(Index at, Index bound) { return _mm256_cmpgt_epi32_mask(at, bound); }
    static Vector Select(Mask mask, Vector ifSet, Vector ifClear) { return _mm512_mask_blend_pd(mask, ifClear, ifSet); }
    // Each lane's (re, im) by one load (twice as fast as gathering the parts apart), broadcast
    // under a mask into its place in the even or the odd lanes' vector (3 % faster than inserts
    // at B2); a rebased lane's Z_1 is merged in by the unpacks.
    static void LoadNext(const DeepLaneReference<DeepAvx512Ops>& ref, Index at, Mask keep, Vector* re, Vector* im)
    {
        int64_t words[4];
        IndexWords(at, words);
        const int64_t at01 = words[0], at23 = words[1], at45 = words[2], at67 = words[3];
        Vector even = _mm512_castpd128_pd512(_mm_loadu_pd(PairAt(ref, at01)));
        Vector odd = _mm512_castpd128_pd512(_mm_loadu_pd(PairAt(ref, at01 >> 32)));
        even = _mm512_mask_broadcast_f64x2(even, 0x0C, _mm_loadu_pd(PairAt(ref, at23)));
        odd = _mm512_mask_broadcast_f64x2(odd, 0x0C, _mm_loadu_pd(PairAt(ref, at23 >> 32)));
        even = _mm512_mask_broadcast_f64x2(even, 0x30, _mm_loadu_pd(PairAt(ref, at45)));
        odd = _mm512_mask_broadcast_f64x2(odd, 0x30, _mm_loadu_pd(PairAt(ref, at45 >> 32)));
        even = _mm512_mask_broadcast_f64x2(even, 0xC0, _mm_loadu_pd(PairAt(ref, at67)));
        odd = _mm512_mask_broadcast_f64x2(odd, 0xC0, _mm_loadu_pd(PairAt(ref, at67 >> 32)));
        *re = _mm512_mask_unpacklo_pd(ref.oneRe, keep, even, odd);
        *im = _mm512_mask_unpackhi_pd(ref.oneIm, keep, even, odd);
    }
    // The pair of the index in the low 32 bits of a word.
    static const double* PairAt(const DeepLaneReference<DeepAvx512Ops>& ref, int64_t word)
    {
        return reinterpret_cast<const double*>(ref.next + static_cast<int32_t>(word));
    }
    static Index IndexSet(int64_t n) { return _mm256_set1_epi32(static_cast<int32_t>(n)); }
    static Index IndexNext(Mask keep, Index at) { return _mm256_maskz_add_epi32(keep, at, _mm256_set1_epi32(16)); }
    static Index IndexStart(unsigned bits, Index at) { return _mm256_mask_mov_epi32(at, static_cast<__mmask8>(bits), _mm256_set1_epi32(-16)); }
};

// Four, as measured fastest on B2 (three and five slower); eight registers on 32 bits.
#if defined(__x86_64__)
constexpr int deepAvx512Groups = 4;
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
