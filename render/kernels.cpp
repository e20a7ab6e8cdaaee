/*
 * Chooses the kernel that computes a method and feeds it the rows of a band. KernelsForMethod
 * consults the probes in kernelProbes at every call, so swapping them changes the next lookup, and
 * it pairs each kernel with the precision its y must run in. RunBand wraps a band as a RowSource,
 * from which the row kernel pulls rows through NextBandRow until the cursor runs out.
 */
#include "render/kernels.h"
#include "render/cpu.h"
#include "render/kernels_lanes.h"
#include "render/render_settings.h"

uint32_t PackColor(uint32_t count, int32_t colorCount)
{
    // Not a palette size: black rather than a guess.
    return PackWithShift(count, PackShift(colorCount));
}

const KernelProbes defaultKernelProbes = {HasAvx, HasAvx2, HasAvx512};
KernelProbes kernelProbes = defaultKernelProbes;

namespace {

bool Probe(bool (*probe)())
{
    return probe && probe();
}

}  // namespace

// The wide kernels only where the narrow ones can run too (HasAvx512 implies both).
MethodKernels KernelsForMethod(int32_t method)
{
    switch (method) {
    case METHOD_FPU: return MethodKernels{IterateFpu, IterateFpuRows, ROWS_IN_DOUBLE};
    case METHOD_SSE: return MethodKernels{IterateSse, IterateSseRows, ROWS_IN_FLOAT};
    case METHOD_CPP: return MethodKernels{IterateCpp, IterateCppRows, ROWS_IN_DOUBLE};
    case METHOD_SSE2: return MethodKernels{IterateSse2, IterateSse2Rows, ROWS_IN_DOUBLE};
    case METHOD_AVX:
        // Breaking out leads to the null kernels at the end, so a refused AVX probe also rules out
        // the wide kernel, whatever hasAvx512 answers.
        if (!Probe(kernelProbes.hasAvx)) break;
        if (Probe(kernelProbes.hasAvx512)) return MethodKernels{IterateAvxWide, IterateAvxWideRows, ROWS_IN_FLOAT};
        return MethodKernels{IterateAvx, IterateAvxRows, ROWS_IN_FLOAT};
    case METHOD_AVX2:
        if (!Probe(kernelProbes.hasAvx2)) break;
        if (Probe(kernelProbes.hasAvx512)) return MethodKernels{IterateAvx2Wide, IterateAvx2WideRows, ROWS_IN_DOUBLE};
        return MethodKernels{IterateAvx2, IterateAvx2Rows, ROWS_IN_DOUBLE};
    case METHOD_DEEP:
        // Always offered: the scalar loop where the lanes cannot run.
        if (Probe(kernelProbes.hasAvx2) && Probe(kernelProbes.hasAvx512))
            return MethodKernels{IterateDeepWide, IterateDeepWideRows, ROWS_IN_DOUBLE};
        if (Probe(kernelProbes.hasAvx2)) return MethodKernels{IterateDeepAvx2, IterateDeepAvx2Rows, ROWS_IN_DOUBLE};
        return MethodKernels{IterateDeep, IterateDeepRows, ROWS_IN_DOUBLE};
    default: break;
    }
    return MethodKernels{nullptr, nullptr, ROWS_IN_DOUBLE};
}

KernelFunction KernelForMethod(int32_t method)
{
    return KernelsForMethod(method).band;
}

RowWalk BandRowWalk(RowPrecision precision, int32_t rows, double yMin, double yMax)
{
    RowWalk walk;
    walk.precision = precision;
    if (precision == ROWS_IN_FLOAT) {
        const float top = static_cast<float>(yMax);
        const float bottom = static_cast<float>(yMin);
        walk.first = top;
        // Negative when yMax is above yMin, since NextRowY adds it; the double step below is
        // positive and subtracted. For y from -1 to 1 in 4 rows the steps are -0.5 and 0.5, and
        // both walks give 1, 0.5, 0, -0.5, never reaching yMin.
        walk.step = (bottom - top) / static_cast<float>(rows);
    } else {
        walk.first = yMax;
        walk.step = (yMax - yMin) / rows;
    }
    return walk;
}

double NextRowY(const RowWalk& walk, double y)
{
    // Both values were floats widened to double, so narrowing them back loses nothing, and the sum
    // is returned as a float value.
    if (walk.precision == ROWS_IN_FLOAT) return static_cast<float>(y) + static_cast<float>(walk.step);
    return y - walk.step;
}

bool NextCursorRow(RowCursor* cursor, int32_t width, KernelRow* row)
{
    if (cursor->rowsLeft <= 0) return false;
    row->pixels = cursor->pixels;
    row->y = cursor->y;
    // Rows lie width words apart with no filler between them.
    cursor->pixels += width;
    cursor->y = NextRowY(cursor->walk, cursor->y);
    --cursor->rowsLeft;
    return true;
}

namespace {

struct BandSource {
    RowSource source;  // first, so the kernel's RowSource* is the BandSource*
    RowCursor cursor;
};

bool NextBandRow(RowSource* source, KernelRow* row)
{
    BandSource* band = reinterpret_cast<BandSource*>(source);
    return NextCursorRow(&band->cursor, source->width, row);
}

}  // namespace

KernelCounts RunBand(RowKernelFunction kernel, RowPrecision precision, const KernelBand& band)
{
    // Leaves before BandRowWalk divides by rows, and keeps the stream's width above zero.
    if (band.width <= 0 || band.rows <= 0) return KernelCounts{0, 0};
    BandSource rows;
    rows.source = RowSource{band.frame, band.width, band.xMin, band.xMax, NextBandRow};
    rows.cursor.pixels = band.pixels;
    rows.cursor.rowsLeft = band.rows;
    rows.cursor.walk = BandRowWalk(precision, band.rows, band.yMin, band.yMax);
    // Needs the walk set just above: the first row lies exactly at yMax, as rounded to the walk's
    // precision.
    rows.cursor.y = rows.cursor.walk.first;
    return kernel(&rows.source);
}

