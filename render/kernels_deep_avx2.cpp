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
    static Mask NotBelow(Vector s, Vector dd) { return _mm256_cmp_pd(s, dd, _CMP_NLT_UQ); }
    static Mask Keep(Index at, Index last, Vector s, Vector dd)
    {
        return _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(at, last)), NotBelow(s, dd));
    }
    static unsigned IndexAbove(Index at, Index bound)
    {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(at, bound))));
    }
    static Vector Select(Mask mask, Vector ifSet, Vector ifClear) { return _mm256_blendv_pd(ifClear, ifSet, mask); }
    // Two loads of a lane pair each and two unpacks: a gather of the parts apart took twice as
    // many loads and was slower (docs/performance.md).
    static void LoadNext(const DeepLaneReference<DeepAvx2Ops>& ref, Index at, Mask keep, Vector* re, Vector* im)
    {
        int64_t words[4];
        IndexWords(at, words);
        const Vector even = _mm256_loadu2_m128d(PairAt(ref, words[2]), PairAt(ref, words[0]));
        const Vector odd = _mm256_loadu2_m128d(PairAt(ref, words[3]), PairAt(ref, words[1]));
        *re = _mm256_blendv_pd(ref.oneRe, _mm256_unpacklo_pd(even, odd), keep);
        *im = _mm256_blendv_pd(ref.oneIm, _mm256_unpackhi_pd(even, odd), keep);
    }
    static const double* PairAt(const DeepLaneReference<DeepAvx2Ops>& ref, int64_t at)
    {
        return reinterpret_cast<const double*>(ref.next + static_cast<ptrdiff_t>(at));
    }
    static Index IndexSet(int64_t n) { return _mm256_set1_epi64x(n); }
    static Index IndexNext(Mask keep, Index at)
    {
        return _mm256_and_si256(_mm256_castpd_si256(keep), _mm256_add_epi64(at, _mm256_set1_epi64x(16)));
    }
    static Index IndexStart(unsigned bits, Index at)
    {
        static constexpr LaneMaskTable<int64_t, 4> table;
        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(table.masks[bits]));
        return _mm256_blendv_epi8(at, _mm256_set1_epi64x(-16), lanes);
    }
};

// A lane's state is more than twice the plain kernels' (its difference, its next reference
// value, its place in the orbit): four vectors in flight spill some of it from the sixteen
// registers and are still the fastest on B2 (three slower; five no faster).
#if defined(__x86_64__)
constexpr int deepAvx2Groups = 4;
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
