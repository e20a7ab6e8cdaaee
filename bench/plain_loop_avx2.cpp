// Built with the AVX2 kernel's flags and run only where HasAvx2() holds.
#include "bench/plain_loop.h"
#include "bench/plain_loop_lanes.h"
#include "render/kernels_avx2_ops.h"

// The lane count that PlainLoopLanes gives, outside this file's flags, is this kernel's.
static_assert(plainAvx2Groups == avx2Groups, "the plain loop keeps as many vectors in flight as the kernel");

PlainLoopRun PlainLoopAvx2(uint64_t steps, double* finalA, double* finalB)
{
    return RunPlainLoop<Avx2Ops, avx2Groups>(steps, finalA, finalB);
}
