#pragma once
// Shared by the kernel files only. Everything here has internal linkage, so each kernel file
// compiles its own copy for its own instruction set: no AVX copy of a helper can be picked by
// the linker for a file that runs on processors without AVX.

#include "render/kernels.h"
#include "render/trap_chains.h"
#include "render/trap_disks.h"
#include "render/trap_region.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <emmintrin.h>
#if defined(__BMI2__) || defined(__AVX512BW__)
#include <immintrin.h>
#endif

namespace {

// k of the colour packing (colorCount = 2^(3k)), 0 for a count that is not a palette size.
inline uint32_t PackShift(int32_t colorCount)
{
    switch (colorCount) {
    case 64: return 2;
    case 512: return 3;
    case 4096: return 4;
    case 32768: return 5;
    default: return 0;
    }
}

// The colour packing with k from PackShift, its mask and shifts worked out once for a palette
// so that a kernel packing many counts has no branch and no shift amount to compute for each.
// k = 0 (no palette) gives a mask of 0, which packs everything to black.
struct Packing {
    uint32_t mask;
    uint32_t k;
    uint32_t k2;
    uint32_t toBlue;
    uint32_t toGreen;
    uint32_t toRed;
#if defined(__BMI2__)
    uint32_t deposit;  // the top k bits of each colour byte, for the count's bits in order
#endif
    const uint32_t* scheme;  // colours by count, stored instead of the packing where set
};

inline Packing PackingFor(uint32_t k)
{
#if defined(__BMI2__)
    if (k == 0) return Packing{0, 0, 0, 0, 0, 0, 0, nullptr};
    const uint32_t mask = (1u << k) - 1;
    return Packing{mask, k, 2 * k, 8 - k, 16 - k, 24 - k, (mask << (8 - k)) | (mask << (16 - k)) | (mask << (24 - k)),
                   nullptr};
#else
    if (k == 0) return Packing{0, 0, 0, 0, 0, 0, nullptr};
    return Packing{(1u << k) - 1, k, 2 * k, 8 - k, 16 - k, 24 - k, nullptr};
#endif
}

// In a file built with BMI2 (the wide kernels'), one bit deposit does the same.
inline uint32_t Pack(uint32_t count, const Packing& p)
{
#if defined(__BMI2__)
    return _pdep_u32(count, p.deposit);
#else
    return ((count & p.mask) << p.toBlue) | (((count >> p.k) & p.mask) << p.toGreen) | (((count >> p.k2) & p.mask) << p.toRed);
#endif
}

inline uint32_t PackWithShift(uint32_t count, uint32_t k)
{
    return Pack(count, PackingFor(k));
}

// The word stored for a count: the scheme's colour where there is one, else the packing.
inline uint32_t PixelOf(uint32_t count, const Packing& p)
{
    return p.scheme ? p.scheme[count] : Pack(count, p);
}

// Every pixel of the stream gets the same word.
inline void FillRows(RowSource* source, uint32_t word)
{
    KernelRow row;
    while (source->next(source, &row)) {
        for (int32_t j = 0; j < source->width; ++j) row.pixels[j] = word;
    }
}

// The pixels of a stream in order, with the plain kernel's points (CPP and AVX2): x is the
// running sum xMin, xMin + dx, ... restarted on every row, dx = (xMax - xMin) / width.
struct DoubleFeed {
    RowSource* source;
    uint32_t* out;
    bool ended;    // the source had no row left; it is not asked again
    int32_t left;  // pixels left in the current row
    double x;
    double y;
    double dx;
};

inline void StartFeed(DoubleFeed* feed, RowSource* source)
{
    feed->source = source;
    feed->out = nullptr;
    feed->ended = false;
    feed->left = 0;
    feed->x = 0;
    feed->y = 0;
    feed->dx = (source->xMax - source->xMin) / source->width;
}

inline bool NextPixel(DoubleFeed* feed, uint32_t** out, double* x, double* y)
{
    if (feed->left == 0) {
        KernelRow row;
        if (feed->ended || !feed->source->next(feed->source, &row)) {
            feed->ended = true;
            return false;
        }
        feed->out = row.pixels;
        feed->left = feed->source->width;
        feed->x = feed->source->xMin;
        feed->y = row.y;
    }
    *out = feed->out++;
    *x = feed->x;
    *y = feed->y;
    feed->x += feed->dx;
    --feed->left;
    return true;
}

// The points of the kernels whose lanes keep running sums of their own: edges rounded to
// Scalar, dx = (right - left) / width, columns in groups of `Lanes` whose lanes start at left,
// left + dx, (left + dx) + dx, ... and advance by the group step Lanes dx (dx doubled, and
// doubled again for four lanes), each lane a running sum of its own. The single-precision
// kernels take four float lanes, SSE2 two double lanes.
template <class Scalar, int Lanes>
struct LaneFeed {
    static_assert(Lanes == 2 || Lanes == 4, "the group step is dx doubled once or twice");
    RowSource* source;
    uint32_t* out;
    bool ended;
    int32_t column;  // of the next pixel; width when the row is used up
    Scalar y;
    Scalar start[Lanes];
    Scalar lane[Lanes];
    Scalar groupStep;
};
typedef LaneFeed<float, 4> FloatFeed;
typedef LaneFeed<double, 2> PairFeed;

template <class Scalar, int Lanes>
inline void StartFeed(LaneFeed<Scalar, Lanes>* feed, RowSource* source)
{
    const Scalar left = static_cast<Scalar>(source->xMin);
    const Scalar right = static_cast<Scalar>(source->xMax);
    const Scalar dx = (right - left) / static_cast<Scalar>(source->width);
    feed->source = source;
    feed->out = nullptr;
    feed->ended = false;
    feed->column = source->width;
    feed->y = 0;
    feed->start[0] = left;
    for (int k = 1; k < Lanes; ++k) feed->start[k] = feed->start[k - 1] + dx;
    Scalar step = dx;
    for (int doubled = 1; doubled < Lanes; doubled *= 2) step = step + step;
    feed->groupStep = step;
    for (int k = 0; k < Lanes; ++k) feed->lane[k] = feed->start[k];
}

template <class Scalar, int Lanes>
inline bool NextPixel(LaneFeed<Scalar, Lanes>* feed, uint32_t** out, Scalar* x, Scalar* y)
{
    if (feed->column == feed->source->width) {
        KernelRow row;
        if (feed->ended || !feed->source->next(feed->source, &row)) {
            feed->ended = true;
            return false;
        }
        feed->out = row.pixels;
        feed->column = 0;
        feed->y = static_cast<Scalar>(row.y);
        for (int k = 0; k < Lanes; ++k) feed->lane[k] = feed->start[k];
    }
    Scalar& lane = feed->lane[feed->column & (Lanes - 1)];
    *out = feed->out++;
    *x = lane;
    *y = feed->y;
    lane = lane + feed->groupStep;
    ++feed->column;
    return true;
}

// 0 or all ones in lane k of entry bits, for bits of up to `Width` lanes of `Word`.
template <class Word, int Width>
struct LaneMaskTable {
    alignas(32) Word masks[1 << Width][Width];
    constexpr LaneMaskTable() : masks()
    {
        for (int bits = 0; bits < (1 << Width); ++bits) {
            for (int k = 0; k < Width; ++k) masks[bits][k] = ((bits >> k) & 1) ? static_cast<Word>(-1) : 0;
        }
    }
};

// How the kernels look for an exact repeat of a point's state (a, b): the state is compared
// with a snapshot of an earlier state of the same point, cycleCheckAges[i] steps after the
// snapshot for each i, and the snapshot is renewed at the last of these. Equal, the orbit is
// periodic from the snapshot on and never escapes. A cycle of period p is seen once a
// snapshot lies on it and p divides one of the ages: the ages hold a multiple of every p up
// to cycleSeenPeriods (and of many longer ones), and the first two catch the commonest short
// periods early. Eight of them are as many as a comparison every 32 steps with a renewal every
// 256 would make, which sees only the periods p with lcm(p, 32) <= 256 (not 9, 11, 13, ...);
// the ninth, 250, sees period 25 and its doubles, whose bulbs lie along the cardioid's edge in
// whole views (a view of one of them 1.4 x faster; the views B1 and B2 measured no slower).
constexpr uint32_t cycleCheckAges[] = {32, 64, 138, 198, 204, 210, 240, 247, 250};
constexpr int cycleCheckCount = static_cast<int>(sizeof(cycleCheckAges) / sizeof(cycleCheckAges[0]));

// The longest run 1, 2, ..., n of periods that each divide one of the ages.
constexpr uint32_t SeenPeriods()
{
    uint32_t p = 1;
    for (;; ++p) {
        bool seen = false;
        for (uint32_t age : cycleCheckAges) seen = seen || age % p == 0;
        if (!seen) return p - 1;
    }
}
constexpr uint32_t cycleSeenPeriods = SeenPeriods();
static_assert(cycleSeenPeriods >= 24, "every period up to 24 is seen");

// A pixel is looked at only once it has had this many steps: most pixels of a busy view
// escape sooner, and comparisons for them would be wasted. A vector lane is watched from the
// first renewal after that age; the plain kernel takes its pixel's first snapshot at it. The
// single-precision kernels wait twice as long: with 24 or 40 lanes one of them is old far
// more often, and their points inside the set were found no later for it (B1 measured).
template <class Scalar>
constexpr uint32_t CycleWatchAge()
{
    return sizeof(Scalar) < sizeof(double) ? 1024 : 512;
}

// The ages above hold no multiple of many periods (27, 29, 31, ...: bulbs of such periods fill
// whole views, their satellites' periods are multiples of theirs, and near the cardioid's edge
// the rounded orbits fall into cycles of such periods too). A pixel that has had LongWatchAge
// steps, has no trap disks and has not been found periodic is handed off its lane to a loop of
// its own (IterateOldLanes), which compares the state after every step with two snapshots: a
// short one, renewed for all lanes every oldShortWindow steps, for the cycles that start late,
// and a long one renewed after a window of its own that doubles from longWindowFirst up to
// longWindowLast, as in Brent's cycle finding. Once a snapshot lies on the cycle, any period up
// to its window is seen within a period: every period up to 256 soon after the orbit repeats,
// every one up to 1024 from the first long window on. (Comparing after every fourth step only,
// every distance a multiple of 4, cost as much and saw the periods 75 and 125 of a period-25
// bulb's rounded cycles too late.) The lane loop itself keeps its sparse comparisons: comparing
// in it after every step, or after every fourth, measured 10-25 % slower on B1 at 4096
// colours, most of it the cost of cutting or copying its batches, not the comparisons
// (docs/performance.md). The handed-off pixels wait in a queue and are run whenever it is full
// and at the end of the stream; a pixel's count depends only on its own orbit, so the order
// changes nothing.
template <class Scalar>
constexpr uint32_t LongWatchAge()
{
    return 2 * CycleWatchAge<Scalar>();
}
constexpr uint32_t oldShortWindow = 256;
constexpr uint32_t longWindowFirst = 1024;
constexpr uint32_t longWindowLast = 16384;
static_assert(longWindowFirst >= 1024, "every period up to 1024 is seen");
constexpr int32_t oldQueueCapacity = 1024;

// A handed-off pixel: its state after its first age steps, its point and its pixel word, its
// snapshot (snapA, snapB), whose window (of window steps) closes renewIn steps on, and disk 0 of
// its trap chain (inner -1 while it has none; double precision only, see IterateOldLanes).
template <class Scalar>
struct OldPixel {
    Scalar a;
    Scalar b;
    Scalar x;
    Scalar y;
    Scalar snapA;
    Scalar snapB;
    uint32_t* out;
    uint32_t age;
    uint32_t window;
    uint32_t renewIn;
    Scalar chainA;
    Scalar chainB;
    Scalar chainInner;
};

template <class Scalar>
struct OldQueue {
    int32_t count;
    OldPixel<Scalar> pixels[oldQueueCapacity];
};

// The x87 kernel's schedule: a comparison every 8 steps (unrolled), a renewal every 256, on a
// comparison (every period up to 32 is seen).
constexpr uint32_t snapshotInterval = 256;

// Steps run between two looks at the lanes. Which lanes still run after each step is kept in a
// byte per step, so an escape needs no branch after every step: with many lanes escaping after
// few steps, as in a busy view, that branch went either way at random and cost a misprediction
// about every other step. A lane whose pixel ended early in a batch idles for the rest of it
// (longer batches idle more than they save), and so does a lane whose pixel reached the limit:
// its count is the limit all the same. The comparisons of the cycle checks end a batch early,
// so they still fall on their own steps.
constexpr uint32_t laneBatchSteps = 16;

// The first of the steps (a byte each, the lanes still running after it) that lane k did not
// run after: the step at which it escaped, for a lane that escaped in the batch.
// In a file built with AVX-512 BW and VL (the wide kernels'), lane k's bit of every step is
// tested into a mask register at once.
inline uint32_t EscapeStep(const unsigned char* steps, int k)
{
    const __m128i record = _mm_load_si128(reinterpret_cast<const __m128i*>(steps));
#if defined(__AVX512BW__) && defined(__AVX512VL__)
    const unsigned ran = _mm_test_epi8_mask(record, _mm_set1_epi8(static_cast<char>(1 << k)));
#else
    // Lane k's bit of every byte moved to the byte's top bit.
    const unsigned ran = static_cast<unsigned>(_mm_movemask_epi8(_mm_sll_epi64(record, _mm_cvtsi32_si128(7 - k))));
#endif
    return static_cast<uint32_t>(__builtin_ctz(~ran));
}

// The same for sixteen lanes, a 16-bit word a step.
inline uint32_t EscapeStep(const uint16_t* steps, int k)
{
#if defined(__AVX512BW__) && defined(__AVX512VL__)
    const __m256i record = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps));
    const unsigned ran = _mm256_test_epi16_mask(record, _mm256_set1_epi16(static_cast<short>(1 << k)));
    return static_cast<uint32_t>(__builtin_ctz(~ran));
