// Built with the AVX2 kernel's flags and run only where HasAvx2() holds.
#include "bench/plain_loop.h"
#include "bench/plain_loop_lanes.h"

#include <immintrin.h>

namespace {

struct PlainAvx2Ops {
    typedef __m256d Vector;
    typedef double Scalar;
    static constexpr int width = 4;
    static Vector Zero() { return _mm256_setzero_pd(); }
    static Vector Set(Scalar s) { return _mm256_set1_pd(s); }
    static Vector Load(const Scalar* p) { return _mm256_load_pd(p); }
    static void Store(Scalar* p, Vector v) { _mm256_store_pd(p, v); }
    static Vector Add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm256_sub_pd(a, b); }
    static Vector Mul(Vector a, Vector b) { return _mm256_mul_pd(a, b); }
    static Vector Doubled(Vector a, Vector b, Vector two) { return _mm256_mul_pd(_mm256_mul_pd(a, two), b); }
    static Vector NotBelow(Vector s, Vector four) { return _mm256_cmp_pd(s, four, _CMP_NLT_UQ); }
    static unsigned Bits(Vector mask) { return static_cast<unsigned>(_mm256_movemask_pd(mask)); }
};

}  // namespace

PlainLoopRun PlainLoopAvx2(uint64_t steps, double* finalA, double* finalB)
{
    return RunPlainLoop<PlainAvx2Ops, plainAvx2Groups, true>(steps, finalA, finalB);
}
