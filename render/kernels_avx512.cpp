// Built with the AVX-512 flags (render/kernel_flags.cmake) and run only where HasAvx512()
// holds: the methods AVX and AVX2 on the processor's whole vector width, every pixel the same
// as at 256 bits.
#include "render/kernels.h"
#include "render/kernels_avx512_ops.h"

void IterateAvxWideRows(RowSource* source)
{
    if (kernelCycleChecks) {
        IterateLanes<Avx512FloatOps, avx512FloatGroups, true>(source);
    } else {
        IterateLanes<Avx512FloatOps, avx512FloatGroups, false>(source);
    }
}

void IterateAvx2WideRows(RowSource* source)
{
    if (kernelCycleChecks) {
        IterateLanes<Avx512DoubleOps, avx512DoubleGroups, true>(source);
    } else {
        IterateLanes<Avx512DoubleOps, avx512DoubleGroups, false>(source);
    }
}

void IterateAvxWide(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    RunBand(IterateAvxWideRows, ROWS_IN_FLOAT, pixels, width, rows, xMin, yMin, xMax, yMax);
}

void IterateAvx2Wide(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    RunBand(IterateAvx2WideRows, ROWS_IN_DOUBLE, pixels, width, rows, xMin, yMin, xMax, yMax);
}