#else
    const __m128i shift = _mm_cvtsi32_si128(15 - k);
    // Lane k's bit of every word moved to the word's top bit, which the signed narrowing to
    // bytes keeps as the byte's top bit.
    const __m128i first = _mm_sll_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(steps)), shift);
    const __m128i second = _mm_sll_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(steps + 8)), shift);
    const unsigned ran = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
    return static_cast<uint32_t>(__builtin_ctz(~ran));
#endif
}

// Which lanes of a group still run after a step: a byte for up to eight lanes, a word for
// sixteen.
template <int Width>
using StepRecord = typename std::conditional<(Width > 8), uint16_t, unsigned char>::type;

// Where the lanes' points and snapshots are kept: on a whole vector each, and at least 32 bytes
// as before the 64-byte vectors.
template <class Vector>
constexpr size_t LaneArrayAlignment()
{
    return sizeof(Vector) > 32 ? sizeof(Vector) : 32;
}

// One step of a group of lanes, the same with or without checks and in the benchmarks' plain
// loop: z' = z^2 - c for every lane. Returns the lanes whose squared modulus before the step is
// below 4 (ordered: infinity and not-a-number are never below 4).
template <class Ops>
__attribute__((always_inline)) inline unsigned StepLanes(typename Ops::Vector* a, typename Ops::Vector* b,
                                                         typename Ops::Vector x, typename Ops::Vector y,
                                                         typename Ops::Vector four, typename Ops::Vector two)
{
    const typename Ops::Vector aa = Ops::Mul(*a, *a);
    const typename Ops::Vector bb = Ops::Mul(*b, *b);
    const typename Ops::Vector s = Ops::Add(aa, bb);
    const typename Ops::Vector twoAb = Ops::Doubled(*a, *b, two);
    *a = Ops::Sub(Ops::Sub(aa, bb), x);
    *b = Ops::Sub(twoAb, y);
    return Ops::Bits(Ops::Below(s, four));
}

