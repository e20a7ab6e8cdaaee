// The plain double kernel (CPP): ordinary compiled code, one pixel's dependent chain beside
// three others'.
#include "render/kernels.h"
#include "render/kernels_lanes.h"
#include "render/trap_disks.h"

KernelCounts IterateCpp(const KernelBand& band)
{
    return RunBand(IterateCppRows, ROWS_IN_DOUBLE, band);
}

namespace {

// One pixel of the plain kernel in flight. With checks, also the snapshot of its state that
// it is compared with (z = 0 at first), the count it was taken at, which of the ages after it
// comes next, and event: the next count that needs more than a step, a comparison or the
// limit, whichever is nearer (without checks always the limit). With trap disks, the pixel's
// proven disks (count 0 until looked for, and where there are none) and whether they were
// looked for.
struct CppSlot {
    double a;
    double b;
    double x;
    double y;
    int32_t count;
    int32_t event;
    uint32_t* out;
    double snapA;
    double snapB;
    int32_t snapCount;
    int32_t check;
    bool looked;
    TrapDisks trap;
};

struct CppStream {
    DoubleFeed feed;
    double two;
    double bailout;
    int32_t limit;
    int32_t firstEvent;
    uint32_t shift;
    const uint32_t* scheme;  // colours by count, or null for the standard packing
    uint32_t found;    // pixels found periodic
    bool traps;        // look for trap disks
    uint32_t trapped;  // pixels found in a trap disk
};

// The nearer of the limit and the count age steps after the slot's snapshot.
inline int32_t NextEvent(const CppSlot& p, uint32_t age, int32_t limit)
{
    return limit - p.snapCount > static_cast<int32_t>(age) ? p.snapCount + static_cast<int32_t>(age) : limit;
}

// At a slot's event, before its next step (s its squared modulus): the pixel's count when it
// is done, escaped, at the limit, periodic (its state equal to the snapshot, as numbers: the
// sign of a zero is seen by no later square) or in one of its trap disks, then the limit;
// otherwise -1, with the schedule moved on to the next comparison and the snapshot renewed
// after its last one. The disks are looked for at the first renewal, once the pixel has had
// CycleWatchAge steps: most pixels have escaped by then.
inline int32_t Attend(CppSlot& p, double s, CppStream& stream)
{
    if (p.count == stream.limit || !(s < stream.bailout)) return p.count;
    if (p.a == p.snapA && p.b == p.snapB) {
        ++stream.found;
        return stream.limit;
    }
    if (p.trap.count > 0 && (InTrapDisk(p.trap, 0, p.a, p.b) || InTrapDisk(p.trap, 1, p.a, p.b))) {
        ++stream.trapped;
        return stream.limit;
    }
    if (++p.check == cycleCheckCount) {
        p.snapA = p.a;
        p.snapB = p.b;
        p.snapCount = p.count;
        p.check = 0;
        if (stream.traps && !p.looked) {
            p.trap = FindTrapDisks(p.x, p.y);
            p.looked = true;
        }
    }
    p.event = NextEvent(p, cycleCheckAges[p.check], stream.limit);
    return -1;
}

// Puts the stream's next pixel into the slot, or returns false (slot empty) at its end.
inline bool FillSlot(CppSlot& slot, CppStream& stream)
{
    slot.a = 0;
    slot.b = 0;
    slot.count = 0;
    slot.event = stream.firstEvent;
    slot.snapA = 0;
    slot.snapB = 0;
    slot.snapCount = 0;
    slot.check = cycleCheckCount - 1;
    slot.looked = false;
    slot.trap.count = 0;
    uint32_t* out = nullptr;
    double x = 0, y = 0;
    const bool filled = NextPixel(&stream.feed, &out, &x, &y);
    slot.out = out;
    slot.x = x;
    slot.y = y;
    return filled;
}

// Steps whose squared modulus stayed below the bailout, capped at the limit, going on from
// the slot's state after its count steps. A modulus that is not a number counts as escaped,
// as in the vector kernels. With Checks, a repeat of the state ends it with the limit.
template <bool Checks>
inline uint32_t FinishCount(CppSlot p, CppStream& stream)
{
    for (;;) {
        const double aa = p.a * p.a;
        const double bb = p.b * p.b;
        const double s = aa + bb;
        if (p.count == (Checks ? p.event : stream.limit) || !(s < stream.bailout)) {
            const int32_t count = Checks ? Attend(p, s, stream) : p.count;
            if (count >= 0) return static_cast<uint32_t>(count);
        }
        const double nextA = (aa - bb) - p.x;
        p.b = (2.0 * p.a) * p.b - p.y;
        p.a = nextA;
        ++p.count;
    }
}

// One step of the slot's pixel; a finished pixel is stored and replaced. False when the
// slot is finished and the stream has no pixel left for it. With Checks the comparisons are
// events like the limit, in the same rare branch.
template <bool Checks>
inline bool StepSlot(CppSlot& p, CppStream& stream)
{
    const double aa = p.a * p.a;
    const double bb = p.b * p.b;
    const double s = aa + bb;
    if (__builtin_expect(p.count == (Checks ? p.event : stream.limit) || !(s < stream.bailout), 0)) {
        const int32_t count = Checks ? Attend(p, s, stream) : p.count;
        if (count >= 0) {
            *p.out = stream.scheme ? stream.scheme[count] : PackWithShift(static_cast<uint32_t>(count), stream.shift);
            return FillSlot(p, stream);
        }
    }
    const double nextA = (aa - bb) - p.x;
    p.b = (stream.two * p.a) * p.b - p.y;
    p.a = nextA;
    ++p.count;
    return true;
}

template <bool Checks>
inline void FinishSlot(const CppSlot& p, CppStream& stream)
{
    const uint32_t count = FinishCount<Checks>(p, stream);
    *p.out = stream.scheme ? stream.scheme[count] : PackWithShift(count, stream.shift);
}

// Steps the four full slots in turn until one is left empty; returns which.
template <bool Checks>
int RunSlots(CppSlot& s0, CppSlot& s1, CppSlot& s2, CppSlot& s3, CppStream& stream)
{
    for (;;) {
        if (!StepSlot<Checks>(s0, stream)) return 0;
        if (!StepSlot<Checks>(s1, stream)) return 1;
        if (!StepSlot<Checks>(s2, stream)) return 2;
        if (!StepSlot<Checks>(s3, stream)) return 3;
    }
}

template <bool Checks>
void RunCppStream(CppStream& stream)
{
    CppSlot s0{}, s1{}, s2{}, s3{};
    // How many slots hold a pixel when the stream runs dry; the slot that found it empty
    // holds none and the others finish one at a time.
    int held = 0;
    int empty = -1;
    if (FillSlot(s0, stream)) ++held;
    if (held == 1 && FillSlot(s1, stream)) ++held;
    if (held == 2 && FillSlot(s2, stream)) ++held;
    if (held == 3 && FillSlot(s3, stream)) ++held;
    if (held == 4) empty = RunSlots<Checks>(s0, s1, s2, s3, stream);
    if (held > 0 && empty != 0) FinishSlot<Checks>(s0, stream);
    if (held > 1 && empty != 1) FinishSlot<Checks>(s1, stream);
    if (held > 2 && empty != 2) FinishSlot<Checks>(s2, stream);
    if (held > 3 && empty != 3) FinishSlot<Checks>(s3, stream);
}

}  // namespace

