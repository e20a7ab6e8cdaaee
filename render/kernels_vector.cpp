#include "render/kernels.h"
#include "render/kernels_sse_ops.h"

// Every lane works on its own pixel and counts its own steps (see IterateLanes), so a lane's
// count is exactly the plain kernel's count for the lane's point, whichever pixels share its
// vector.

KernelCounts IterateSseRows(RowSource* source)
{
    if (source->frame.skips.cycleChecks) return IterateLanes<SseOps, sseGroups, true>(source);
    return IterateLanes<SseOps, sseGroups, false>(source);
}

KernelCounts IterateSse2Rows(RowSource* source)
{
    if (source->frame.skips.cycleChecks) return IterateLanes<Sse2Ops, sse2Groups, true>(source);
    return IterateLanes<Sse2Ops, sse2Groups, false>(source);
}

KernelCounts IterateSse(const KernelBand& band)
{
    return RunBand(IterateSseRows, ROWS_IN_FLOAT, band);
}

KernelCounts IterateSse2(const KernelBand& band)
{
    return RunBand(IterateSse2Rows, ROWS_IN_DOUBLE, band);
}