// What the lane loop keeps in memory: each lane's point, pixel and first step, its snapshot,
// its trap disks (double precision only; only the comparisons read them), and which lanes of
// each group still ran after each step of the batch. A lane without a pixel has out null and
// the point 0.
template <class Ops, int Groups>
struct LaneMemory {
    typedef typename Ops::Scalar Scalar;
    static constexpr int width = Ops::width;
    static constexpr int lanes = Groups * width;
    static constexpr size_t alignment = LaneArrayAlignment<typename Ops::Vector>();
    alignas(alignment) Scalar xs[lanes];
    alignas(alignment) Scalar ys[lanes];
    alignas(alignment) Scalar snapA[lanes];
    alignas(alignment) Scalar snapB[lanes];
    alignas(alignment) Scalar trapA[2][lanes];
    alignas(alignment) Scalar trapB[2][lanes];
    alignas(alignment) Scalar trapInner[2][lanes];
    alignas(alignment) Scalar regionA[lanes];
    alignas(alignment) Scalar regionB[lanes];
    alignas(alignment) Scalar regionCoeffA[trapRegionDegree][lanes];
    alignas(alignment) Scalar regionCoeffB[trapRegionDegree][lanes];
    alignas(alignment) Scalar regionOuter[lanes];
    alignas(alignment) Scalar regionLevel[lanes];
    alignas(16) StepRecord<width> steps[Groups][16];
    uint32_t* out[lanes];
    uint32_t start[lanes];
};

// Where the cycle checks stand, one schedule for all lanes: the snapshots hold the states after
// step snapStep, of the lanes' pixels where these started no later than step snapStep + 1; the
// next comparison follows step checkAt, the ages[check]-th after the snapshot. watched: the
// lanes (a bit each) whose pixel was at least CycleWatchAge steps old at the renewal and is
// still on it; the comparisons are skipped while there are none and livelyRenewals is 0. They
// compare every running lane, and so also find younger pixels periodic, which they did all the
// time while old pixels stayed in their lanes: now that these are handed off (see
// LongWatchAge), a comparison that finishes a pixel keeps them going for renewalsAfterAFind
// renewals whether or not a lane is watched (without it, SSE ran B1 half as long again;
// docs/performance.md).
struct CheckSchedule {
    uint32_t snapStep;
    int check;
    uint32_t checkAt;
    uint64_t watched;
    int32_t livelyRenewals;
};
constexpr int32_t renewalsAfterAFind = 16;

// The lanes whose pixel's trap disks were looked for, those that have disks, and of those the
// lanes with two; the lanes whose trap region was looked for, and those that have one.
struct TrapLanes {
    uint64_t looked;
    uint64_t trapping;
    uint64_t paired;
    uint64_t regionLooked;
    uint64_t regioned;
};

// A trap region (trap_region.h) is looked for once a pixel has had this many steps, sooner
// than the disks: it is entered hundreds of steps before them. Its test, a polynomial of
// degree trapRegionDegree, costs about ten steps, so it is made only at the comparisons
// regionChecks marks (ages 32, 138, 204 and 247 after the snapshot), one every 62 steps.
constexpr uint32_t regionLookAge = 128;

// Whether the search for a region (some 300 ns) pays for a pixel with CardioidGap gap and
// RegionScale scale, under the limit, in a frame whose pixels are pixelStep apart, the last
// region found not covering it. The orbit enters the region after 1 / gap steps or more (on
// T1 the entry step times gap runs from 1.00 up, median 1.09), its disk (radius under
// gap / 2) after about ln(1 / gap) / gap: so a region is of no use where 1 / gap is past the
// limit, and one whose pixel alone saves the search's cost (a few thousand steps) has gap
// below 1e-3. Above, it pays with the neighbours it covers: TrapRegionCovers allows an offset
// of about half the level times gap, the level being about 0.1 scale, so some
// gap scale / pixelStep / 20 of them along a row, one or two at 32 pixelStep. In the whole
// set at 800 x 600, searches that no neighbour used and regions entered after the limit made
// AVX2 2-5 % slower; across the cusp (T2, where scale is small), 9 %.
inline bool RegionWorthSearching(double gap, double scale, double pixelStep, int32_t limit)
{
    return gap * limit > 1 && (gap < 1e-3 || gap * scale > 32 * pixelStep);
}
constexpr unsigned regionChecks = (1u << 0) | (1u << 2) | (1u << 4) | (1u << 7);

// The running lanes of every group as one mask.
template <int Groups, int Width>
__attribute__((always_inline)) inline uint64_t RunningLanes(const unsigned* running)
{
    uint64_t lanesRunning = 0;
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) lanesRunning |= static_cast<uint64_t>(running[g]) << (g * Width);
    return lanesRunning;
}

// At a comparison: the running lanes whose state after this step equals their snapshot (a
// first, b only where a is equal), which are periodic; adds them to *found.
template <class Ops, int Groups>
__attribute__((always_inline)) inline uint64_t PeriodicLanes(const typename Ops::Vector* a, const typename Ops::Vector* b,
                                                             const unsigned* running, const LaneMemory<Ops, Groups>& m,
                                                             uint32_t snapStep, uint32_t* found)
{
    constexpr int width = Ops::width;
    uint64_t periodic = 0;
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        if (!running[g]) continue;
        const unsigned same = Ops::Bits(Ops::Equal(a[g], Ops::Load(m.snapA + g * width))) & running[g];
        if (!same) continue;
        const unsigned both = same & Ops::Bits(Ops::Equal(b[g], Ops::Load(m.snapB + g * width)));
        for (unsigned rest = both; rest; rest &= rest - 1) {
            const int k = __builtin_ctz(rest);
            const int lane = g * width + k;
            if (static_cast<int32_t>(snapStep + 1 - m.start[lane]) < 0) continue;
            periodic |= uint64_t{1} << lane;
            ++*found;
        }
    }
    return periodic;
}

// The lanes of group g whose state lies in their trap region, the operations of InTrapRegion
// lane by lane. Out of line: it is asked rarely, and so stays out of the comparison's
// unrolled loop over the groups.
template <class Ops, int Groups>
__attribute__((noinline)) unsigned RegionBits(const typename Ops::Vector* a, const typename Ops::Vector* b,
                                              const LaneMemory<Ops, Groups>& m, int g)
{
    typedef typename Ops::Vector Vector;
    const int at = g * Ops::width;
    const Vector wa = Ops::Sub(a[g], Ops::Load(m.regionA + at));
    const Vector wb = Ops::Sub(b[g], Ops::Load(m.regionB + at));
    Vector sa = Ops::Load(m.regionCoeffA[trapRegionDegree - 1] + at);
    Vector sb = Ops::Load(m.regionCoeffB[trapRegionDegree - 1] + at);
    for (int k = trapRegionDegree - 2; k >= 0; --k) {
        const Vector ta = Ops::Add(Ops::Sub(Ops::Mul(sa, wa), Ops::Mul(sb, wb)), Ops::Load(m.regionCoeffA[k] + at));
        const Vector tb = Ops::Add(Ops::Add(Ops::Mul(sa, wb), Ops::Mul(sb, wa)), Ops::Load(m.regionCoeffB[k] + at));
        sa = ta;
        sb = tb;
    }
    const Vector ua = Ops::Sub(Ops::Mul(sa, wa), Ops::Mul(sb, wb));
    const Vector ub = Ops::Add(Ops::Mul(sa, wb), Ops::Mul(sb, wa));
    const unsigned near = Ops::Bits(Ops::AtMost(Ops::Add(Ops::Mul(wa, wa), Ops::Mul(wb, wb)), Ops::Load(m.regionOuter + at)));
    return near & Ops::Bits(Ops::AtMost(Ops::Add(Ops::Mul(ua, ua), Ops::Mul(ub, ub)), Ops::Load(m.regionLevel + at)));
}

