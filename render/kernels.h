#pragma once
#include <atomic>
#include <cstdint>

// Every kernel writes rows x width pixel words from pixels on, row 0 for y = yMax, each row
// from x = xMin rightwards, reading maxIterations, bailout and colorCount from renderSettings.
typedef void (*KernelFunction)(uint32_t* pixels, int32_t width, int32_t rows,
                               double xMin, double yMin, double xMax, double yMax);

void IterateFpu(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
void IterateCpp(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
void IterateSse(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
void IterateSse2(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
// Eight lanes of single precision, pixel for pixel the same as IterateSse. Needs AVX.
void IterateAvx(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
// Four lanes of double precision, pixel for pixel the same as IterateCpp. Needs AVX2.
void IterateAvx2(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
// The same two methods on 512-bit vectors, sixteen and eight lanes, pixel for pixel the same as
// IterateAvx and IterateAvx2. Need AVX-512 (HasAvx512).
void IterateAvxWide(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
void IterateAvx2Wide(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);
// The deep method over deepReference (render/deep.h): the band's edges are relative to the
// anchor the reference was computed at.
void IterateDeep(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax);

// Whether the kernels finish a point whose state (a, b) repeats exactly: its orbit is then
// periodic and never escapes, so its count is maxIterations. Every pixel is the same either
// way; off, the kernels run every such point to the limit (the yardstick of the tests and the
// benchmarks' baseline). Read once per kernel call. With them, the double kernels also finish a
// point whose state lies in a proven trap disk (kernelTrapDisks, trap_disks.h).
extern bool kernelCycleChecks;
// Pixels the kernels have finished on such a repeat, in all threads, counted modulo 2^32
// (for the benchmarks and tests, which read how much it grows).
extern std::atomic<uint32_t> kernelCyclesFound;

// Iteration count to 0x00RRGGBB for one of the four palette sizes.
uint32_t PackColor(uint32_t count, int32_t colorCount);

// The kernel of a method value, or null for a method without one or one whose instructions
// this processor lacks (see kernelProbes).
KernelFunction KernelForMethod(int32_t method);

// Where KernelForMethod learns whether AVX and AVX2 can run, and whether they run on 512-bit
// vectors (the wide kernels) or 256-bit ones. Tests and benchmarks swap in other answers, to
// compare the two widths on one processor. A null probe answers no.
struct KernelProbes {
    bool (*hasAvx)();
    bool (*hasAvx2)();
    bool (*hasAvx512)();
};
extern KernelProbes kernelProbes;
extern const KernelProbes defaultKernelProbes;

// Rows handed to a kernel one at a time. Each kernel also works on such a stream, so rows of
// several bands can be shared out among threads; a row's pixels depend only on its y and on
// the stream's width and x edges, never on which rows came before it in the stream.
struct KernelRow {
    uint32_t* pixels;  // width words
    double y;          // in the kernel's own precision: a float kernel's y is a float value
};
struct RowSource;
// Fills row and returns true, or returns false when the stream has no row left.
typedef bool (*NextRowFunction)(RowSource* source, KernelRow* row);
struct RowSource {
    int32_t width;  // > 0
    double xMin;
    double xMax;
    NextRowFunction next;
};
typedef void (*RowKernelFunction)(RowSource* source);

// How a kernel's y runs down the rows of a band: a double running difference from yMax
// (step (yMax - yMin) / rows), or the single-precision kernels' running sum of
// (yMin - yMax) / rows from yMax, all in floats.
enum RowPrecision : int32_t {
    ROWS_IN_DOUBLE = 0,
    ROWS_IN_FLOAT = 1,
};
struct RowWalk {
    RowPrecision precision;
    double first;  // y of the band's first row
    double step;
};
// The walk of a band of rows (> 0) rows between yMin and yMax.
RowWalk BandRowWalk(RowPrecision precision, int32_t rows, double yMin, double yMax);
// The y of the row after the one at y.
double NextRowY(const RowWalk& walk, double y);

// A run of consecutive rows of one band.
struct RowCursor {
    uint32_t* pixels;  // the next row's first word
    int32_t rowsLeft;
    double y;          // the next row's y
    RowWalk walk;
};
// Hands out the cursor's next row of width words, or returns false when none is left.
bool NextCursorRow(RowCursor* cursor, int32_t width, KernelRow* row);

// What a method computes with: its band kernel, the same kernel over a row stream, and how
// its y runs. All null (precision ROWS_IN_DOUBLE) when KernelForMethod gives null.
struct MethodKernels {
    KernelFunction band;
    RowKernelFunction rows;
    RowPrecision precision;
};
MethodKernels KernelsForMethod(int32_t method);

void IterateFpuRows(RowSource* source);
void IterateCppRows(RowSource* source);
void IterateSseRows(RowSource* source);
void IterateSse2Rows(RowSource* source);
void IterateAvxRows(RowSource* source);
void IterateAvx2Rows(RowSource* source);
void IterateAvxWideRows(RowSource* source);
void IterateAvx2WideRows(RowSource* source);
void IterateDeepRows(RowSource* source);

// Runs a row kernel over one whole band, as the band kernels do.
void RunBand(RowKernelFunction kernel, RowPrecision precision, uint32_t* pixels, int32_t width, int32_t rows,
             double xMin, double yMin, double xMax, double yMax);
