// Built with -mavx2 (render/kernel_flags.cmake) and run only where HasAvx2() holds.
#include "render/kernels.h"
#include "render/kernels_avx2_ops.h"

KernelCounts IterateAvx2Rows(RowSource* source)
{
    if (source->frame.skips.cycleChecks) return IterateLanes<Avx2Ops, avx2Groups, true>(source);
    return IterateLanes<Avx2Ops, avx2Groups, false>(source);
}

KernelCounts IterateAvx2(const KernelBand& band)
{
    return RunBand(IterateAvx2Rows, ROWS_IN_DOUBLE, band);
}
