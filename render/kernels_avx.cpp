// Built with -mavx (render/kernel_flags.cmake) and run only where HasAvx() holds.
#include "render/kernels.h"
#include "render/kernels_avx_ops.h"

KernelCounts IterateAvxRows(RowSource* source)
{
    if (source->frame.skips.cycleChecks) return IterateLanes<AvxOps, avxGroups, true>(source);
    return IterateLanes<AvxOps, avxGroups, false>(source);
}

KernelCounts IterateAvx(const KernelBand& band)
{
    return RunBand(IterateAvxRows, ROWS_IN_FLOAT, band);
}
