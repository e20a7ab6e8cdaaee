// Built with the AVX kernel's flags and run only where HasAvx() holds.
#include "bench/plain_loop.h"
#include "bench/plain_loop_lanes.h"

#include <immintrin.h>

namespace {

struct PlainAvxOps {
    typedef __m256 Vector;
    typedef float Scalar;
    static constexpr int width = 8;
    static Vector Zero() { return _mm256_setzero_ps(); }
    static Vector Set(Scalar s) { return _mm256_set1_ps(s); }
    static Vector Load(const Scalar* p) { return _mm256_load_ps(p); }
    static void Store(Scalar* p, Vector v) { _mm256_store_ps(p, v); }
    static Vector Add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    static Vector Sub(Vector a, Vector b) { return _mm256_sub_ps(a, b); }
    static Vector Mul(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    static Vector Doubled(Vector a, Vector b, Vector two) { return _mm256_mul_ps(_mm256_mul_ps(a, b), two); }
    static Vector NotBelow(Vector s, Vector four) { return _mm256_cmp_ps(s, four, _CMP_NLT_UQ); }
    static unsigned Bits(Vector mask) { return static_cast<unsigned>(_mm256_movemask_ps(mask)); }
};

}  // namespace

PlainLoopRun PlainLoopAvx(uint64_t steps, double* finalA, double* finalB)
{
    return RunPlainLoop<PlainAvxOps, plainAvxGroups, false>(steps, finalA, finalB);
}
