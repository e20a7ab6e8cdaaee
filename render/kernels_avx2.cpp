// Built with -mavx2 (render/kernel_flags.cmake) and run only where HasAvx2() holds.
#include "render/kernels.h"
#include "render/kernels_avx2_ops.h"

void IterateAvx2Rows(RowSource* source)
{
    if (kernelCycleChecks) {
        IterateLanes<Avx2Ops, avx2Groups, true>(source);
    } else {
        IterateLanes<Avx2Ops, avx2Groups, false>(source);
    }
}

void IterateAvx2(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    // y falls in doubles from yMax and stops one step short of yMin: four rows between 1 and -1
    // get 1, 0.5, 0 and -0.5.
    RunBand(IterateAvx2Rows, ROWS_IN_DOUBLE, pixels, width, rows, xMin, yMin, xMax, yMax);
}
