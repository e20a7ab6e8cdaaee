#include "render/kernels.h"
#include "render/kernels_lanes.h"
#include "render/trap_chains.h"
#include "render/trap_disks.h"

#include <climits>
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

// One step on the x87 stack, b a x y B to b' a' x y B, with the step counter in ecx counted
// down first; jumps to 3f, with bb aa b a x y B on the stack, where s = aa + bb is not below B.
#define FPU_STEP                                                       \
    "fld %%st(1)\n\t"                                                  \
    "fmul %%st(0), %%st\n\t"        /* aa b a x y B */                 \
    "fld %%st(1)\n\t"                                                  \
    "fmul %%st(0), %%st\n\t"        /* bb aa b a x y B */              \
    "fld %%st(1)\n\t"                                                  \
    "fadd %%st(1), %%st\n\t"        /* s bb aa b a x y B (all eight) */ \
    "decl %%ecx\n\t"                                                   \
    "fcomip %%st(7), %%st\n\t"      /* bb aa b a x y B; CF when s < B */ \
    "jp 3f\n\t"                     /* not a number: escaped */         \
    "jae 3f\n\t"                    /* s >= B: escaped */               \
    "fsubrp %%st, %%st(1)\n\t"      /* aa-bb b a x y B (GNU spelling of Intel fsubp st(1), st) */ \
    "fsub %%st(3), %%st\n\t"        /* a' b a x y B */                 \
    "fxch %%st(2)\n\t"              /* a b a' x y B */                 \
    "fmulp %%st, %%st(1)\n\t"       /* ab a' x y B */                  \
    "fadd %%st(0), %%st\n\t"        /* 2ab a' x y B */                 \
    "fsub %%st(3), %%st\n\t"        /* b' a' x y B */

// On b a x y B: jumps to 6f when a and b equal the snapshot in sa and sb (fucomip: as numbers;
// the sign of a zero changes no later square).
#define FPU_SAME_AS_SNAPSHOT                                           \
    "fldt %[sb]\n\t"                /* sb b a x y B */                 \
    "fucomip %%st(1), %%st\n\t"     /* b a x y B; ZF when equal (or unordered) */ \
    "jp 5f\n\t"                                                        \
    "jne 5f\n\t"                                                       \
    "fldt %[sa]\n\t"                                                   \
    "fucomip %%st(2), %%st\n\t"                                        \
    "jp 5f\n\t"                                                        \
    "je 6f\n\t"                                                        \
    "5:\n\t"

// fpuCheckSteps steps on b a x y B (to 4f at the limit, 3f on an escape), then the comparison
// with the snapshot.
#define FPU_CHECKED_STEPS                                              \
    ".rept %c[steps]\n\t"                                              \
    FPU_STEP                                                           \
    "testl %%ecx, %%ecx\n\t"                                           \
    "jz 4f\n\t"                                                        \
    ".endr\n\t"                                                        \
    FPU_SAME_AS_SNAPSHOT

// On b a x y B: jumps to 9f when the state lies in the disk whose centre's parts and inner
// bound are at the addresses given, to outside otherwise: the squared distance in the order
// of operations of InTrapDisk, against the bound.
#define FPU_IN_DISK(centreA, centreB, inner, outside)                  \
    "fld %%st(1)\n\t"                                                  \
    "fsubl " centreA "\n\t"                                            \
    "fmul %%st(0), %%st\n\t"        /* da^2 b a x y B */               \
    "fld %%st(1)\n\t"                                                  \
    "fsubl " centreB "\n\t"                                            \
    "fmul %%st(0), %%st\n\t"        /* db^2 da^2 b a x y B */          \
    "faddp %%st, %%st(1)\n\t"       /* q b a x y B */                  \
    "fldl " inner "\n\t"                                               \
    "fcomip %%st(1), %%st\n\t"      /* q b a x y B; CF when the bound is below q */ \
    "fstp %%st(0)\n\t"              /* b a x y B */                    \
    "jp " outside "\n\t"                                               \
    "jae 9f\n\t"

