// Built with the AVX-512 flags (render/kernel_flags.cmake) and run only where HasAvx512()
// holds: the deep method on eight double lanes, pixel for pixel the scalar deep kernel.
#include "render/kernels.h"
#include "render/kernels_avx512_ops.h"
#include "render/kernels_deep_lanes.h"

namespace {

struct DeepAvx512Ops : Avx512DoubleOps {
    typedef DeepFeed Feed;
    typedef __mmask8 Mask;
    typedef __m512i Index;
    static Mask Or(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    static Vector Select(Mask mask, Vector ifSet, Vector ifClear) { return _mm512_mask_blend_pd(mask, ifClear, ifSet); }
    // Under a full mask from zeros: the unmasked form leaves GCC 12 seeing an unset source.
    static Vector Gather(const double* base, Index m)
    {
        return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), static_cast<__mmask8>(0xFF), m, base, 8);
    }
    static Index IndexSet(int64_t n) { return _mm512_set1_epi64(n); }
    static Mask IndexEqual(Index m, Index n) { return _mm512_cmpeq_epi64_mask(m, n); }
    static Index IndexNext(Mask mask, Index m)
    {
        return _mm512_add_epi64(_mm512_maskz_mov_epi64(static_cast<__mmask8>(~mask), m), _mm512_set1_epi64(1));
    }
    static Index IndexClear(unsigned bits, Index m) { return _mm512_maskz_mov_epi64(static_cast<__mmask8>(~bits), m); }
};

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
