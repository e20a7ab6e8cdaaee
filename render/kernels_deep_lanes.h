#pragma once
// The deep method on vector lanes, for the files built with the AVX2 and the AVX-512 flags
// (render/kernel_flags.cmake). Internal linkage, as in kernels_lanes.h, whose lane memory,
// batches and settling it shares.

#include "render/deep.h"
#include "render/kernels_lanes.h"

#include <immintrin.h>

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

// The four 64-bit words of a vector of lane indices: moved to general registers, or through
// memory on 32 bits, which has no such moves.
inline void IndexWords(__m256i at, int64_t* words)
{
#if defined(__x86_64__)
    const __m128i low = _mm256_castsi256_si128(at);
    const __m128i high = _mm256_extracti128_si256(at, 1);
    words[0] = _mm_cvtsi128_si64(low);
    words[1] = _mm_extract_epi64(low, 1);
    words[2] = _mm_cvtsi128_si64(high);
    words[3] = _mm_extract_epi64(high, 1);
#else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), at);
#endif
}

// What every step of the lane loop reads of the reference, the index of Z_m being 16 (m - 1),
// the byte offset of Z_m from Z_1, so that the index of a rebased lane (m = 1 after its step) is
// cleared, and a new pixel (m = 0) starts at -16.
template <class Ops>
struct DeepLaneReference {
    const char* next;               // Z_2 in the (re, im) pairs: Z_{m+1} is at next + index
    typename Ops::Index last;       // the index of the reference's last step
    typename Ops::Vector oneRe;     // Z_1, the value after every rebase
    typename Ops::Vector oneIm;
    typename Ops::Vector bailout;
};

// One step of a group of lanes, each with its difference d = (dr, di) from the reference orbit
// at its own index m, exactly as the scalar kernel (kernels_deep.cpp) steps: returns the lanes
// whose |Z_m + d|^2 before the step is below the bailout, rebases where |Z_m + d| < |d| or m is
// the reference's last step (looked for only where nearLast), then d' = (Z_m + z) d - dc with
// z = Z_m + d, which after a rebase (Z_0 = 0, d = z) is z z - dc. Both products are worked out
// and the mask picks one before dc is taken off, so that the comparison is not on the way from
// one d to the next and dc is subtracted once (choosing d and Z_m + z first and multiplying
// then was slower at both widths: docs/performance.md). (zRe, zIm) holds each lane's Z_m and
// takes its Z_{m+1}, loaded from the index the step starts with, so that the loads wait for no
// comparison of the step and only the choice of Z_1 for a rebased lane waits for its mask
// (loading at the index after the rebase put the loads on every step's chain from one step to
// the next).
template <class Ops, bool nearLast>
__attribute__((always_inline)) inline unsigned DeepStepLanes(typename Ops::Vector* dr, typename Ops::Vector* di,
                                                             typename Ops::Vector* zRe, typename Ops::Vector* zIm,
                                                             typename Ops::Index* at, typename Ops::Vector dcx,
                                                             typename Ops::Vector dcy, const DeepLaneReference<Ops>& ref)
{
    typedef typename Ops::Vector Vector;
    const Vector zr = Ops::Add(*zRe, *dr);
    const Vector zi = Ops::Add(*zIm, *di);
    const Vector zrr = Ops::Mul(zr, zr);
    const Vector zii = Ops::Mul(zi, zi);
    const Vector s = Ops::Add(zrr, zii);
    const Vector dd = Ops::Add(Ops::Mul(*dr, *dr), Ops::Mul(*di, *di));
    // The lanes that go on along the reference: not |z| < |d| and not at its last step, which
    // only a batch that starts near it has to look for.
    typename Ops::Mask keep;
    if constexpr (nearLast) {
        keep = Ops::Keep(*at, ref.last, s, dd);
    } else {
        keep = Ops::NotBelow(s, dd);
    }
    const Vector tr = Ops::Add(*zRe, zr);
    const Vector ti = Ops::Add(*zIm, zi);
    const Vector onR = Ops::Sub(Ops::Mul(tr, *dr), Ops::Mul(ti, *di));
    const Vector onI = Ops::Add(Ops::Mul(tr, *di), Ops::Mul(ti, *dr));
    // The scalar loop's (0 + zr) zr - (0 + zi) zi and (0 + zr) zi + (0 + zi) zr.
    const Vector zri = Ops::Mul(zr, zi);
    const Vector rebasedR = Ops::Sub(zrr, zii);
    const Vector rebasedI = Ops::Add(zri, zri);
    Ops::LoadNext(ref, *at, keep, zRe, zIm);
    *at = Ops::IndexNext(keep, *at);
    *dr = Ops::Sub(Ops::Select(keep, onR, rebasedR), dcx);
    *di = Ops::Sub(Ops::Select(keep, onI, rebasedI), dcy);
    return Ops::Bits(Ops::Below(s, ref.bailout));
}