// Four independent pixels are stepped in turn, so that one pixel's dependent chain does not
// leave the processor waiting; a finished slot takes the next pixel of the stream at once.
// The slots are separate variables so that they stay in registers (four measured fastest
// on 32-bit x86 too, with its eight vector registers).
KernelCounts IterateCppRows(RowSource* source)
{
    if (source->width <= 0) return KernelCounts{0, 0};
    const KernelFrame& frame = source->frame;
    CppStream stream;
    stream.limit = frame.maxIterations;
    stream.shift = PackShift(frame.colorCount);
    stream.scheme = frame.schemeColors;
    stream.bailout = frame.bailout;
    if (stream.limit <= 0) {
        FillRows(source, PackWithShift(0, stream.shift));
        return KernelCounts{0, 0};
    }
    StartFeed(&stream.feed, source);
    // 2a by a multiplication the compiler keeps, as it would otherwise make it an addition:
    // the same value (doubling is exact), and it spares the busier adders.
    double two = 2.0;
    __asm__("" : "+x"(two));
    stream.two = two;
    stream.found = 0;
    // A trapped state's squared modulus stays below 4, so below the bailout only from 4 up.
    stream.traps = frame.skips.trapDisks && stream.bailout >= 4;
    stream.trapped = 0;
    if (frame.skips.cycleChecks) {
        const int32_t watchAge = static_cast<int32_t>(CycleWatchAge<double>());
        stream.firstEvent = stream.limit > watchAge ? watchAge : stream.limit;
        RunCppStream<true>(stream);
    } else {
        stream.firstEvent = stream.limit;
        RunCppStream<false>(stream);
    }
    return KernelCounts{stream.found, stream.trapped};
}
