// The plain double kernel (CPP): ordinary compiled code, one pixel's dependent chain beside
// three others'.
#include "render/kernels.h"
#include "render/kernels_lanes.h"
#include "render/trap_chains.h"
#include "render/trap_disks.h"
#include "render/trap_region.h"

KernelCounts IterateCpp(const KernelBand& band)
{
    return RunBand(IterateCppRows, ROWS_IN_DOUBLE, band);
}

namespace {

// One pixel of the plain kernel in flight. With checks, also the snapshot of its state that
// it is compared with (z = 0 at first), the count it was taken at, which of the ages after it
// comes next, and event: the next count that needs more than a step, a comparison or the
// limit, whichever is nearer (without checks always the limit). With trap disks, the pixel's
// proven disks (count 0 until looked for, and where there are none), whether it has a trap
// region, kept in the stream's slotRegions[index] for the slot, and whether they were looked
// for; a handed-off pixel (which has no disks) its trap chain instead (period 0 where it has
// none), the count at which its state is next tested against the chain's disk 0 and the count
// from which a chain is next looked for; check holds its window's length. The region stays out
// of the slot: one that held the region, or only pointers to it, was no longer kept in
// registers, and the kernel ran half as slow again with the regions off.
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
    bool regioned;
    int8_t index;
    TrapDisks trap;
    ChainEntry chain;
    int32_t chainAt;
    int32_t lookAt;
};

// A pixel handed off (see LongWatchAge): its state after count steps, its point and word.
struct CppOldPixel {
    double a;
    double b;
    double x;
    double y;
    uint32_t* out;
    int32_t count;
};

constexpr int32_t cppOldCapacity = 256;

struct CppOldQueue {
    int32_t count;
    int32_t next;  // the next pixel to run, while they run
    CppOldPixel pixels[cppOldCapacity];
};

// The old pixels' windows: cppWindowFirst steps until the pixel has had cppGrowAge, then
// doubled at each renewal up to cppWindowLast. Every step is compared, so a window sees every
// period up to its length: the short ones soon after they start, every one up to 1024 from the
// window of 1024 on.
constexpr int32_t cppWindowFirst = 256;
constexpr int32_t cppGrowAge = 2048;
constexpr int32_t cppWindowLast = 2048;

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
    bool regions;      // and trap regions
    ProvenRegion* lastRegion;  // the last region found
    TrapRegion* slotRegions;   // the region of each of the four slots' pixels
    uint32_t trapped;  // pixels found in a trap disk
    CppOldQueue* old;  // where pixels are handed off to
    uint32_t spare;    // the word a handed-off pixel's slot stores into instead of its own
};

void RunOldPixels(CppStream& stream);

// The word stored for a count: the scheme's colour where there is one, else the packing.
inline uint32_t PixelOf(uint32_t count, const CppStream& stream)
{
    return stream.scheme ? stream.scheme[count] : PackWithShift(count, stream.shift);
}

// The nearer of the limit and the count age steps after a snapshot taken at snapCount.
inline int32_t NextEvent(const CppSlot& p, uint32_t age, int32_t limit)
{
    return limit - p.snapCount > static_cast<int32_t>(age) ? p.snapCount + static_cast<int32_t>(age) : limit;
}

// Puts the slot's pixel into the queue of old pixels, running them first if it is full. Out
// of line, as it is rare and the step loop around Attend is not.
__attribute__((noinline)) void HandOff(CppOldPixel pixel, CppStream& stream)
{
    if (stream.old->count == cppOldCapacity) RunOldPixels(stream);
    stream.old->pixels[stream.old->count++] = pixel;
}

// Whether the point (x, y) gets a trap region, into *region: the last region found mostly
// covers the next pixels too. Out of line, as rare.
__attribute__((noinline)) bool RegionFor(double x, double y, CppStream& stream, TrapRegion* region)
{
    if (!NearCardioidEdge(x, y)) return false;
    const double gap = CardioidGap(x, y);
    if (!(gap > 0 && gap < regionLookGap)) return false;
    if (!TrapRegionCovers(x, y, *stream.lastRegion) &&
        !(RegionWorthSearching(gap, RegionScale(x, y), stream.feed.dx, stream.limit) && FindTrapRegion(x, y, stream.lastRegion)))
        return false;
    *region = stream.lastRegion->region;
    return true;
}

