#pragma once
// The deep method on vector lanes, for the files built with the AVX2 and the AVX-512 flags
// (render/kernel_flags.cmake). Internal linkage, as in kernels_lanes.h, whose lane memory,
// batches and settling it shares.

#include "render/deep.h"
#include "render/kernels_lanes.h"

namespace {

// The deep kernel's points: the pixel's offset from the anchor is xMin + column x dx (a
// product, not the plain feed's running sum) and the row's y.
struct DeepFeed {
    DoubleFeed plain;
};

inline void StartFeed(DeepFeed* feed, RowSource* source)
{
    StartFeed(&feed->plain, source);
}

inline bool NextPixel(DeepFeed* feed, uint32_t** out, double* x, double* y)
{
    if (!NextPixel(&feed->plain, out, x, y)) return false;
    const int32_t column = feed->plain.source->width - 1 - feed->plain.left;
    *x = feed->plain.source->xMin + column * feed->plain.dx;
    return true;
}

// One step of a group of lanes, each with its difference d = (dr, di) from the reference orbit
// at its own index m, exactly as the scalar kernel (kernels_deep.cpp) steps: returns the lanes
// whose |Z_m + d|^2 before the step is below the bailout, rebases where |Z_m + d| < |d| or m is
// the reference's last step, then d' = (2 Z_m + d) d - dc.
template <class Ops>
__attribute__((always_inline)) inline unsigned DeepStepLanes(typename Ops::Vector* dr, typename Ops::Vector* di,
                                                             typename Ops::Index* m, typename Ops::Vector dcx,
                                                             typename Ops::Vector dcy, const double* pairs,
                                                             typename Ops::Index last, typename Ops::Vector bailout)
{
    typedef typename Ops::Vector Vector;
    Vector zRe, zIm;
    Ops::LoadPairs(pairs, *m, &zRe, &zIm);
    const Vector zr = Ops::Add(zRe, *dr);
    const Vector zi = Ops::Add(zIm, *di);
    const Vector s = Ops::Add(Ops::Mul(zr, zr), Ops::Mul(zi, zi));
    const Vector dd = Ops::Add(Ops::Mul(*dr, *dr), Ops::Mul(*di, *di));
    const typename Ops::Mask rebase = Ops::Or(Ops::Below(s, dd), Ops::IndexEqual(*m, last));
    // A rebased lane goes on from Z_0 = 0 with d = z.
    const Vector r = Ops::Select(rebase, zr, *dr);
    const Vector i = Ops::Select(rebase, zi, *di);
    const Vector tr = Ops::Add(Ops::DoubledUnless(rebase, zRe), r);
    const Vector ti = Ops::Add(Ops::DoubledUnless(rebase, zIm), i);
    *m = Ops::IndexNext(rebase, *m);
    *dr = Ops::Sub(Ops::Sub(Ops::Mul(tr, r), Ops::Mul(ti, i)), dcx);
    *di = Ops::Sub(Ops::Add(Ops::Mul(tr, i), Ops::Mul(ti, r)), dcy);
    return Ops::Bits(Ops::Below(s, bailout));
}

// The deep method's lane loop: the vector kernels' loop (IterateLanes) without their skips,
// each lane on its own pixel with its own place m in the reference orbit. A lane whose pixel
// ended early in a batch runs on to the batch's end on whatever its state holds; its m stays
// within the reference all the same, as the step rebases at the last entry. Ops supplies,
// beside the double operations of the vector kernels (Zero, Set, Load, Store, Add, Sub, Mul,
// Below, Bits, Clear): Mask (what a comparison gives), Index (a lane's m), Or, Select(mask,
// ifSet, ifClear), DoubledUnless(mask, v) (0 where set, v + v elsewhere), LoadPairs(pairs, m, &re, &im) (each lane's Z_m), IndexSet(n), IndexEqual(m, n), IndexNext(mask, m) (1 where
// set, m + 1 elsewhere) and IndexClear(bits, m).
template <class Ops, int Groups>
KernelCounts IterateDeepLanes(RowSource* source)
{
    typedef typename Ops::Vector Vector;
    typedef typename Ops::Index Index;
    typedef StepRecord<Ops::width> Record;
    constexpr int width = Ops::width;
    constexpr int lanes = Groups * width;
    constexpr unsigned groupLanes = (1u << width) - 1;
    static_assert(lanes <= 64, "a bit for every lane");
    const KernelCounts none{0, 0};
    if (source->width <= 0) return none;
    const int32_t limit = source->frame.maxIterations;
    const uint32_t shift = PackShift(source->frame.colorCount);
    Packing packing = PackingFor(shift);
    packing.scheme = source->frame.schemeColors;
    if (limit <= 0 || !source->frame.deep || source->frame.deep->length <= 0) {
        FillRows(source, PackWithShift(0, shift));
        return none;
    }
    const DeepReference& ref = *source->frame.deep;
    const Index last = Ops::IndexSet(ref.length - 1);
    const Vector bailout = Ops::Set(source->frame.bailout);

    DeepFeed feed;
    StartFeed(&feed, source);
    LaneMemory<Ops, Groups> mem;
    unsigned running[Groups];
    int busy = FirstPixels(mem, &feed, running);
    if (busy == 0) return none;
    Vector dr[Groups];
    Vector di[Groups];
    Index m[Groups];
    for (int g = 0; g < Groups; ++g) {
        dr[g] = Ops::Zero();
        di[g] = Ops::Zero();
        m[g] = Ops::IndexSet(0);
    }
    uint32_t t = 0;
    uint32_t deadline = static_cast<uint32_t>(limit) - 1;
    for (;;) {
        const uint64_t occupied = RunningLanes<Groups, width>(running);
#pragma GCC unroll 1
        for (uint32_t i = 0; i < laneBatchSteps; ++i) {
#pragma GCC unroll 8
            for (int g = 0; g < Groups; ++g) {
                running[g] &= DeepStepLanes<Ops>(&dr[g], &di[g], &m[g], Ops::Load(mem.xs + g * width),
                                                 Ops::Load(mem.ys + g * width), ref.pairs, last, bailout);
                mem.steps[g][i] = static_cast<Record>(running[g]);
            }
        }
        t += laneBatchSteps - 1;
        const uint64_t ended = occupied & ~RunningLanes<Groups, width>(running);
        const bool pastDeadline = static_cast<int32_t>(t - deadline) >= 0;
        if (ended == 0 && !pastDeadline) {
            ++t;
            continue;
        }
        uint64_t atLimit = 0;
        if (pastDeadline) atLimit = LanesAtLimit<lanes>(RunningLanes<Groups, width>(running), mem.start, t, limit, &deadline);
        const uint64_t finished = ended | atLimit;
        const uint64_t refilled = StoreAndRefill(mem, &feed, finished, ended, laneBatchSteps, t, limit, packing, &busy);
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g) {
            const unsigned bits = static_cast<unsigned>(finished >> (g * width)) & groupLanes;
            running[g] = (running[g] & ~bits) | (static_cast<unsigned>(refilled >> (g * width)) & groupLanes);
            dr[g] = Ops::Clear(bits, dr[g]);
            di[g] = Ops::Clear(bits, di[g]);
            m[g] = Ops::IndexClear(bits, m[g]);
        }
        if (busy == 0) break;
        ++t;
    }
    return none;
}

}  // namespace
