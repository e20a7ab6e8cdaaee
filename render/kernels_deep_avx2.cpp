// Built with -mavx2 (render/kernel_flags.cmake) and run only where HasAvx2() holds: the deep
// method on four double lanes, pixel for pixel the scalar deep kernel.
#include "render/kernels.h"
#include "render/kernels_avx2_ops.h"
#include "render/kernels_deep_lanes.h"

namespace {

struct DeepAvx2Ops : Avx2Ops {
    typedef DeepFeed Feed;
    typedef __m256d Mask;
    typedef __m256i Index;
    static Mask Or(Mask a, Mask b) { return _mm256_or_pd(a, b); }
    static Vector Select(Mask mask, Vector ifSet, Vector ifClear) { return _mm256_blendv_pd(ifClear, ifSet, mask); }
    static Vector Gather(const double* base, Index m) { return _mm256_i64gather_pd(base, m, 8); }
    static Index IndexSet(int64_t n) { return _mm256_set1_epi64x(n); }
    static Mask IndexEqual(Index m, Index n) { return _mm256_castsi256_pd(_mm256_cmpeq_epi64(m, n)); }
    static Index IndexNext(Mask mask, Index m)
    {
        return _mm256_add_epi64(_mm256_andnot_si256(_mm256_castpd_si256(mask), m), _mm256_set1_epi64x(1));
    }
    static Index IndexClear(unsigned bits, Index m)
    {
        static constexpr LaneMaskTable<int64_t, 4> table;
        return _mm256_andnot_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(table.masks[bits])), m);
    }
};

// A lane's state is twice the plain kernels' (its difference, its place in the orbit and the
// orbit's values): fewer vectors in flight fit the registers.
#if defined(__x86_64__)
constexpr int deepAvx2Groups = 2;
#else
constexpr int deepAvx2Groups = 1;
#endif

}  // namespace

KernelCounts IterateDeepAvx2Rows(RowSource* source)
{
    return IterateDeepLanes<DeepAvx2Ops, deepAvx2Groups>(source);
}

KernelCounts IterateDeepAvx2(const KernelBand& band)
{
    return RunBand(IterateDeepAvx2Rows, ROWS_IN_DOUBLE, band);
}