// The lanes of group g whose state (a, b) lies in their disk d, as InTrapDisk decides it.
template <class Ops, int Groups>
__attribute__((always_inline)) inline unsigned DiskBits(typename Ops::Vector a, typename Ops::Vector b,
                                                        const LaneMemory<Ops, Groups>& m, int d, int g)
{
    constexpr int width = Ops::width;
    const typename Ops::Vector da = Ops::Sub(a, Ops::Load(m.trapA[d] + g * width));
    const typename Ops::Vector db = Ops::Sub(b, Ops::Load(m.trapB[d] + g * width));
    const typename Ops::Vector q = Ops::Add(Ops::Mul(da, da), Ops::Mul(db, db));
    return Ops::Bits(Ops::AtMost(q, Ops::Load(m.trapInner[d] + g * width)));
}

// At a comparison: the running lanes whose state after this step lies in one of their disks
// or, with regions, in their trap region; adds those not already in done to *trapped.
template <class Ops, int Groups>
__attribute__((always_inline)) inline uint64_t TrappedLanes(const typename Ops::Vector* a, const typename Ops::Vector* b,
                                                            const unsigned* running, const LaneMemory<Ops, Groups>& m,
                                                            const TrapLanes& traps, bool regions, uint64_t done,
                                                            uint32_t* trapped)
{
    constexpr int width = Ops::width;
    uint64_t caughtLanes = 0;
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        const unsigned candidates = static_cast<unsigned>(traps.trapping >> (g * width)) & running[g];
        const unsigned regioned = regions ? static_cast<unsigned>(traps.regioned >> (g * width)) & running[g] : 0;
        if (!(candidates | regioned)) continue;
        unsigned inside = 0;
        // The second disk only where a lane of the group has one (a 2-cycle's).
        const int disks = !candidates ? 0 : (static_cast<unsigned>(traps.paired >> (g * width)) & candidates) ? 2 : 1;
        for (int d = 0; d < disks; ++d) inside |= DiskBits<Ops, Groups>(a[g], b[g], m, d, g);
        inside &= candidates;
        if (regioned) inside |= RegionBits<Ops, Groups>(a, b, m, g) & regioned;
        if (!inside) continue;
        // Only for a find: without the popcnt instruction (SSE2) the count is a library call.
        const uint64_t caught = static_cast<uint64_t>(inside) << (g * width);
        *trapped += static_cast<uint32_t>(__builtin_popcountll(caught & ~done));
        caughtLanes |= caught;
    }
    return caughtLanes;
}

// In one pass: the running lanes (runs) that have had the limit by the end of step t, and in
// *deadline the step before which no other lane reaches it (a lane that takes a new pixel now
// has the whole limit ahead).
template <int Lanes>
__attribute__((always_inline)) inline uint64_t LanesAtLimit(uint64_t runs, const uint32_t* start, uint32_t t, int32_t limit,
                                                            uint32_t* deadline)
{
    uint64_t atLimit = 0;
    uint32_t nearest = static_cast<uint32_t>(limit);
    for (int lane = 0; lane < Lanes; ++lane) {
        if (!((runs >> lane) & 1u)) continue;
        const uint32_t age = t + 1 - start[lane];
        if (age >= static_cast<uint32_t>(limit)) {
            atLimit |= uint64_t{1} << lane;
        } else if (static_cast<uint32_t>(limit) - age < nearest) {
            nearest = static_cast<uint32_t>(limit) - age;
        }
    }
    *deadline = t + nearest;
    return atLimit;
}

// Stores the pixels of the finished lanes after the batch of batchSteps steps that ended with
// step t (the escaped ones, ended, with the step they escaped at, the others with the limit)
// and gives each the next pixel of the stream; returns the lanes that got one, and counts the
// others off *busy.
template <class Ops, int Groups>
__attribute__((always_inline)) inline uint64_t StoreAndRefill(LaneMemory<Ops, Groups>& m, typename Ops::Feed* feed,
                                                              uint64_t finished, uint64_t ended, uint32_t batchSteps,
                                                              uint32_t t, int32_t limit, const Packing& packing, int* busy)
{
    typedef typename Ops::Scalar Scalar;
    constexpr int width = Ops::width;
    const uint32_t first = t + 1 - batchSteps;
    uint64_t refilled = 0;
    for (uint64_t rest = finished; rest; rest &= rest - 1) {
        const int lane = __builtin_ctzll(rest);
        const int g = lane / width;
        const int k = lane % width;
        // Bytes past the batch are left from earlier ones: an escaped lane's first clear
        // bit comes before them.
        // A lane that escaped after its limit within the batch has the limit's count.
        const uint32_t escapedAt = first + EscapeStep(m.steps[g], k);
        uint32_t count = static_cast<uint32_t>(limit);
        if (((ended >> lane) & 1u) && escapedAt - m.start[lane] < count) count = escapedAt - m.start[lane];
        *m.out[lane] = PixelOf(count, packing);
        m.start[lane] = t + 1;
        Scalar px = 0, py = 0;
        if (NextPixel(feed, &m.out[lane], &px, &py)) {
            refilled |= uint64_t{1} << lane;
        } else {
            m.out[lane] = nullptr;
            --*busy;
        }
        m.xs[lane] = px;
        m.ys[lane] = py;
    }
    return refilled;
}

// Gives the lanes the stream's first pixels (a lane past its end gets none: out null, point 0),
// sets each group's running lanes and clears the step records; returns the lanes with a pixel.
template <class Ops, int Groups>
inline int FirstPixels(LaneMemory<Ops, Groups>& m, typename Ops::Feed* feed, unsigned* running)
{
    constexpr int width = Ops::width;
    int busy = 0;
    for (int g = 0; g < Groups; ++g) {
        running[g] = 0;
        for (int i = 0; i < 16; ++i) m.steps[g][i] = 0;
    }
    for (int lane = 0; lane < Groups * width; ++lane) {
        m.start[lane] = 0;
        if (NextPixel(feed, &m.out[lane], &m.xs[lane], &m.ys[lane])) {
            ++busy;
            running[lane / width] |= 1u << (lane % width);
        } else {
            m.out[lane] = nullptr;
            m.xs[lane] = 0;
            m.ys[lane] = 0;
        }
    }
    return busy;
}