// The deep method's lane loop: the vector kernels' loop (IterateLanes) without their skips,
// each lane on its own pixel with its own place m in the reference orbit. A lane whose pixel
// ended early in a batch runs on to the batch's end on whatever its state holds; its m stays
// within the reference all the same, as the step rebases at the last entry (and Z_{last+1},
// which the step loads before it knows, is a pair of zeros past the end). Ops supplies, beside
// the double operations of the vector kernels (Zero, Set, Load, Store, Add, Sub, Mul, Below,
// Bits, Clear): Mask (the lanes to keep on the reference), Index (a lane's index),
// NotBelow(s, dd), Keep(index, last, s, dd) (also the index is not last), Select(mask, ifSet,
// ifClear), LoadNext(ref, index, mask, &re, &im) (Z_{m+1} where set, Z_1 elsewhere),
// IndexSet(n), IndexAbove(index, bound) (the bits of the lanes above it), IndexNext(mask,
// index) (the next index where set, 0 elsewhere) and IndexStart(bits, index) (-16 in the
// lanes of bits).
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
    const DeepReference& reference = *source->frame.deep;
    // A reference of Z_0 alone (a bailout that 0 does not pass) has no Z_1: every pixel ends at
    // once, as the scalar loop finds.
    if (reference.length < 2) return IterateDeepRows(source);
    DeepLaneReference<Ops> ref;
    ref.next = reinterpret_cast<const char*>(reference.pairs + 4);
    ref.last = Ops::IndexSet(16 * (static_cast<int64_t>(reference.length) - 2));
    ref.oneRe = Ops::Set(reference.pairs[2]);
    ref.oneIm = Ops::Set(reference.pairs[3]);
    ref.bailout = Ops::Set(source->frame.bailout);
    // A lane whose index is at most this one cannot reach the last step within a batch.
    const Index farFromLast = Ops::IndexSet(16 * (static_cast<int64_t>(reference.length) - 2 - laneBatchSteps));

    DeepFeed feed;
    StartFeed(&feed, source);
    LaneMemory<Ops, Groups> mem;
    unsigned running[Groups];
    int busy = FirstPixels(mem, &feed, running);
    if (busy == 0) return none;
    Vector dr[Groups];
    Vector di[Groups];
    Vector zRe[Groups];
    Vector zIm[Groups];
    Index at[Groups];
    for (int g = 0; g < Groups; ++g) {
        dr[g] = di[g] = zRe[g] = zIm[g] = Ops::Zero();
        at[g] = Ops::IndexSet(-16);
    }
    uint32_t t = 0;
    uint32_t deadline = static_cast<uint32_t>(limit) - 1;
    for (;;) {
        const uint64_t occupied = RunningLanes<Groups, width>(running);
        unsigned near = 0;
        for (int g = 0; g < Groups; ++g) near |= Ops::IndexAbove(at[g], farFromLast);
        const auto batch = [&](auto nearLast) {
#pragma GCC unroll 1
            for (uint32_t i = 0; i < laneBatchSteps; ++i) {
#pragma GCC unroll 8
                for (int g = 0; g < Groups; ++g) {
                    running[g] &= DeepStepLanes<Ops, decltype(nearLast)::value>(&dr[g], &di[g], &zRe[g], &zIm[g], &at[g],
                                                                                Ops::Load(mem.xs + g * width),
                                                                                Ops::Load(mem.ys + g * width), ref);
                    mem.steps[g][i] = static_cast<Record>(running[g]);
                }
            }
        };
        if (near) {
            batch(std::true_type());
        } else {
            batch(std::false_type());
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
            // A new pixel starts at Z_0 = 0 with d = 0.
            dr[g] = Ops::Clear(bits, dr[g]);
            di[g] = Ops::Clear(bits, di[g]);
            zRe[g] = Ops::Clear(bits, zRe[g]);
            zIm[g] = Ops::Clear(bits, zIm[g]);
            at[g] = Ops::IndexStart(bits, at[g]);
        }
        if (busy == 0) break;
        ++t;
    }
    return none;
}

}  // namespace