// On b a x y B: the snapshot renewed.
#define FPU_RENEW_SNAPSHOT                                             \
    "fld %%st(0)\n\t"                                                  \
    "fstpt %[sb]\n\t"                                                  \
    "fld %%st(1)\n\t"                                                  \
    "fstpt %[sa]\n\t"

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
        FPU_STEP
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
// the exponent range, which a store to a double would clamp). Equal, the orbit is periodic
// and the pixel's count is the limit. The snapshot is z = 0 at first and is renewed every
// snapshotInterval steps, on a check. Requires width > 0 and limit > 0.
// The x87 kernel checks every fpuCheckSteps steps (a divisor of the snapshot interval, so
// its snapshots fall on checks too); its steps are unrolled that many times.
constexpr int fpuCheckSteps = 8;
static_assert(snapshotInterval % fpuCheckSteps == 0, "snapshots are renewed on a check");

// A pixel the checked row handed back at a renewal once it had lookAge steps: its state and its
// x in the unit's 80-bit format, and the steps it has left.
struct FpuHandOff {
    long double a;
    long double b;
    long double x;
    int32_t left;
};

// The checked row from *out on, *width pixels, the first at *x. Returns how many pixels it
// found periodic. With a pixel handed off (true in *handed), *out and *width are that pixel's
// and the rest's, and *x is the next pixel's x.
static uint32_t FpuRowChecked(uint32_t** out, int32_t* width, long double* x, double dx, double y, double bailout,
                              int32_t limit, int32_t lookAge, FpuHandOff* handOff, int32_t* handed)
{
    uint32_t found = 0;
    unsigned char snapA[16];
    unsigned char snapB[16];
    int32_t renewAt;
    uint32_t* pixel = *out;
    int32_t n = *width;
    *handed = 0;
    __asm__ __volatile__(
        "fldl %[bail]\n\t"
        "fldl %[y]\n\t"
        "fldt %[x]\n\t"                 // x y B
        "1:\n\t"
        "movl %[limit], %%ecx\n\t"
        "movl %[interval], %[renew]\n\t"
        "fldz\n\t"
        "fldz\n\t"                      // b a x y B
        FPU_RENEW_SNAPSHOT
        "2:\n\t"
        FPU_CHECKED_STEPS
        "movl %[limit], %%eax\n\t"
        "subl %%ecx, %%eax\n\t"         // steps so far
        "cmpl %[renew], %%eax\n\t"
        "jb 2b\n\t"
        "cmpl %[look], %%eax\n\t"
        "jae 7f\n\t"
        FPU_RENEW_SNAPSHOT
        "addl %[interval], %%eax\n\t"
        "movl %%eax, %[renew]\n\t"
        "jmp 2b\n\t"
        "6:\n\t"
        "incl %[found]\n\t"
        "xorl %%ecx, %%ecx\n\t"         // periodic: the count is the limit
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
        "jmp 8f\n\t"
        "7:\n\t"                        // b a x y B: handed off
        "fstpt %[hb]\n\t"
        "fstpt %[ha]\n\t"               // x y B
        "fld %%st(0)\n\t"
        "fstpt %[hx]\n\t"
        "faddl %[dx]\n\t"
        "fstpt %[x]\n\t"                // y B
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "movl %%ecx, %[hleft]\n\t"
        "movl $1, %[handed]\n\t"
        "8:\n\t"
        : [out] "+r"(pixel), [n] "+r"(n), [sa] "=m"(snapA), [sb] "=m"(snapB), [renew] "=m"(renewAt),
          [found] "+m"(found), [x] "+m"(*x), [ha] "=m"(handOff->a), [hb] "=m"(handOff->b), [hx] "=m"(handOff->x),
          [hleft] "=m"(handOff->left), [handed] "+m"(*handed)
        : [bail] "m"(bailout), [y] "m"(y), [dx] "m"(dx), [limit] "m"(limit), [look] "m"(lookAge),
          [steps] "i"(fpuCheckSteps), [interval] "i"(static_cast<int32_t>(snapshotInterval))
        : "eax", "ecx", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    *out = pixel;
    *width = n;
    return found;
}

// The handed-off pixel to its end, with the cycle checks (a comparison every fpuOldCheckSteps
// steps, the snapshot its state at the hand-off, renewed after every window of
// snapshotInterval steps until the pixel has had fpuGrowAge steps, the window then doubled at
// each renewal up to fpuWindowLast, much as in Brent's cycle finding: a period p is seen in a
// window of at least lcm(p, 2) steps, every period up to 128 from the start, every one up to
// 1024 from the window of 2048 on; the periods of the rounded cycles of a bulb of period 25
// are 25, 50, 75, ...) and, every 64 steps, the trap disks: the state's
// squared distance from each centre against its inner bound, in the order of operations of
// InTrapDisk. At 53-bit precision each x87 operation rounds its significand once and its
// exponent range is wider, so the kernel's steps and these distances keep the rounding bound
// of trap_disks.cpp (there is less underflow, not more). disks holds centre a, centre b and
// inner bound of the two disks. Returns the steps the pixel had left (0 at the limit, also for
// a periodic or trapped pixel).
constexpr int fpuOldCheckSteps = 1;
constexpr int32_t fpuGrowAge = 2048;
constexpr int32_t fpuWindowLast = 16384;
static_assert(fpuWindowLast >= 1024 * fpuOldCheckSteps, "every period up to 1024 is seen");

static int32_t FpuPixelChecked(const FpuHandOff& handOff, double y, double bailout, const double* disks, int32_t limit,
                               uint32_t* found, uint32_t* trapped)
{
    const int32_t growBelow = limit - fpuGrowAge;  // steps left once the pixel has had fpuGrowAge
    unsigned char snapA[16];
    unsigned char snapB[16];
    int32_t checks;
    int32_t window = static_cast<int32_t>(snapshotInterval / fpuOldCheckSteps);  // in checks
    int32_t left = handOff.left;
    __asm__ __volatile__(
        "fldl %[bail]\n\t"
        "fldl %[y]\n\t"
        "fldt %[x]\n\t"
        "fldt %[a]\n\t"
        "fldt %[b]\n\t"                 // b a x y B
        FPU_RENEW_SNAPSHOT
        "movl $0, %[checks]\n\t"
        "2:\n\t"
        FPU_CHECKED_STEPS
        "incl %[checks]\n\t"
        "testl %[diskChecks], %[checks]\n\t"
        "jnz 7f\n\t"
        FPU_IN_DISK("0(%[d])", "8(%[d])", "16(%[d])", "1f")
        "1:\n\t"
        FPU_IN_DISK("24(%[d])", "32(%[d])", "40(%[d])", "7f")
        "7:\n\t"
        "movl %[checks], %%eax\n\t"
        "cmpl %[window], %%eax\n\t"
        "jb 2b\n\t"
        FPU_RENEW_SNAPSHOT
        "movl $0, %[checks]\n\t"
        "cmpl %[growBelow], %%ecx\n\t"
        "jg 2b\n\t"
        "cmpl %[lastWindow], %[window]\n\t"
        "jae 2b\n\t"
        "shll $1, %[window]\n\t"
        "jmp 2b\n\t"
        "9:\n\t"
        "incl %[trapped]\n\t"
        "xorl %%ecx, %%ecx\n\t"         // trapped: the count is the limit
        "jmp 4f\n\t"
        "6:\n\t"
        "incl %[found]\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "jmp 4f\n\t"
        "3:\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "4:\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        : "+c"(left), [sa] "=m"(snapA), [sb] "=m"(snapB), [checks] "=m"(checks), [window] "+m"(window),
          [found] "+m"(*found), [trapped] "+m"(*trapped)
        : [a] "m"(handOff.a), [b] "m"(handOff.b), [x] "m"(handOff.x), [y] "m"(y), [bail] "m"(bailout), [d] "r"(disks),
          [growBelow] "m"(growBelow), [steps] "i"(fpuOldCheckSteps), [lastWindow] "i"(fpuWindowLast / fpuOldCheckSteps),
          [diskChecks] "i"(64 / fpuOldCheckSteps - 1)
        : "cc", "memory", "eax", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    return left;
}

// A row with the cycle checks and, with traps, the trap disks: the row runs on the x87 stack
// and hands a pixel back once it has had CycleWatchAge steps (most pixels have escaped by
// then), its disks are looked for (or, without them, a trap chain holding its state, which
// finishes it), and it is finished on its own before the row goes on.
// Returns how many pixels it found periodic; adds the trapped ones to *trapped.
static uint32_t FpuCheckedRow(uint32_t* out, int32_t width, double xMin, double dx, double y, double bailout, int32_t limit,
                              bool traps, uint32_t* trapped)
{
    const int32_t lookAge = traps ? static_cast<int32_t>(CycleWatchAge<double>()) : INT32_MAX;
    long double x = xMin;
    uint32_t found = 0;
    while (width > 0) {
        FpuHandOff handOff;
        int32_t handed = 0;
        found += FpuRowChecked(&out, &width, &x, dx, y, bailout, limit, lookAge, &handOff, &handed);
        if (!handed) break;
        const TrapDisks disks = FindTrapDisks(static_cast<double>(handOff.x), y);
        if (disks.count == 0) {
            // Or a trap chain holding the state (trap_chains.h). At 53-bit precision the
            // registers hold doubles but for the exponent range: a part below 2^-1022 may round
            // on the way, by far less than the margin of the membership test (trap_disks.cpp).
            const double a = static_cast<double>(handOff.a), b = static_cast<double>(handOff.b);
            if (InChainEntry(FindChainEntry(static_cast<double>(handOff.x), y, a, b), a, b)) {
                ++*trapped;
                *out++ = static_cast<uint32_t>(limit);
                --width;
                continue;
            }
        }
        const double d[6] = {disks.centreA[0], disks.centreB[0], disks.count > 0 ? disks.inner[0] : -1,
                             disks.centreA[1], disks.centreB[1], disks.count > 1 ? disks.inner[1] : -1};
        *out++ = static_cast<uint32_t>(limit - FpuPixelChecked(handOff, y, bailout, d, limit, &found, trapped));
        --width;
    }
    return found;
}

KernelCounts IterateFpu(const KernelBand& band)
{
    return RunBand(IterateFpuRows, ROWS_IN_DOUBLE, band);
}

KernelCounts IterateFpuRows(RowSource* source)
{
    const int32_t width = source->width;
    if (width <= 0) return KernelCounts{0, 0};
    const KernelFrame& frame = source->frame;
    const int32_t limit = frame.maxIterations;
    const int32_t colorCount = frame.colorCount;
    const uint32_t* const scheme = frame.schemeColors;
    const double bailout = frame.bailout;
    const double dx = (source->xMax - source->xMin) / width;
    const bool checks = frame.skips.cycleChecks;
    // A trapped state's squared modulus stays below 4, so below the bailout only from 4 up.
    const bool traps = checks && frame.skips.trapDisks && bailout >= 4;
    uint32_t trapped = 0;

    // Threads may start at 64-bit precision (mingw's main thread and std::thread do): run at
    // 53 bits, rounding to nearest, exceptions masked, and give the caller its word back.
    const uint16_t callerWord = ReadX87ControlWord();
    WriteX87ControlWord(static_cast<uint16_t>((callerWord & ~0x0F3Fu) | 0x023Fu));
    KernelRow row;
    uint32_t found = 0;
    while (source->next(source, &row)) {
        if (limit > 0) {
            if (checks) {
                found += FpuCheckedRow(row.pixels, width, source->xMin, dx, row.y, bailout, limit, traps, &trapped);
            } else {
                FpuRow(row.pixels, width, source->xMin, dx, row.y, bailout, limit);
            }
            if (scheme) {
                for (int32_t j = 0; j < width; ++j) row.pixels[j] = scheme[row.pixels[j]];
            } else {
                for (int32_t j = 0; j < width; ++j) row.pixels[j] = PackColor(row.pixels[j], colorCount);
            }
        } else {
            for (int32_t j = 0; j < width; ++j) row.pixels[j] = PackColor(0, colorCount);
        }
    }
    WriteX87ControlWord(callerWord);
    return KernelCounts{found, trapped};
}
