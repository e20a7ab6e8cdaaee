// Built with the AVX-512 flags (render/kernel_flags.cmake) and run only where HasAvx512()
// holds: the methods AVX and AVX2 on the processor's whole vector width, every pixel the same
// as at 256 bits.
#include "render/kernels.h"
#include "render/kernels_avx512_ops.h"

KernelCounts IterateAvxWideRows(RowSource* source)
{
    if (source->frame.skips.cycleChecks) return IterateLanes<Avx512FloatOps, avx512FloatGroups, true>(source);
    return IterateLanes<Avx512FloatOps, avx512FloatGroups, false>(source);
}

KernelCounts IterateAvx2WideRows(RowSource* source)
{
    if (source->frame.skips.cycleChecks) return IterateLanes<Avx512DoubleOps, avx512DoubleGroups, true>(source);
    return IterateLanes<Avx512DoubleOps, avx512DoubleGroups, false>(source);
}

KernelCounts IterateAvxWide(const KernelBand& band)
{
    return RunBand(IterateAvxWideRows, ROWS_IN_FLOAT, band);
}

KernelCounts IterateAvx2Wide(const KernelBand& band)
{
    return RunBand(IterateAvx2WideRows, ROWS_IN_DOUBLE, band);
}
