#pragma once
// Shared by the kernel files only. Everything here has internal linkage, so each kernel file
// compiles its own copy for its own instruction set: no AVX copy of a helper can be picked by
// the linker for a file that runs on processors without AVX.

#include "render/kernels.h"
#include "render/trap_disks.h"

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
// periods early. They are eight, as many as a comparison every 32 steps with a renewal every
// 256 would make, which sees only the periods p with lcm(p, 32) <= 256 (not 9, 11, 13, ...).
constexpr uint32_t cycleCheckAges[] = {32, 64, 138, 198, 204, 210, 240, 247};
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
    alignas(16) StepRecord<width> steps[Groups][16];
    uint32_t* out[lanes];
    uint32_t start[lanes];
};

// Where the cycle checks stand, one schedule for all lanes: the snapshots hold the states after
// step snapStep, of the lanes' pixels where these started no later than step snapStep + 1; the
// next comparison follows step checkAt, the ages[check]-th after the snapshot. watched: the
// lanes (a bit each) whose pixel was at least CycleWatchAge steps old at the renewal and is
// still on it; the comparisons are skipped while there are none.
struct CheckSchedule {
    uint32_t snapStep;
    int check;
    uint32_t checkAt;
    uint64_t watched;
};

// The lanes whose pixel's trap disks were looked for, those that have disks, and of those the
// lanes with two.
struct TrapLanes {
    uint64_t looked;
    uint64_t trapping;
    uint64_t paired;
};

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

// At a comparison: the running lanes with disks whose state after this step lies in one of
// them; adds those not already in done to *trapped.
template <class Ops, int Groups>
__attribute__((always_inline)) inline uint64_t TrappedLanes(const typename Ops::Vector* a, const typename Ops::Vector* b,
                                                            const unsigned* running, const LaneMemory<Ops, Groups>& m,
                                                            const TrapLanes& traps, uint64_t done, uint32_t* trapped)
{
    typedef typename Ops::Vector Vector;
    constexpr int width = Ops::width;
    uint64_t caughtLanes = 0;
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        const unsigned candidates = static_cast<unsigned>(traps.trapping >> (g * width)) & running[g];
        if (!candidates) continue;
        unsigned inside = 0;
        // The second disk only where a lane of the group has one (a 2-cycle's).
        const int disks = (static_cast<unsigned>(traps.paired >> (g * width)) & candidates) ? 2 : 1;
        for (int d = 0; d < disks; ++d) {
            const Vector da = Ops::Sub(a[g], Ops::Load(m.trapA[d] + g * width));
            const Vector db = Ops::Sub(b[g], Ops::Load(m.trapB[d] + g * width));
            const Vector q = Ops::Add(Ops::Mul(da, da), Ops::Mul(db, db));
            inside |= Ops::Bits(Ops::AtMost(q, Ops::Load(m.trapInner[d] + g * width)));
        }
        const uint64_t caught = static_cast<uint64_t>(inside & candidates) << (g * width);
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
        *m.out[lane] = packing.scheme ? packing.scheme[count] : Pack(count, packing);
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

// After the last comparison of a snapshot, following step t: every lane's state becomes its
// snapshot (a new pixel's z = 0 at its first step is a snapshot of its own too), the lanes old
// enough are watched, and with lookForTraps those not looked at yet get their trap disks.
template <class Ops, int Groups>
__attribute__((always_inline)) inline void RenewSnapshots(const typename Ops::Vector* a, const typename Ops::Vector* b,
                                                          LaneMemory<Ops, Groups>& m, uint32_t t, bool lookForTraps,
                                                          CheckSchedule* schedule, TrapLanes* traps)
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
    uint64_t watched = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        if (m.out[lane] && t + 1 - m.start[lane] >= CycleWatchAge<Scalar>()) watched |= uint64_t{1} << lane;
    }
    schedule->watched = watched;
    if (!lookForTraps) return;
    for (uint64_t rest = watched & ~traps->looked; rest; rest &= rest - 1) {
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
    CheckSchedule schedule{UINT32_MAX, cycleCheckCount - 1, UINT32_MAX + cycleCheckAges[cycleCheckCount - 1], 0};
    uint32_t found = 0;  // lanes found periodic
    // Trap disks, in double precision only.
    constexpr bool traps = Checks && std::is_same<Scalar, double>::value;
    const bool lookForTraps = traps && source->frame.skips.trapDisks;
    TrapLanes trapLanes{0, 0, 0};
    uint32_t trapped = 0;  // lanes found in a trap disk
    if (traps) {
        for (int d = 0; d < 2; ++d) {
            for (int lane = 0; lane < lanes; ++lane) {
                m.trapA[d][lane] = 0;
                m.trapB[d][lane] = 0;
                m.trapInner[d][lane] = -1;
            }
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
        if (comparing && schedule.watched != 0) {
            atLimit = PeriodicLanes<Ops, Groups>(a, b, running, m, schedule.snapStep, &found);
            if constexpr (traps) atLimit |= TrappedLanes<Ops, Groups>(a, b, running, m, trapLanes, atLimit, &trapped);
        }
        // The running lanes as one mask, so that no group's bits are read by an index (which
        // kept a copy of them in memory, written after every batch).
        if (pastDeadline) atLimit |= LanesAtLimit<lanes>(RunningLanes<Groups, width>(running), m.start, t, limit, &deadline);
        const uint64_t finished = ended | atLimit;
        const uint64_t refilled = StoreAndRefill(m, &feed, finished, ended, batchSteps, t, limit, packing, &busy);
        if (Checks) schedule.watched &= ~finished;
        if (traps) {
            trapLanes.looked &= ~finished;
            trapLanes.trapping &= ~finished;
            trapLanes.paired &= ~finished;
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
            if (++schedule.check == cycleCheckCount) RenewSnapshots(a, b, m, t, lookForTraps, &schedule, &trapLanes);
            // Without a watched lane, on to the next renewal.
            if (schedule.watched == 0) schedule.check = cycleCheckCount - 1;
            schedule.checkAt = schedule.snapStep + cycleCheckAges[schedule.check];
        }
        ++t;
    }
    return KernelCounts{found, trapped};
}

}  // namespace
