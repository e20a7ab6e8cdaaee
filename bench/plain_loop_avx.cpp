// Built with the AVX kernel's flags and run only where HasAvx() holds.
#include "bench/plain_loop.h"
#include "bench/plain_loop_lanes.h"
#include "render/kernels_avx_ops.h"

// The lane count that PlainLoopLanes gives, outside this file's flags, is this kernel's.
static_assert(plainAvxGroups == avxGroups, "the plain loop keeps as many vectors in flight as the kernel");

PlainLoopRun PlainLoopAvx(uint64_t steps, double* finalA, double* finalB)
{
    return RunPlainLoop<AvxOps, avxGroups>(steps, finalA, finalB);
}
