#include "render/kernels.h"
#include "render/kernels_sse_ops.h"

// Every lane works on its own pixel and counts its own steps (see IterateLanes), so a lane's
// count is exactly the plain kernel's count for the lane's point, whichever pixels share its
// vector.

void IterateSseRows(RowSource* source)
{
    if (kernelCycleChecks) {
        IterateLanes<SseOps, sseGroups, true>(source);
    } else {
        IterateLanes<SseOps, sseGroups, false>(source);
    }
}

void IterateSse2Rows(RowSource* source)
{
    if (kernelCycleChecks) {
        IterateLanes<Sse2Ops, sse2Groups, true>(source);
    } else {
        IterateLanes<Sse2Ops, sse2Groups, false>(source);
    }
}

void IterateSse(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    RunBand(IterateSseRows, ROWS_IN_FLOAT, pixels, width, rows, xMin, yMin, xMax, yMax);
}

void IterateSse2(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    RunBand(IterateSse2Rows, ROWS_IN_DOUBLE, pixels, width, rows, xMin, yMin, xMax, yMax);
}