__attribute__((noinline)) bool InRegion(const TrapRegion& region, double a, double b)
{
    return InTrapRegion(region, a, b);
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
    if (p.regioned && ((regionChecks >> p.check) & 1u) && InRegion(stream.slotRegions[p.index], p.a, p.b)) {
        ++stream.trapped;
        return stream.limit;
    }
    // Old enough and without disks or a region: on to the loop of such pixels.
    const bool trapless = p.trap.count == 0 && !p.regioned;
    if (__builtin_expect(p.count >= static_cast<int32_t>(LongWatchAge<double>()) && trapless, 0)) {
        HandOff(CppOldPixel{p.a, p.b, p.x, p.y, p.out, p.count}, stream);
        p.out = &stream.spare;
        return 0;
    }
    if (++p.check == cycleCheckCount) {
        p.snapA = p.a;
        p.snapB = p.b;
        p.snapCount = p.count;
        p.check = 0;
        if (stream.traps && !p.looked) {
            p.trap = FindTrapDisks(p.x, p.y);
            p.regioned = stream.regions && RegionFor(p.x, p.y, stream, &stream.slotRegions[p.index]);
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
    slot.regioned = false;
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
inline uint32_t FinishCount(CppSlot& p, CppStream& stream)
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
// events like the limit, in the same rare branch. Always inlined, as is RunCppStream, so that
// the four slots and the stream's constants stay in registers: left to itself the compiler
// stopped inlining them once Attend had the regions, and the kernel ran half as slow again.
template <bool Checks>
__attribute__((always_inline)) inline bool StepSlot(CppSlot& p, CppStream& stream)
{
    const double aa = p.a * p.a;
    const double bb = p.b * p.b;
    const double s = aa + bb;
    if (__builtin_expect(p.count == (Checks ? p.event : stream.limit) || !(s < stream.bailout), 0)) {
        const int32_t count = Checks ? Attend(p, s, stream) : p.count;
        if (count >= 0) {
            *p.out = PixelOf(static_cast<uint32_t>(count), stream);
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
    // On a copy, whose word Attend may point elsewhere (a pixel handed off).
    CppSlot last = p;
    const uint32_t count = FinishCount<Checks>(last, stream);
    *last.out = PixelOf(count, stream);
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
__attribute__((always_inline)) inline void RunCppStream(CppStream& stream)
{
    CppSlot s0{}, s1{}, s2{}, s3{};
    s1.index = 1;
    s2.index = 2;
    s3.index = 3;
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

// At the count of the slot's (handed-off) pixel at which its state is tested against its trap
// chain's disk 0, or a chain is looked for: whether the state is in the chain (counted as
// trapped). Where a chain is found but the state is not in it, the state is tested again a
// period on, when the orbit passes disk 0 again; without one, the next look comes once the
// count has doubled. Out of line, as it is rare.
__attribute__((noinline)) bool InChain(CppSlot& p, CppStream& stream)
{
    if (p.count != p.chainAt) {
        p.chain = FindChainEntry(p.x, p.y, p.a, p.b);
        p.lookAt = p.count > stream.limit / 2 ? stream.limit : 2 * p.count;
        if (p.chain.period == 0) return false;
        p.lookAt = stream.limit;
    }
    if (InChainEntry(p.chain, p.a, p.b)) {
        ++stream.trapped;
        return true;
    }
    p.chainAt = p.count + p.chain.period;
    return false;
}

// The handed-off pixels, four slots in turn as above, each state compared with the slot's
// snapshot on every step (in the same rare branch as the limit), the snapshot renewed after a
// window (check holds its length, see cppWindowFirst), much as in Brent's cycle finding: once
// the snapshot lies on the cycle, every period up to the window is seen within a period. The
// first snapshot is the state the pixel was handed off with. With trap disks, a pixel's trap
// chain is looked for as it comes (one found holds most orbits' states at once, trap_chains.h)
// and then at the first renewal after each doubling of its count, until one is found; a pixel
// found in it is finished at once and the slot takes the next.
inline bool FillOldSlot(CppSlot& slot, CppStream& stream)
{
    CppOldQueue& queue = *stream.old;
    if (queue.next == queue.count) return false;
    const CppOldPixel& o = queue.pixels[queue.next++];
    slot.chain = ChainEntry{0, 0, -1, 0};
    slot.chainAt = stream.limit;
    slot.lookAt = stream.limit;
    slot.a = o.a;
    slot.b = o.b;
    slot.x = o.x;
    slot.y = o.y;
    slot.out = o.out;
    slot.count = o.count;
    slot.snapA = o.a;
    slot.snapB = o.b;
    slot.snapCount = o.count;
    slot.check = cppWindowFirst;
    slot.event = NextEvent(slot, static_cast<uint32_t>(cppWindowFirst), stream.limit);
    if (stream.traps) slot.lookAt = slot.count + cppWindowFirst;
    return true;
}

// As Attend, for a handed-off pixel: escaped, at the limit, periodic (its state equal to the
// snapshot some steps after it), in its trap chain, or on with the snapshot renewed at the
// window's end.
inline int32_t AttendOld(CppSlot& p, double s, CppStream& stream)
{
    if (p.count == stream.limit || !(s < stream.bailout)) return p.count;
    if (p.count != p.snapCount && p.a == p.snapA && p.b == p.snapB) {
        ++stream.found;
        return stream.limit;
    }
    const bool renewal = p.count == p.snapCount + p.check;
    if (renewal) {
        p.snapA = p.a;
        p.snapB = p.b;
        p.snapCount = p.count;
        if (p.count >= cppGrowAge && p.check < cppWindowLast) p.check *= 2;
    }
    if ((p.count == p.chainAt || (renewal && p.count >= p.lookAt)) && InChain(p, stream)) return stream.limit;
    p.event = NextEvent(p, static_cast<uint32_t>(p.check), stream.limit);
    if (p.chainAt < p.event) p.event = p.chainAt;
    return -1;
}

inline bool OldEvent(const CppSlot& p, double s, const CppStream& stream)
{
    return p.count == p.event || !(s < stream.bailout) || (p.a == p.snapA && p.b == p.snapB);
}

inline bool StepOldSlot(CppSlot& p, CppStream& stream)
{
    const double aa = p.a * p.a;
    const double bb = p.b * p.b;
    const double s = aa + bb;
    if (__builtin_expect(OldEvent(p, s, stream), 0)) {
        const int32_t count = AttendOld(p, s, stream);
        if (count >= 0) {
            *p.out = PixelOf(static_cast<uint32_t>(count), stream);
            return FillOldSlot(p, stream);
        }
    }
    const double nextA = (aa - bb) - p.x;
    p.b = (stream.two * p.a) * p.b - p.y;
    p.a = nextA;
    ++p.count;
    return true;
}

inline void FinishOldSlot(CppSlot p, CppStream& stream)
{
    for (;;) {
        const double aa = p.a * p.a;
        const double bb = p.b * p.b;
        const double s = aa + bb;
        if (OldEvent(p, s, stream)) {
            const int32_t count = AttendOld(p, s, stream);
            if (count >= 0) {
                *p.out = PixelOf(static_cast<uint32_t>(count), stream);
                return;
            }
        }
        const double nextA = (aa - bb) - p.x;
        p.b = (2.0 * p.a) * p.b - p.y;
        p.a = nextA;
        ++p.count;
    }
}

__attribute__((noinline)) void RunOldPixels(CppStream& stream)
{
    stream.old->next = 0;
    CppSlot s0{}, s1{}, s2{}, s3{};
    int held = 0;
    int empty = -1;
    if (FillOldSlot(s0, stream)) ++held;
    if (held == 1 && FillOldSlot(s1, stream)) ++held;
    if (held == 2 && FillOldSlot(s2, stream)) ++held;
    if (held == 3 && FillOldSlot(s3, stream)) ++held;
    if (held == 4) {
        for (;;) {
            if (!StepOldSlot(s0, stream)) { empty = 0; break; }
            if (!StepOldSlot(s1, stream)) { empty = 1; break; }
            if (!StepOldSlot(s2, stream)) { empty = 2; break; }
            if (!StepOldSlot(s3, stream)) { empty = 3; break; }
        }
    }
    if (held > 0 && empty != 0) FinishOldSlot(s0, stream);
    if (held > 1 && empty != 1) FinishOldSlot(s1, stream);
    if (held > 2 && empty != 2) FinishOldSlot(s2, stream);
    if (held > 3 && empty != 3) FinishOldSlot(s3, stream);
    stream.old->count = 0;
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
    stream.regions = stream.traps && frame.skips.trapRegions;
    ProvenRegion lastRegion{};
    lastRegion.region.innerLevel = -1;
    stream.lastRegion = &lastRegion;
    TrapRegion slotRegions[4];
    stream.slotRegions = slotRegions;
    stream.trapped = 0;
    if (frame.skips.cycleChecks) {
        const int32_t watchAge = static_cast<int32_t>(CycleWatchAge<double>());
        stream.firstEvent = stream.limit > watchAge ? watchAge : stream.limit;
        CppOldQueue old;
        old.count = 0;
        old.next = 0;
        stream.old = &old;
        RunCppStream<true>(stream);
        if (old.count > 0) RunOldPixels(stream);
    } else {
        stream.firstEvent = stream.limit;
        stream.old = nullptr;
        RunCppStream<false>(stream);
    }
    return KernelCounts{stream.found, stream.trapped};
}