// The lanes whose point NearCardioidEdge lets through, its operations lane by lane: asked of
// every pixel that lives long enough, one at a time it cost the whole set 3 % in AVX2.
template <class Ops, int Groups>
inline uint64_t NearEdgeLanes(const LaneMemory<Ops, Groups>& m)
{
    typedef typename Ops::Vector Vector;
    typedef typename Ops::Scalar Scalar;
    constexpr int width = Ops::width;
    constexpr double r = 1 - 1.1 * regionLookGap;
    constexpr double r2 = r * r;
    const Vector one = Ops::Set(1);
    const Vector two = Ops::Set(2);
    const Vector four = Ops::Set(4);
    const Vector zero = Ops::Zero();
    const Vector rim = Ops::Set(static_cast<Scalar>((1 - r2) * (1 - r2)));
    const Vector scale = Ops::Set(static_cast<Scalar>(4 * (r2 * r2)));
    uint64_t near = 0;
    for (int g = 0; g < Groups; ++g) {
        const Vector u = Ops::Add(one, Ops::Mul(four, Ops::Load(m.xs + g * width)));
        const Vector v = Ops::Mul(four, Ops::Load(m.ys + g * width));
        const Vector m2 = Ops::Add(Ops::Mul(u, u), Ops::Mul(v, v));
        const Vector a = Ops::Sub(m2, Ops::Mul(two, u));
        const Vector b = Ops::Add(rim, a);
        const unsigned inside = Ops::Bits(Ops::Below(a, zero)) | Ops::Bits(Ops::Below(Ops::Mul(a, a), Ops::Mul(four, m2)));
        const unsigned past = Ops::Bits(Ops::Below(zero, b)) & Ops::Bits(Ops::Below(Ops::Mul(scale, m2), Ops::Mul(b, b)));
        near |= static_cast<uint64_t>(inside & past) << (g * width);
    }
    return near;
}

// After the last comparison of a snapshot, following step t: every lane's state becomes its
// snapshot (a new pixel's z = 0 at its first step is a snapshot of its own too), the lanes old
// enough are watched, and with lookForTraps those not looked at yet get their trap disks (and
// with lookForRegions, from regionLookAge on, their trap region).
template <class Ops, int Groups>
__attribute__((always_inline)) inline void RenewSnapshots(const typename Ops::Vector* a, const typename Ops::Vector* b,
                                                          LaneMemory<Ops, Groups>& m, uint32_t t, bool lookForTraps,
                                                          bool lookForRegions, double pixelStep, int32_t limit,
                                                          CheckSchedule* schedule,
                                                          TrapLanes* traps, ProvenRegion* lastRegion)
{
    typedef typename Ops::Scalar Scalar;
    constexpr int width = Ops::width;
    constexpr int lanes = Groups * width;
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        Ops::Store(m.snapA + g * width, a[g]);
        Ops::Store(m.snapB + g * width, b[g]);
    }
    schedule->snapStep = t;
    schedule->check = 0;
    if (schedule->livelyRenewals > 0) --schedule->livelyRenewals;
    uint64_t watched = 0;
    uint64_t aged = 0;  // old enough for a region
    const uint32_t regionAge = lookForTraps && lookForRegions ? regionLookAge : UINT32_MAX;
    for (int lane = 0; lane < lanes; ++lane) {
        if (!m.out[lane]) continue;
        const uint32_t age = t + 1 - m.start[lane];
        watched |= static_cast<uint64_t>(age >= CycleWatchAge<Scalar>()) << lane;
        aged |= static_cast<uint64_t>(age >= regionAge) << lane;
    }
    if (!lookForTraps) {
        schedule->watched = watched;
        return;
    }
    const uint64_t asked = aged & ~traps->regionLooked;
    traps->regionLooked |= asked;
    for (uint64_t rest = asked ? asked & NearEdgeLanes(m) : 0; rest; rest &= rest - 1) {
        const int lane = __builtin_ctzll(rest);
        const double gap = CardioidGap(m.xs[lane], m.ys[lane]);
        if (!(gap > 0 && gap < regionLookGap)) continue;
        if (!TrapRegionCovers(m.xs[lane], m.ys[lane], *lastRegion) &&
            !(RegionWorthSearching(gap, RegionScale(m.xs[lane], m.ys[lane]), pixelStep, limit) && FindTrapRegion(m.xs[lane], m.ys[lane], lastRegion)))
            continue;
        const TrapRegion& region = lastRegion->region;
        traps->regioned |= uint64_t{1} << lane;
        m.regionA[lane] = region.centreA;
        m.regionB[lane] = region.centreB;
        for (int k = 0; k < trapRegionDegree; ++k) {
            m.regionCoeffA[k][lane] = region.coeffA[k];
            m.regionCoeffB[k][lane] = region.coeffB[k];
        }
        m.regionOuter[lane] = region.innerOuter;
        m.regionLevel[lane] = region.innerLevel;
    }
    // A lane with a region is compared as a watched one is, so that its test is made.
    schedule->watched = watched | traps->regioned;
    // A lane with a region has no disks looked for: regions are found only where the disks are
    // small, and its orbit enters them long after the region (T1 2 % faster in AVX2).
    for (uint64_t rest = watched & ~traps->looked & ~traps->regioned; rest; rest &= rest - 1) {
        const int lane = __builtin_ctzll(rest);
        const TrapDisks disks = FindTrapDisks(m.xs[lane], m.ys[lane]);
        traps->looked |= uint64_t{1} << lane;
        if (disks.count == 0) continue;
        traps->trapping |= uint64_t{1} << lane;
        if (disks.count == 2) traps->paired |= uint64_t{1} << lane;
        for (int d = 0; d < 2; ++d) {
            m.trapA[d][lane] = disks.centreA[d];
            m.trapB[d][lane] = disks.centreB[d];
            m.trapInner[d][lane] = disks.inner[d];
        }
    }
}

// At the last comparison before a renewal, following step t: the lanes of candidates (running,
// not finished now, watched, without trap disks) whose pixel has had LongWatchAge steps go to
// the queue with their state, their pixel word replaced by *spare for the store that finishes
// them as lanes; returns them. The queue has room for every lane.
template <class Ops, int Groups>
__attribute__((always_inline)) inline uint64_t HandOff(const typename Ops::Vector* a, const typename Ops::Vector* b,
                                                       uint64_t candidates, LaneMemory<Ops, Groups>& m, uint32_t t,
                                                       OldQueue<typename Ops::Scalar>* queue, uint32_t* spare)
{
    typedef typename Ops::Scalar Scalar;
    constexpr int width = Ops::width;
    constexpr int lanes = Groups * width;
    // Every group stored, each by its own constant index: one read of a[g] by a group number
    // known only at run time would keep the states in memory rather than in registers, and
    // the lane loop would write them back after every batch.
    alignas(LaneArrayAlignment<typename Ops::Vector>()) Scalar as[lanes];
    alignas(LaneArrayAlignment<typename Ops::Vector>()) Scalar bs[lanes];
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        Ops::Store(as + g * width, a[g]);
        Ops::Store(bs + g * width, b[g]);
    }
    uint64_t handed = 0;
    for (uint64_t rest = candidates; rest; rest &= rest - 1) {
        const int lane = __builtin_ctzll(rest);
        const uint32_t age = t + 1 - m.start[lane];
        if (age < LongWatchAge<Scalar>()) continue;
        const Scalar pa = as[lane], pb = bs[lane];
        queue->pixels[queue->count++] =
            OldPixel<Scalar>{pa, pb, m.xs[lane], m.ys[lane], pa, pb, m.out[lane], age, longWindowFirst, longWindowFirst, 0, 0, -1};
        m.out[lane] = spare;
        handed |= uint64_t{1} << lane;
    }
    return handed;
}

// The age from which a handed-off pixel's trap chain is looked for (IterateOldLanes): a look
// costs about 0.4 us, 1.2 us where it finds a chain, some thousands of lane-steps of the wide
// kernels, and a young pixel is likely to repeat exactly soon, which makes the look a loss.
// Measured on T1, P25 and the bulb edges P3 and P7 (docs/performance.md): from 128 steps a
// lane on (SSE2 1536, the 512-bit AVX2 6144) no view was slower; from the hand-off on, the
// 512-bit AVX2 lost 10 % of T1 and a quarter of P7.
constexpr uint32_t ChainLookAge(int lanes)
{
    return 128 * static_cast<uint32_t>(lanes);
}

