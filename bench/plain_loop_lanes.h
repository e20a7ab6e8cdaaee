#pragma once
// Shared by the plain loop files only, with internal linkage (as the kernel files do), so that
// the AVX copies are never linked in for the others.

#include "bench/plain_loop.h"
#include "render/kernels_lanes.h"

#include <cstdint>

namespace {

// Vectors in flight of the AVX and AVX2 kernels, for the files built without their flags; the
// plain loop files of those kernels check them against the kernels' own.
constexpr int plainAvxGroups = 5;
constexpr int plainAvx2Groups = 6;
// And of their 512-bit forms, for the same files.
#if defined(__x86_64__)
constexpr int plainAvx512FloatGroups = 4;
constexpr int plainAvx512DoubleGroups = 6;
#else
constexpr int plainAvx512FloatGroups = 2;
constexpr int plainAvx512DoubleGroups = 3;
#endif

// Lane k of lanes: points of the main cardioid, where a' = a^2 - b^2 - x, b' = 2ab - y never
// escapes, each lane on a point of its own.
inline void PlainLoopPoint(int k, int lanes, double* x, double* y)
{
    *x = 0.1 + 0.2 * k / lanes;
    *y = 0.1 * k / lanes;
}

// The kernels' step (StepLanes: squares, their sum against 4, the doubled product in Ops'
// order, the new state minus the point) on Groups vectors, the lanes still running kept for
// every step as the kernels keep them, and the kernels' look at the lanes after every batch of
// steps. Where the kernel keeps its points in memory (Ops::pointsInRegisters false), every step
// loads them from there as it does. steps is rounded up to whole batches.
template <class Ops, int Groups>
PlainLoopRun RunPlainLoop(uint64_t steps, double* finalA, double* finalB)
{
    typedef typename Ops::Vector Vector;
    typedef typename Ops::Scalar Scalar;
    constexpr int width = Ops::width;
    constexpr int lanes = Groups * width;
    constexpr unsigned groupLanes = (1u << width) - 1;
    constexpr size_t alignment = LaneArrayAlignment<Vector>();
    typedef StepRecord<width> Record;
    alignas(alignment) Scalar xs[lanes];
    alignas(alignment) Scalar ys[lanes];
    for (int k = 0; k < lanes; ++k) {
        double px, py;
        PlainLoopPoint(k, lanes, &px, &py);
        xs[k] = static_cast<Scalar>(px);
        ys[k] = static_cast<Scalar>(py);
    }
    Vector a[Groups];
    Vector b[Groups];
    Vector x[Groups];
    Vector y[Groups];
    unsigned running[Groups];
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        a[g] = Ops::Zero();
        b[g] = Ops::Zero();
        x[g] = Ops::Load(xs + g * width);
        y[g] = Ops::Load(ys + g * width);
        // The kernels' points are not known when they are compiled: no constants folded in.
        __asm__("" : "+x"(x[g]), "+x"(y[g]));
        running[g] = groupLanes;
    }
    const Vector four = Ops::Set(4);
    Vector two = Ops::Set(2);
    __asm__("" : "+x"(two));
    uint64_t t = 0;
    bool escaped = false;
    // The kernels' record of the running lanes after every step, kept by the same stores.
    volatile Record record[Groups][16];
    (void)record;
    while (t < steps) {
        // The kernel's points may change between its steps, so it reloads them; so does this,
        // through pointers the compiler cannot follow.
        const Scalar* xp = xs;
        const Scalar* yp = ys;
        if (!Ops::pointsInRegisters) __asm__("" : "+r"(xp), "+r"(yp));
#pragma GCC unroll 1
        for (uint32_t i = 0; i < laneBatchSteps; ++i) {
#pragma GCC unroll 8
            for (int g = 0; g < Groups; ++g) {
                running[g] &= StepLanes<Ops>(&a[g], &b[g], Ops::pointsInRegisters ? x[g] : Ops::Load(xp + g * width),
                                             Ops::pointsInRegisters ? y[g] : Ops::Load(yp + g * width), four, two);
                record[g][i] = static_cast<Record>(running[g]);
            }
        }
        t += laneBatchSteps;
        unsigned ended = 0;
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g) ended |= groupLanes & ~running[g];
        if (__builtin_expect(ended != 0, 0)) {
            escaped = true;
            break;
        }
    }
    if (finalA && finalB) {
        alignas(alignment) Scalar sa[lanes];
        alignas(alignment) Scalar sb[lanes];
        for (int g = 0; g < Groups; ++g) {
            Ops::Store(sa + g * width, a[g]);
            Ops::Store(sb + g * width, b[g]);
        }
        for (int k = 0; k < lanes; ++k) {
            finalA[k] = sa[k];
            finalB[k] = sb[k];
        }
    }
    return PlainLoopRun{t, escaped};
}

}  // namespace
