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
    static Vector DoubledUnless(Mask mask, Vector v) { return _mm256_andnot_pd(mask, _mm256_add_pd(v, v)); }
    // Two loads of a lane pair each and two unpacks: a gather of the parts apart took twice as
    // many loads and was slower (docs/performance.md).
    static void LoadPairs(const double* pairs, Index m, Vector* re, Vector* im)
    {
        alignas(32) int64_t at[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), m);
        const Vector even = _mm256_loadu2_m128d(pairs + 2 * at[2], pairs + 2 * at[0]);
        const Vector odd = _mm256_loadu2_m128d(pairs + 2 * at[3], pairs + 2 * at[1]);
        *re = _mm256_unpacklo_pd(even, odd);
        *im = _mm256_unpackhi_pd(even, odd);
    }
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
// orbit's values): fewer vectors in flight fit the registers (B2 measured 2 and 4 no faster).
#if defined(__x86_64__)
constexpr int deepAvx2Groups = 3;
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