// The loop of handed-off pixels (see LongWatchAge): the lane loop below without its schedule,
// each lane starting from its pixel's state and age, and after every step each running lane's
// state compared with its two snapshots, equal meaning periodic (finished with maxIterations).
// The short snapshots are renewed after the steps t (counted from the loop's start) with t + 1
// a multiple of oldShortWindow, a long one at the end of the batch in which its window closed,
// the window doubled up to longWindowLast; a pixel's first two are the state it was handed off
// with. In double precision, with lookForChains, a pixel without a trap chain that has had
// ChainLookAge steps has one looked for from its state whenever its long window closes (at
// ages of about 2048, 4096, ...); disk 0 lies around the cycle's point nearest that state
// (trap_chains.h), and the pixel is finished with the limit once its state at the end of a
// batch lies in that disk: at once for most orbits, else when a multiple of the period ends a
// batch (within lcm(16, p) steps of entering). Testing disk 0 after every step instead cost T1
// a quarter of its time.
// Unless drain, the loop stops when a lane finds the queue empty, and the pixels still in the
// lanes go back to the queue as they stand (so that lanes do not idle while the last pixels
// run). Returns the pixels found periodic; adds those found in a chain to *trapped.
template <class Ops, int Groups>
__attribute__((noinline)) uint32_t IterateOldLanes(OldQueue<typename Ops::Scalar>* queue, bool drain, int32_t limit,
                                                   const Packing& packing, bool lookForChains, uint32_t* trapped)
{
    typedef typename Ops::Vector Vector;
    typedef typename Ops::Scalar Scalar;
    constexpr int width = Ops::width;
    constexpr int lanes = Groups * width;
    constexpr unsigned groupLanes = (1u << width) - 1;
    constexpr bool inRegisters = Ops::pointsInRegisters;
    constexpr bool chains = std::is_same<Scalar, double>::value;
    constexpr uint32_t chainLookAge = ChainLookAge(lanes);
    static_assert(oldShortWindow % laneBatchSteps == 0 && (oldShortWindow & (oldShortWindow - 1)) == 0,
                  "the short snapshots are renewed at the end of a batch");
    LaneMemory<Ops, Groups> m;
    alignas(LaneArrayAlignment<Vector>()) Scalar as[width];
    alignas(LaneArrayAlignment<Vector>()) Scalar bs[width];
    // The long snapshots, each renewed after its own window; m.snapA and m.snapB hold the
    // short ones, all renewed together.
    alignas(LaneArrayAlignment<Vector>()) Scalar longA[lanes];
    alignas(LaneArrayAlignment<Vector>()) Scalar longB[lanes];
    uint32_t renewAt[lanes];
    uint32_t window[lanes];
    int32_t next = 0;  // the queue's next pixel
    int busy = 0;
    bool stopping = false;  // a lane found the queue empty (and it is not to be drained)
    // Steps are counted from 0 modulo 2^32, every comparison of two steps by their difference.
    uint32_t t = 0;
    uint32_t nearestRenewal = uint32_t{1} << 30;  // no window closes before the end of this step
    uint32_t deadline = uint32_t{1} << 30;        // no lane has the limit before the end of this step
    uint64_t chainLanes = 0;  // lanes whose pixel has a trap chain, its disk 0 in m.trapA[0] ...
    uint64_t chained = 0;     // lanes found in their chain at a look, finished at the next batch's end
    // Gives each lane of group g in bits the queue's next pixel, going on after step `after`;
    // a[g] and b[g] take the new states. Returns the lanes that got one.
    const auto refill = [&](int g, unsigned bits, uint32_t after, Vector* a, Vector* b) {
        unsigned refilled = 0;
        Ops::Store(as, a[g]);
        Ops::Store(bs, b[g]);
        for (unsigned rest = bits; rest; rest &= rest - 1) {
            const int k = __builtin_ctz(rest);
            const int lane = g * width + k;
            as[k] = bs[k] = 0;
            chainLanes &= ~(uint64_t{1} << lane);
            if (next == queue->count) {
                stopping = !drain;
                m.out[lane] = nullptr;
                m.xs[lane] = m.ys[lane] = 0;
                m.trapInner[0][lane] = -1;
                continue;
            }
            const OldPixel<Scalar>& p = queue->pixels[next++];
            m.out[lane] = p.out;
            m.xs[lane] = p.x;
            m.ys[lane] = p.y;
            as[k] = m.snapA[lane] = p.a;
            bs[k] = m.snapB[lane] = p.b;
            longA[lane] = p.snapA;
            longB[lane] = p.snapB;
            m.trapA[0][lane] = p.chainA;
            m.trapB[0][lane] = p.chainB;
            m.trapInner[0][lane] = p.chainInner;
            if (p.chainInner >= 0) chainLanes |= uint64_t{1} << lane;
            m.start[lane] = after + 1 - p.age;
            window[lane] = p.window;
            renewAt[lane] = after + p.renewIn;
            if (static_cast<int32_t>(renewAt[lane] - nearestRenewal) < 0) nearestRenewal = renewAt[lane];
            const uint32_t atLimit = after + static_cast<uint32_t>(limit) - p.age;
            if (static_cast<int32_t>(atLimit - deadline) < 0) deadline = atLimit;
            refilled |= 1u << k;
            ++busy;
        }
        a[g] = Ops::Load(as);
        b[g] = Ops::Load(bs);
        return refilled;
    };
    Vector a[Groups], b[Groups], x[Groups], y[Groups];
    unsigned running[Groups];
    // The first pixels go on after step -1.
    for (int g = 0; g < Groups; ++g) {
        a[g] = Ops::Zero();
        b[g] = Ops::Zero();
        running[g] = refill(g, groupLanes, UINT32_MAX, a, b);
        x[g] = Ops::Load(m.xs + g * width);
        y[g] = Ops::Load(m.ys + g * width);
        for (int i = 0; i < 16; ++i) m.steps[g][i] = 0;
    }
    if (busy == 0) return 0;
    const Vector four = Ops::Set(4);
    Vector two = Ops::Set(2);
    __asm__("" : "+x"(two));
    uint32_t found = 0;
    for (;;) {
        const uint64_t occupied = RunningLanes<Groups, width>(running);
        unsigned same[Groups];
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g) same[g] = 0;
#pragma GCC unroll 1
        for (uint32_t i = 0; i < laneBatchSteps; ++i) {
#pragma GCC unroll 8
            for (int g = 0; g < Groups; ++g) {
                running[g] &= StepLanes<Ops>(&a[g], &b[g], inRegisters ? x[g] : Ops::Load(m.xs + g * width),
                                             inRegisters ? y[g] : Ops::Load(m.ys + g * width), four, two);
                m.steps[g][i] = static_cast<StepRecord<width>>(running[g]);
                same[g] |= Ops::SameBits(a[g], b[g], Ops::Load(m.snapA + g * width), Ops::Load(m.snapB + g * width)) |
                           Ops::SameBits(a[g], b[g], Ops::Load(longA + g * width), Ops::Load(longB + g * width));
            }
        }
        t += laneBatchSteps - 1;
        const uint64_t runs = RunningLanes<Groups, width>(running);
        const uint64_t ended = occupied & ~runs;
        uint64_t repeated = 0;
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g) repeated |= static_cast<uint64_t>(same[g] & running[g]) << (g * width);
        // The lanes with a chain whose state lies in its disk 0.
        uint64_t inDisk = chained;
        if constexpr (chains) {
            if (chainLanes) {
#pragma GCC unroll 8
                for (int g = 0; g < Groups; ++g) {
                    if (!(static_cast<unsigned>(chainLanes >> (g * width)) & groupLanes)) continue;
                    inDisk |= static_cast<uint64_t>(DiskBits<Ops, Groups>(a[g], b[g], m, 0, g)) << (g * width);
                }
            }
        }
        const uint64_t caught = inDisk & runs & ~repeated;
        const bool pastDeadline = static_cast<int32_t>(t - deadline) >= 0;
        const bool renewing = static_cast<int32_t>(t - nearestRenewal) >= 0;
        if ((t & (oldShortWindow - 1)) == oldShortWindow - 1) {
#pragma GCC unroll 8
            for (int g = 0; g < Groups; ++g) {
                Ops::Store(m.snapA + g * width, a[g]);
                Ops::Store(m.snapB + g * width, b[g]);
            }
        }
        if (ended == 0 && (repeated | caught) == 0 && !pastDeadline && !renewing) {
            ++t;
            continue;
        }
        found += static_cast<uint32_t>(__builtin_popcountll(repeated));
        *trapped += static_cast<uint32_t>(__builtin_popcountll(caught));
        chained = 0;
        uint64_t atLimit = repeated | caught;
        if (pastDeadline) atLimit |= LanesAtLimit<lanes>(runs, m.start, t, limit, &deadline);
        const uint64_t finished = ended | atLimit;
        const uint32_t firstStep = t + 1 - laneBatchSteps;
        for (uint64_t rest = finished; rest; rest &= rest - 1) {
            const int lane = __builtin_ctzll(rest);
            const uint32_t escapedAt = firstStep + EscapeStep(m.steps[lane / width], lane % width);
            uint32_t count = static_cast<uint32_t>(limit);
            if (((ended >> lane) & 1u) && escapedAt - m.start[lane] < count) count = escapedAt - m.start[lane];
            *m.out[lane] = PixelOf(count, packing);
            --busy;
        }
        if (renewing) {
            // The lanes whose window closed take their state as the new snapshot.
            nearestRenewal = t + (uint32_t{1} << 30);
            for (int g = 0; g < Groups; ++g) {
                const unsigned kept = static_cast<unsigned>((runs & ~finished) >> (g * width)) & groupLanes;
                if (!kept) continue;
                Ops::Store(as, a[g]);
                Ops::Store(bs, b[g]);
                for (unsigned rest = kept; rest; rest &= rest - 1) {
                    const int k = __builtin_ctz(rest);
                    const int lane = g * width + k;
                    if (static_cast<int32_t>(t - renewAt[lane]) >= 0) {
                        longA[lane] = as[k];
                        longB[lane] = bs[k];
                        if (window[lane] < longWindowLast) window[lane] *= 2;
                        renewAt[lane] = t + window[lane];
                        if constexpr (chains) {
                            if (lookForChains && !((chainLanes >> lane) & 1u) && t + 1 - m.start[lane] >= chainLookAge) {
                                const ChainEntry entry = FindChainEntry(m.xs[lane], m.ys[lane], as[k], bs[k]);
                                m.trapA[0][lane] = entry.centreA;
                                m.trapB[0][lane] = entry.centreB;
                                m.trapInner[0][lane] = entry.inner;
                                if (entry.period > 0) chainLanes |= uint64_t{1} << lane;
                                if (InChainEntry(entry, as[k], bs[k])) chained |= uint64_t{1} << lane;
                            }
                        }
                    }
                    if (static_cast<int32_t>(renewAt[lane] - nearestRenewal) < 0) nearestRenewal = renewAt[lane];
                }
            }
        }
        for (int g = 0; g < Groups; ++g) {
            const unsigned bits = static_cast<unsigned>(finished >> (g * width)) & groupLanes;
            if (!bits) continue;
            running[g] = (running[g] & ~bits) | refill(g, bits, t, a, b);
            x[g] = Ops::Load(m.xs + g * width);
            y[g] = Ops::Load(m.ys + g * width);
        }
        if (busy == 0) break;
        if (stopping) {
            // The queue's pixels before next are done with, so the lanes' go back to its start.
            int32_t kept = 0;
            for (int g = 0; g < Groups; ++g) {
                if (!running[g]) continue;
                Ops::Store(as, a[g]);
                Ops::Store(bs, b[g]);
                for (unsigned rest = running[g]; rest; rest &= rest - 1) {
                    const int k = __builtin_ctz(rest);
                    const int lane = g * width + k;
                    if ((chained >> lane) & 1u) {
                        *m.out[lane] = PixelOf(static_cast<uint32_t>(limit), packing);
                        ++*trapped;
                        continue;
                    }
                    queue->pixels[kept++] = OldPixel<Scalar>{as[k], bs[k], m.xs[lane], m.ys[lane], longA[lane], longB[lane],
                                                            m.out[lane], t + 1 - m.start[lane], window[lane], renewAt[lane] - t,
                                                            m.trapA[0][lane], m.trapB[0][lane], m.trapInner[0][lane]};
                }
            }
            queue->count = kept;
            return found;
        }
        ++t;
    }
    queue->count = 0;
    return found;
}

