#pragma once
// Shared by the plain loop files only, with internal linkage (as the kernel files do), so that
// the AVX copies are never linked in for the others.

#include "bench/plain_loop.h"

#include <cstdint>

namespace {

// Vectors in flight of the AVX and AVX2 kernels, for the files built without their flags; the
// plain loop files of those kernels check them against the kernels' own.
constexpr int plainAvxGroups = 5;
constexpr int plainAvx2Groups = 6;

// Lane k of lanes: points of the main cardioid, where a' = a^2 - b^2 - x, b' = 2ab - y never
// escapes, each lane on a point of its own.
inline void PlainLoopPoint(int k, int lanes, double* x, double* y)
{
    *x = 0.1 + 0.2 * k / lanes;
    *y = 0.1 * k / lanes;
}

// The kernels' step on Groups vectors: squares, their sum against 4 (unordered, as the
// kernels compare), the doubled product in Ops' order, the new state minus the point; the
// lanes' escape bits gathered and tested every step. Where the kernel keeps its points in
// memory (Ops::pointsInRegisters false), every step loads them from there as it does.
template <class Ops, int Groups>
PlainLoopRun RunPlainLoop(uint64_t steps, double* finalA, double* finalB)
{
    typedef typename Ops::Vector Vector;
    typedef typename Ops::Scalar Scalar;
    constexpr int width = Ops::width;
    constexpr int lanes = Groups * width;
    alignas(32) Scalar xs[lanes];
    alignas(32) Scalar ys[lanes];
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
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
        a[g] = Ops::Zero();
        b[g] = Ops::Zero();
        x[g] = Ops::Load(xs + g * width);
        y[g] = Ops::Load(ys + g * width);
        // The kernels' points are not known when they are compiled: no constants folded in.
        __asm__("" : "+x"(x[g]), "+x"(y[g]));
    }
    const Vector four = Ops::Set(4);
    Vector two = Ops::Set(2);
    __asm__("" : "+x"(two));
    uint64_t t = 0;
    bool escaped = false;
    for (; t < steps; ++t) {
        // The kernel's points may change between its steps, so it reloads them; so does this,
        // through pointers the compiler cannot follow.
        const Scalar* xp = xs;
        const Scalar* yp = ys;
        if (!Ops::pointsInRegisters) __asm__("" : "+r"(xp), "+r"(yp));
        unsigned any = 0;
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g) {
            const Vector aa = Ops::Mul(a[g], a[g]);
            const Vector bb = Ops::Mul(b[g], b[g]);
            const Vector s = Ops::Add(aa, bb);
            const Vector twoAb = Ops::Doubled(a[g], b[g], two);
            a[g] = Ops::Sub(Ops::Sub(aa, bb), Ops::pointsInRegisters ? x[g] : Ops::Load(xp + g * width));
            b[g] = Ops::Sub(twoAb, Ops::pointsInRegisters ? y[g] : Ops::Load(yp + g * width));
            any |= Ops::Bits(Ops::NotBelow(s, four));
        }
        if (__builtin_expect(any != 0, 0)) {
            escaped = true;
            break;
        }
    }
    if (finalA && finalB) {
        alignas(32) Scalar sa[lanes];
        alignas(32) Scalar sb[lanes];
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
