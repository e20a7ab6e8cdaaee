// Built with -mavx (render/kernel_flags.cmake) and run only where HasAvx() holds.
#include "render/kernels.h"
#include "render/kernels_avx_ops.h"

void IterateAvxRows(RowSource* source)
{
    if (kernelCycleChecks) {
        IterateLanes<AvxOps, avxGroups, true>(source);
    } else {
        IterateLanes<AvxOps, avxGroups, false>(source);
    }
}

void IterateAvx(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    RunBand(IterateAvxRows, ROWS_IN_FLOAT, pixels, width, rows, xMin, yMin, xMax, yMax);
}
