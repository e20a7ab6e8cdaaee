#include "render/kernels.h"
#include "render/kernels_lanes.h"
#include "render/render_settings.h"

#include <cstddef>

// x87 control word: precision control in bits 8-9 (10 = 53-bit significand), rounding in
// bits 10-11 (00 = to nearest), exception masks in bits 0-5.
static inline uint16_t ReadX87ControlWord()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

static inline void WriteX87ControlWord(uint16_t word)
{
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(word));
}

// One row on the x87 stack. Bailout, y and x stay in registers for the whole row; each pixel
// runs the step counter in ecx down from the limit and stores the steps performed (the
// escaping step included) as its count. The caller packs the counts in place.
// Requires width > 0 and limit > 0.
static void FpuRow(uint32_t* out, int32_t width, double x, double dx, double y, double bailout, int32_t limit)
{
    __asm__ __volatile__(
        "fldl %[bail]\n\t"
        "fldl %[y]\n\t"
        "fldl %[x]\n\t"                 // x y B
        "1:\n\t"
        "movl %[limit], %%ecx\n\t"
        "fldz\n\t"
        "fldz\n\t"                      // b a x y B
        "2:\n\t"
        "fld %%st(1)\n\t"
        "fmul %%st(0), %%st\n\t"        // aa b a x y B
        "fld %%st(1)\n\t"
        "fmul %%st(0), %%st\n\t"        // bb aa b a x y B
        "fld %%st(1)\n\t"
        "fadd %%st(1), %%st\n\t"        // s bb aa b a x y B (all eight registers)
        "decl %%ecx\n\t"
        "fcomip %%st(7), %%st\n\t"      // bb aa b a x y B; CF set when s < B
        "jp 3f\n\t"                     // not a number: escaped
        "jae 3f\n\t"                    // s >= B: escaped
        "fsubrp %%st, %%st(1)\n\t"      // aa-bb b a x y B (GNU spelling of Intel fsubp st(1), st)
        "fsub %%st(3), %%st\n\t"        // a' b a x y B
        "fxch %%st(2)\n\t"              // a b a' x y B
        "fmulp %%st, %%st(1)\n\t"       // ab a' x y B
        "fadd %%st(0), %%st\n\t"        // 2ab a' x y B
        "fsub %%st(3), %%st\n\t"        // b' a' x y B
        "testl %%ecx, %%ecx\n\t"
        "jnz 2b\n\t"
        "jmp 4f\n\t"
        "3:\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "4:\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"              // x y B
        "movl %[limit], %%eax\n\t"
        "subl %%ecx, %%eax\n\t"
        "movl %%eax, (%[out])\n\t"
        "add $4, %[out]\n\t"
        "faddl %[dx]\n\t"               // next x
        "decl %[n]\n\t"
        "jnz 1b\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        : [out] "+r"(out), [n] "+r"(width)
        : [bail] "m"(bailout), [y] "m"(y), [x] "m"(x), [dx] "m"(dx), [limit] "m"(limit)
        : "eax", "ecx", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

// FpuRow with a look for exact repeats: every cycleCheckSteps steps of a pixel its a and b
// are compared with a snapshot, stored in the unit's own 80-bit format so that the compare
// sees exactly the values in the registers (at 53-bit precision these are doubles but for
// the exponent range, which a store to a double would clamp). Equal (fucomip: as numbers; the
// sign of a zero changes no later square), the orbit is periodic and the pixel's count is the
// limit. The snapshot is z = 0 at first and is renewed every snapshotInterval steps, on a
// check. Requires width > 0 and limit > 0.
// The x87 kernel checks every fpuCheckSteps steps (a divisor of the snapshot interval, so
// its snapshots fall on checks too); its steps are unrolled that many times. Returns how many
// pixels of the row it found periodic.
constexpr int fpuCheckSteps = 8;
static_assert(snapshotInterval % fpuCheckSteps == 0, "snapshots are renewed on a check");

static uint32_t FpuRowChecked(uint32_t* out, int32_t width, double x, double dx, double y, double bailout, int32_t limit)
{
    uint32_t found = 0;
    unsigned char snapA[16];
    unsigned char snapB[16];
    int32_t renewAt;
    __asm__ __volatile__(
        "fldl %[bail]\n\t"
        "fldl %[y]\n\t"
        "fldl %[x]\n\t"                 // x y B
        "1:\n\t"
        "movl %[limit], %%ecx\n\t"
        "movl %[interval], %[renew]\n\t"
        "fldz\n\t"
        "fldz\n\t"                      // b a x y B
        "fld %%st(0)\n\t"
        "fstpt %[sb]\n\t"
        "fld %%st(1)\n\t"
        "fstpt %[sa]\n\t"
        "2:\n\t"
        ".rept %c[steps]\n\t"
        "fld %%st(1)\n\t"
        "fmul %%st(0), %%st\n\t"        // aa b a x y B
        "fld %%st(1)\n\t"
        "fmul %%st(0), %%st\n\t"        // bb aa b a x y B
        "fld %%st(1)\n\t"
        "fadd %%st(1), %%st\n\t"        // s bb aa b a x y B
        "decl %%ecx\n\t"
        "fcomip %%st(7), %%st\n\t"      // bb aa b a x y B; CF set when s < B
        "jp 3f\n\t"
        "jae 3f\n\t"
        "fsubrp %%st, %%st(1)\n\t"      // aa-bb b a x y B
        "fsub %%st(3), %%st\n\t"        // a' b a x y B
        "fxch %%st(2)\n\t"              // a b a' x y B
        "fmulp %%st, %%st(1)\n\t"       // ab a' x y B
        "fadd %%st(0), %%st\n\t"        // 2ab a' x y B
        "fsub %%st(3), %%st\n\t"        // b' a' x y B
        "testl %%ecx, %%ecx\n\t"
        "jz 4f\n\t"
        ".endr\n\t"
        "fldt %[sb]\n\t"                // sb b a x y B
        "fucomip %%st(1), %%st\n\t"     // b a x y B; ZF set when equal (or unordered)
        "jp 5f\n\t"
        "jne 5f\n\t"
        "fldt %[sa]\n\t"
        "fucomip %%st(2), %%st\n\t"
        "jp 5f\n\t"
        "jne 5f\n\t"
        "incl %[found]\n\t"
        "xorl %%ecx, %%ecx\n\t"         // periodic: the count is the limit
        "jmp 4f\n\t"
        "5:\n\t"
        "movl %[limit], %%eax\n\t"
        "subl %%ecx, %%eax\n\t"         // steps so far
        "cmpl %[renew], %%eax\n\t"
        "jb 2b\n\t"
        "fld %%st(0)\n\t"
        "fstpt %[sb]\n\t"
        "fld %%st(1)\n\t"
        "fstpt %[sa]\n\t"
        "addl %[interval], %%eax\n\t"
        "movl %%eax, %[renew]\n\t"
        "jmp 2b\n\t"
        "3:\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "4:\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"              // x y B
        "movl %[limit], %%eax\n\t"
        "subl %%ecx, %%eax\n\t"
        "movl %%eax, (%[out])\n\t"
        "add $4, %[out]\n\t"
        "faddl %[dx]\n\t"               // next x
        "decl %[n]\n\t"
        "jnz 1b\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        : [out] "+r"(out), [n] "+r"(width), [sa] "=m"(snapA), [sb] "=m"(snapB), [renew] "=m"(renewAt),
          [found] "+m"(found)
        : [bail] "m"(bailout), [y] "m"(y), [x] "m"(x), [dx] "m"(dx), [limit] "m"(limit), [steps] "i"(fpuCheckSteps),
          [interval] "i"(static_cast<int32_t>(snapshotInterval))
        : "eax", "ecx", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    return found;
}

void IterateFpu(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    RunBand(IterateFpuRows, ROWS_IN_DOUBLE, pixels, width, rows, xMin, yMin, xMax, yMax);
}

void IterateFpuRows(RowSource* source)
{
    const int32_t width = source->width;
    if (width <= 0) return;
    const int32_t limit = renderSettings.maxIterations;
    const int32_t colorCount = renderSettings.colorCount;
    const double bailout = renderSettings.bailout;
    const double dx = (source->xMax - source->xMin) / width;
    const bool checks = kernelCycleChecks;

    // Threads may start at 64-bit precision (mingw's main thread and std::thread do): run at
    // 53 bits, rounding to nearest, exceptions masked, and give the caller its word back.
    const uint16_t callerWord = ReadX87ControlWord();
    WriteX87ControlWord(static_cast<uint16_t>((callerWord & ~0x0F3Fu) | 0x023Fu));
    KernelRow row;
    uint32_t found = 0;
    while (source->next(source, &row)) {
        if (limit > 0) {
            if (checks) {
                found += FpuRowChecked(row.pixels, width, source->xMin, dx, row.y, bailout, limit);
            } else {
                FpuRow(row.pixels, width, source->xMin, dx, row.y, bailout, limit);
            }
            for (int32_t j = 0; j < width; ++j) row.pixels[j] = PackColor(row.pixels[j], colorCount);
        } else {
            for (int32_t j = 0; j < width; ++j) row.pixels[j] = PackColor(0, colorCount);
        }
    }
    WriteX87ControlWord(callerWord);
    if (found) kernelCyclesFound.fetch_add(found, std::memory_order_relaxed);
}