// The escape-time loop of the vector kernels, with every lane on its own pixel. Each lane keeps
// the step at which its z was 0; when a lane's squared modulus is not below 4, or its pixel has
// had maxIterations steps, the pixel's count is the number of steps since then, exactly the
// plain kernel's count, and the lane takes the next pixel of the stream at the end of the batch.
// With Checks, at each comparison step of the schedule above (one schedule for all lanes) each
// running lane's state is compared with its snapshot (equal as numbers in both parts: the same
// bits but for the sign of a zero, which no later square or comparison sees); a lane found
// periodic gets the count maxIterations and takes the next pixel like an escaped one. In double
// precision, with the trap disks switched on, a lane's pixel also gets its trap disks looked
// for at the first renewal that watches it, and at each comparison a running lane whose state
// lies in one of them is finished with maxIterations in the same way (trap_disks.h). The steps
// are the same with and without checks. `Groups` vectors are stepped together, so their
// independent chains hide each other's latency. Ops supplies the vector type and operations:
//   Vector, Scalar, Feed, width; Zero(), Set(s), Load(p), Store(p, v), Add, Sub, Mul,
//   Doubled(a, b, two) (2ab in the reference kernel's order of operations), Below(s, four)
//   (ordered less-than), Equal(v, w) (false for not-a-number), AtMost(v, w) (ordered v <= w;
//   double kernels only), Bits(mask), Clear(bits, v)
//   (zero in the lanes of bits), and pointsInRegisters: whether the lanes' points live in
//   vector registers, loaded again from memory after new pixels came, or only in memory, loaded
//   by every step (whichever measured faster for that vector type).
template <class Ops, int Groups, bool Checks>
KernelCounts IterateLanes(RowSource* source)
{
    typedef typename Ops::Vector Vector;
    typedef typename Ops::Scalar Scalar;
    typedef StepRecord<Ops::width> Record;
    constexpr int width = Ops::width;
    constexpr int lanes = Groups * width;
    constexpr unsigned groupLanes = (1u << width) - 1;
    static_assert(width <= 16, "a group's lanes fit a step's record");
    static_assert(lanes <= 64, "a bit for every lane");
    if (source->width <= 0) return KernelCounts{0, 0};
    const int32_t limit = source->frame.maxIterations;
    const uint32_t shift = PackShift(source->frame.colorCount);
    Packing packing = PackingFor(shift);
    packing.scheme = source->frame.schemeColors;
    if (limit <= 0) {
        FillRows(source, PackWithShift(0, shift));
        return KernelCounts{0, 0};
    }

    // The stream's pixels apart from the lane memory, so that its state can stay in registers.
    typename Ops::Feed feed;
    StartFeed(&feed, source);
    LaneMemory<Ops, Groups> m;
    // The lanes of each group whose pixel has neither escaped nor reached its limit.
    unsigned running[Groups];
    int busy = FirstPixels(m, &feed, running);  // lanes with a pixel
    if (busy == 0) return KernelCounts{0, 0};

    Vector a[Groups];
    Vector b[Groups];
    Vector x[Groups];
    Vector y[Groups];
    // The first snapshots are every lane's z = 0 before step 0.
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        a[g] = Ops::Zero();
        b[g] = Ops::Zero();
        x[g] = Ops::Load(m.xs + g * width);
        y[g] = Ops::Load(m.ys + g * width);
        Ops::Store(m.snapA + g * width, Ops::Zero());
        Ops::Store(m.snapB + g * width, Ops::Zero());
    }
    constexpr bool inRegisters = Ops::pointsInRegisters;
    const Vector four = Ops::Set(4);
    // Doubling by 2 is exact, so multiplying gives the same value as adding; kept opaque so
    // that the compiler does not turn the multiplication back into an addition, additions
    // being the busier half of a step.
    Vector two = Ops::Set(2);
    __asm__("" : "+x"(two));
    // Steps are counted modulo 2^32; only differences of at most the limit are ever taken.
    uint32_t t = 0;
    // No lane has had maxIterations steps before the end of this step (a lower bound: lanes
    // that escaped early may have held the nearest one); the lanes' ages are looked at only
    // after a batch that reached it.
    uint32_t deadline = static_cast<uint32_t>(limit) - 1;
    CheckSchedule schedule{UINT32_MAX, cycleCheckCount - 1, UINT32_MAX + cycleCheckAges[cycleCheckCount - 1], 0, 0};
    uint32_t found = 0;  // lanes found periodic
    // The pixels handed off (see LongWatchAge); only with checks.
    OldQueue<Scalar> queueStore;
    OldQueue<Scalar>& queue = queueStore;
    queue.count = 0;
    uint32_t spareWord = 0;
    // Trap disks, in double precision only.
    constexpr bool traps = Checks && std::is_same<Scalar, double>::value;
    const bool lookForTraps = traps && source->frame.skips.trapDisks;
    const bool lookForRegions = lookForTraps && source->frame.skips.trapRegions;
    TrapLanes trapLanes{0, 0, 0, 0, 0};
    uint32_t trapped = 0;  // lanes found in a trap disk
    ProvenRegion lastRegion{};
    lastRegion.region.innerLevel = -1;
    const double pixelStep = (source->xMax - source->xMin) / source->width;
    if (traps) {
        for (int d = 0; d < 2; ++d) {
            for (int lane = 0; lane < lanes; ++lane) {
                m.trapA[d][lane] = 0;
                m.trapB[d][lane] = 0;
                m.trapInner[d][lane] = -1;
            }
        }
        for (int lane = 0; lane < lanes; ++lane) {
            m.regionA[lane] = m.regionB[lane] = 0;
            for (int k = 0; k < trapRegionDegree; ++k) m.regionCoeffA[k][lane] = m.regionCoeffB[k][lane] = 0;
            m.regionOuter[lane] = m.regionLevel[lane] = -1;
        }
    }
    for (;;) {
        // As one word rather than a copy of each group's bits, which took as many registers
        // again through the batch's steps.
        const uint64_t occupied = RunningLanes<Groups, width>(running);
        // A whole batch, or up to the next comparison if that comes sooner; t becomes the
        // batch's last step. Not unrolled: copies of the step leave the register allocator
        // spilling the states, and a loop of at most sixteen is predicted but where a
        // comparison cuts it.
        const uint32_t batchSteps =
            Checks && schedule.checkAt - t < laneBatchSteps ? schedule.checkAt - t + 1 : laneBatchSteps;
#pragma GCC unroll 1
        for (uint32_t i = 0; i < batchSteps; ++i) {
#pragma GCC unroll 8
            for (int g = 0; g < Groups; ++g) {
                running[g] &= StepLanes<Ops>(&a[g], &b[g], inRegisters ? x[g] : Ops::Load(m.xs + g * width),
                                             inRegisters ? y[g] : Ops::Load(m.ys + g * width), four, two);
                m.steps[g][i] = static_cast<Record>(running[g]);
            }
        }
        t += batchSteps - 1;
        const uint64_t ended = occupied & ~RunningLanes<Groups, width>(running);  // escaped in the batch
        const bool pastDeadline = static_cast<int32_t>(t - deadline) >= 0;
        const bool comparing = Checks && t == schedule.checkAt;
        if (ended == 0 && !pastDeadline && !comparing) {
            ++t;
            continue;
        }
        // Settling: the ended lanes, the lanes at the limit, the comparison and the renewal. The
        // lanes are gone through as one mask, with no branch that depends on which of them
        // ended: with pixels ending every few steps, such branches were mispredicted all the time.
        uint64_t atLimit = 0;  // at the limit, periodic or trapped
        if (comparing && (schedule.watched != 0 || schedule.livelyRenewals > 0)) {
            atLimit = PeriodicLanes<Ops, Groups>(a, b, running, m, schedule.snapStep, &found);
            if constexpr (traps) {
                const bool regions = trapLanes.regioned && ((regionChecks >> schedule.check) & 1u);
                atLimit |= TrappedLanes<Ops, Groups>(a, b, running, m, trapLanes, regions, atLimit, &trapped);
            }
            if (atLimit) schedule.livelyRenewals = renewalsAfterAFind;
        }
        // The running lanes as one mask, so that no group's bits are read by an index (which
        // kept a copy of them in memory, written after every batch).
        if (pastDeadline) atLimit |= LanesAtLimit<lanes>(RunningLanes<Groups, width>(running), m.start, t, limit, &deadline);
        uint64_t handed = 0;
        if (Checks && comparing && schedule.check == cycleCheckCount - 1) {
            const uint64_t candidates = RunningLanes<Groups, width>(running) & schedule.watched & ~atLimit & ~trapLanes.trapping & ~trapLanes.regioned;
            if (candidates) {
                if (queue.count > oldQueueCapacity - lanes) found += IterateOldLanes<Ops, Groups>(&queue, false, limit, packing, lookForTraps, &trapped);
                handed = HandOff<Ops, Groups>(a, b, candidates, m, t, &queue, &spareWord);
            }
        }
        const uint64_t finished = ended | atLimit | handed;
        const uint64_t refilled = StoreAndRefill(m, &feed, finished, ended, batchSteps, t, limit, packing, &busy);
        if (Checks) schedule.watched &= ~finished;
        if (traps) {
            trapLanes.looked &= ~finished;
            trapLanes.trapping &= ~finished;
            trapLanes.paired &= ~finished;
            trapLanes.regionLooked &= ~finished;
            trapLanes.regioned &= ~finished;
        }
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g) {
            const unsigned bits = static_cast<unsigned>(finished >> (g * width)) & groupLanes;
            running[g] = (running[g] & ~bits) | (static_cast<unsigned>(refilled >> (g * width)) & groupLanes);
            a[g] = Ops::Clear(bits, a[g]);
            b[g] = Ops::Clear(bits, b[g]);
            if (inRegisters) {
                x[g] = Ops::Load(m.xs + g * width);
                y[g] = Ops::Load(m.ys + g * width);
            }
        }
        if (busy == 0) break;
        if (comparing) {
            if (++schedule.check == cycleCheckCount) {
                RenewSnapshots(a, b, m, t, lookForTraps, lookForRegions, pixelStep, limit, &schedule, &trapLanes, &lastRegion);
            }
            // Without a watched lane, on to the next renewal.
            if (schedule.watched == 0 && schedule.livelyRenewals == 0) schedule.check = cycleCheckCount - 1;
            schedule.checkAt = schedule.snapStep + cycleCheckAges[schedule.check];
        }
        ++t;
    }
    if (Checks && queue.count > 0) found += IterateOldLanes<Ops, Groups>(&queue, true, limit, packing, lookForTraps, &trapped);
    return KernelCounts{found, trapped};
}

}  // namespace
