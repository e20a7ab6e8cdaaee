// Built with the AVX-512 kernels' flags and run only where HasAvx512() holds.
#include "bench/plain_loop.h"
#include "bench/plain_loop_lanes.h"
#include "render/kernels_avx512_ops.h"

// The lane counts that PlainLoopLanes gives, outside this file's flags, are the kernels'.
static_assert(plainAvx512FloatGroups == avx512FloatGroups, "the plain loop keeps as many vectors in flight as the kernel");
static_assert(plainAvx512DoubleGroups == avx512DoubleGroups, "the plain loop keeps as many vectors in flight as the kernel");

PlainLoopRun PlainLoopAvx512Float(uint64_t steps, double* finalA, double* finalB)
{
    return RunPlainLoop<Avx512FloatOps, avx512FloatGroups>(steps, finalA, finalB);
}

PlainLoopRun PlainLoopAvx512Double(uint64_t steps, double* finalA, double* finalB)
{
    return RunPlainLoop<Avx512DoubleOps, avx512DoubleGroups>(steps, finalA, finalB);
}
