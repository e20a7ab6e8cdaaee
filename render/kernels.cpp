#include "render/kernels.h"
#include "render/cpu.h"
#include "render/kernels_lanes.h"
#include "render/render_settings.h"

uint32_t PackColor(uint32_t count, int32_t colorCount)
{
    // Not a palette size: black rather than a guess.
    return PackWithShift(count, PackShift(colorCount));
}

const KernelProbes defaultKernelProbes = {HasAvx, HasAvx2};
KernelProbes kernelProbes = defaultKernelProbes;

MethodKernels KernelsForMethod(int32_t method)
{
    switch (method) {
    case METHOD_FPU: return MethodKernels{IterateFpu, IterateFpuRows, ROWS_IN_DOUBLE};
    case METHOD_SSE: return MethodKernels{IterateSse, IterateSseRows, ROWS_IN_FLOAT};
    case METHOD_CPP: return MethodKernels{IterateCpp, IterateCppRows, ROWS_IN_DOUBLE};
    case METHOD_SSE2: return MethodKernels{IterateSse2, IterateSse2Rows, ROWS_IN_DOUBLE};
    case METHOD_AVX:
        if (kernelProbes.hasAvx && kernelProbes.hasAvx()) return MethodKernels{IterateAvx, IterateAvxRows, ROWS_IN_FLOAT};
        break;
    case METHOD_AVX2:
        if (kernelProbes.hasAvx2 && kernelProbes.hasAvx2()) {
            return MethodKernels{IterateAvx2, IterateAvx2Rows, ROWS_IN_DOUBLE};
        }
        break;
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
        walk.step = (bottom - top) / static_cast<float>(rows);
    } else {
        walk.first = yMax;
        walk.step = (yMax - yMin) / rows;
    }
    return walk;
}

double NextRowY(const RowWalk& walk, double y)
{
    if (walk.precision == ROWS_IN_FLOAT) return static_cast<float>(y) + static_cast<float>(walk.step);
    return y - walk.step;
}

bool NextCursorRow(RowCursor* cursor, int32_t width, KernelRow* row)
{
    if (cursor->rowsLeft <= 0) return false;
    row->pixels = cursor->pixels;
    row->y = cursor->y;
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

void RunBand(RowKernelFunction kernel, RowPrecision precision, uint32_t* pixels, int32_t width, int32_t rows,
             double xMin, double yMin, double xMax, double yMax)
{
    if (width <= 0 || rows <= 0) return;
    BandSource band;
    band.source.width = width;
    band.source.xMin = xMin;
    band.source.xMax = xMax;
    band.source.next = NextBandRow;
    band.cursor.pixels = pixels;
    band.cursor.rowsLeft = rows;
    band.cursor.walk = BandRowWalk(precision, rows, yMin, yMax);
    band.cursor.y = band.cursor.walk.first;
    kernel(&band.source);
}

void IterateCpp(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    RunBand(IterateCppRows, ROWS_IN_DOUBLE, pixels, width, rows, xMin, yMin, xMax, yMax);
}

namespace {

// Steps whose squared modulus stayed below the bailout, capped at the limit, going on from
// the state (a, b) after count steps. A modulus that is not a number counts as escaped, as in
// the vector kernels.
inline uint32_t FinishCount(double a, double b, double x, double y, int32_t count, double bailout, int32_t limit)
{
    while (count < limit) {
        const double aa = a * a;
        const double bb = b * b;
        const double s = aa + bb;
        if (!(s < bailout)) break;
        const double nextA = (aa - bb) - x;
        b = (2.0 * a) * b - y;
        a = nextA;
        ++count;
    }
    return static_cast<uint32_t>(count);
}

// One pixel of the plain kernel in flight.
struct CppSlot {
    double a;
    double b;
    double x;
    double y;
    int32_t count;
    uint32_t* out;
};

struct CppStream {
    DoubleFeed feed;
    double two;
    double bailout;
    int32_t limit;
    uint32_t shift;
};

// Puts the stream's next pixel into the slot, or returns false (slot empty) at its end.
inline bool FillSlot(CppSlot& slot, CppStream& stream)
{
    slot.a = 0;
    slot.b = 0;
    slot.count = 0;
    uint32_t* out = nullptr;
    double x = 0, y = 0;
    const bool filled = NextPixel(&stream.feed, &out, &x, &y);
    slot.out = out;
    slot.x = x;
    slot.y = y;
    return filled;
}

// One step of the slot's pixel; a finished pixel is stored and replaced. False when the
// slot is finished and the stream has no pixel left for it.
inline bool StepSlot(CppSlot& p, CppStream& stream)
{
    const double aa = p.a * p.a;
    const double bb = p.b * p.b;
    const double s = aa + bb;
    if (__builtin_expect(p.count == stream.limit || !(s < stream.bailout), 0)) {
        *p.out = PackWithShift(static_cast<uint32_t>(p.count), stream.shift);
        return FillSlot(p, stream);
    }
    const double nextA = (aa - bb) - p.x;
    p.b = (stream.two * p.a) * p.b - p.y;
    p.a = nextA;
    ++p.count;
    return true;
}

inline void FinishSlot(const CppSlot& p, const CppStream& stream)
{
    *p.out = PackWithShift(FinishCount(p.a, p.b, p.x, p.y, p.count, stream.bailout, stream.limit), stream.shift);
}

}  // namespace

// Four independent pixels are stepped in turn, so that one pixel's dependent chain does not
// leave the processor waiting; a finished slot takes the next pixel of the stream at once.
// The slots are separate variables so that they stay in registers (four measured fastest
// on 32-bit x86 too, with its eight vector registers).
void IterateCppRows(RowSource* source)
{
    if (source->width <= 0) return;
    CppStream stream;
    stream.limit = renderSettings.maxIterations;
    stream.shift = PackShift(renderSettings.colorCount);
    stream.bailout = renderSettings.bailout;
    if (stream.limit <= 0) {
        FillRows(source, PackWithShift(0, stream.shift));
        return;
    }
    StartFeed(&stream.feed, source);
    // 2a by a multiplication the compiler keeps, as it would otherwise make it an addition:
    // the same value (doubling is exact), and it spares the busier adders.
    double two = 2.0;
    __asm__("" : "+x"(two));
    stream.two = two;
    CppSlot s0{}, s1{}, s2{}, s3{};
    // How many slots hold a pixel when the stream runs dry; the slot that found it empty
    // holds none and the others finish one at a time.
    int held = 0;
    int empty = -1;
    if (FillSlot(s0, stream)) ++held;
    if (held == 1 && FillSlot(s1, stream)) ++held;
    if (held == 2 && FillSlot(s2, stream)) ++held;
    if (held == 3 && FillSlot(s3, stream)) ++held;
    if (held == 4) {
        for (;;) {
            if (!StepSlot(s0, stream)) { empty = 0; break; }
            if (!StepSlot(s1, stream)) { empty = 1; break; }
            if (!StepSlot(s2, stream)) { empty = 2; break; }
            if (!StepSlot(s3, stream)) { empty = 3; break; }
        }
    }
    if (held > 0 && empty != 0) FinishSlot(s0, stream);
    if (held > 1 && empty != 1) FinishSlot(s1, stream);
    if (held > 2 && empty != 2) FinishSlot(s2, stream);
    if (held > 3 && empty != 3) FinishSlot(s3, stream);
}
