#pragma once
#include <cstdint>

// Which exact skips a kernel may take. Every pixel is the same either way; off, the kernels run
// every point to its escape or the limit (the yardstick of the tests and the benchmarks'
// baseline).
struct KernelSkips {
    // Finish a point whose state (a, b) repeats exactly: its orbit is then periodic and never
    // escapes, so its count is the limit.
    bool cycleChecks;
    // With cycleChecks, the double kernels also finish a point whose state lies in a proven
    // trap disk (trap_disks.h).
    bool trapDisks;
    // With trapDisks, the double kernels also finish a point whose state lies in a proven trap
    // region (trap_region.h); on unless a test or benchmark compares without.
    bool trapRegions = true;
};

// What every band of a frame is computed with, handed to the kernel rather than looked up:
// no kernel reads a global, so a band depends on nothing but its record. Per-frame data of a
// method that needs some (a reference orbit, say) belongs here too, as a pointer to a record
// that whoever runs the kernels keeps alive for the frame.
struct KernelFrame {
    int32_t maxIterations;
    int32_t colorCount;  // a palette size; any other value packs every count to black
    int32_t bailout;     // the scalar kernels' escape bound; the vector kernels keep 4
    KernelSkips skips;
    const struct DeepReference* deep;  // DEEP's reference orbit (render/deep.h); null for the others
    // The colour of each count 0..maxIterations in the frame's colour scheme, stored where a
    // kernel would pack the count; null packs as PackColor. Kept alive by whoever made it.
    const uint32_t* schemeColors;
};

// One band: rows x width pixel words from pixels on, row 0 for y = yMax, each row from
// x = xMin rightwards.
struct KernelBand {
    KernelFrame frame;
    uint32_t* pixels;
    int32_t width;
    int32_t rows;
    double xMin;
    double yMin;
    double xMax;
    double yMax;
};

// Pixels a kernel finished early: on an exact repeat (cycles) and in a trap disk (traps).
struct KernelCounts {
    uint32_t cycles;
    uint32_t traps;
};

typedef KernelCounts (*KernelFunction)(const KernelBand& band);

KernelCounts IterateFpu(const KernelBand& band);
KernelCounts IterateCpp(const KernelBand& band);
KernelCounts IterateSse(const KernelBand& band);
KernelCounts IterateSse2(const KernelBand& band);
// Eight lanes of single precision, pixel for pixel the same as IterateSse. Needs AVX.
KernelCounts IterateAvx(const KernelBand& band);
// Four lanes of double precision, pixel for pixel the same as IterateCpp. Needs AVX2.
KernelCounts IterateAvx2(const KernelBand& band);
// The same two methods on 512-bit vectors, sixteen and eight lanes, pixel for pixel the same as
// IterateAvx and IterateAvx2. Need AVX-512 (HasAvx512).
KernelCounts IterateAvxWide(const KernelBand& band);
KernelCounts IterateAvx2Wide(const KernelBand& band);
// The deep method over the frame's reference orbit: the band's edges are relative to the anchor
// the reference was computed at.
KernelCounts IterateDeep(const KernelBand& band);
// The same on four double lanes (needs AVX2) and on eight (needs AVX-512), pixel for pixel the
// same as IterateDeep.
KernelCounts IterateDeepAvx2(const KernelBand& band);
KernelCounts IterateDeepWide(const KernelBand& band);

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
// What a row kernel is handed: the frame's record, the x edges and width of every row, and
// the rows.
struct RowSource {
    KernelFrame frame;
    int32_t width;  // > 0
    double xMin;
    double xMax;
    NextRowFunction next;
};
typedef KernelCounts (*RowKernelFunction)(RowSource* source);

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

KernelCounts IterateFpuRows(RowSource* source);
KernelCounts IterateCppRows(RowSource* source);
KernelCounts IterateSseRows(RowSource* source);
KernelCounts IterateSse2Rows(RowSource* source);
KernelCounts IterateAvxRows(RowSource* source);
KernelCounts IterateAvx2Rows(RowSource* source);
KernelCounts IterateAvxWideRows(RowSource* source);
KernelCounts IterateAvx2WideRows(RowSource* source);
KernelCounts IterateDeepRows(RowSource* source);
KernelCounts IterateDeepAvx2Rows(RowSource* source);
KernelCounts IterateDeepWideRows(RowSource* source);

// Runs a row kernel over one whole band, as the band kernels do.
KernelCounts RunBand(RowKernelFunction kernel, RowPrecision precision, const KernelBand& band);
