#include "render/trap_chains.h"

#include <cmath>

// The search, in plain double arithmetic: nothing here needs to be exact, as the proof
// (TrapLinksHold, trap_disks.cpp) checks what the search proposes.
//
// The period: the orbit is run longestTrapChain steps from its state z_0, and p is the first k
// whose |z_k - z_0| is within twice the smallest of them (a multiple of the period comes as
// close), or its least divisor that comes back near too. Orbits that come no nearer than nearRepeat are not looked at further: most of them
// escape, and the Newton steps would cost them several times the steps they had. For the
// kernels, neither are orbits that come back within 1e-10 (the scan stops there): so near its
// cycle a rounded orbit soon repeats exactly, and a look that finds a chain (about 1.2 us for
// a period of 25, some 1700 steps of the plain kernel and 7000 lane-steps of the fastest)
// would cost more than it saves.
//
// The cycle: Newton's method on g(z) = f^p(z) - z from z_0, with (f^p)'(z) the product of
// 2 z_i along the orbit (the chain rule). Near an attracting cycle the orbit's state is within
// its basin and the steps converge to the cycle's point nearest it; the cycle is taken only if
// its multiplier, the same product at the cycle, lies inside the unit circle. Its exact period
// is the first divisor d of p whose f^d returns to it, and disk 0 is put around the cycle's
// point nearest z_0: the orbit passes near there at the steps p, 2p, ... after z_0, which the
// plain kernel's old pixels' loop tests.
//
// The radii: to first order a disk of radius r_i around p_i maps into one of radius
// r_(i+1) = 2|p_i| r_i + r_i^2. Around the whole cycle, with L = prod 2|p_i| = |multiplier|,
// r_p = L r_0 + K r_0^2 + ..., K = sum_i (prod_(j>i) 2|p_j|) (prod_(j<i) 2|p_j|)^2, so the
// largest chain has r_0 about (1 - L) / K. From a share of that, each next radius is the
// proof's own bound of the image of the disk before, and the chain holds where the last
// disk's image falls into disk 0 (TrapChainFrom).

namespace {

constexpr double nearRepeat = 1e-4;     // squared distances
constexpr double exactlySoon = 1e-20;
constexpr int32_t newtonSteps = 12;  // from a state near the cycle it settles in a few
constexpr double weakestMultiplier = 1 - 0x1p-26;  // as the trap disks: below the rounding floor beyond

inline void Step(double x, double y, double* a, double* b)
{
    const double aa = *a * *a;
    const double bb = *b * *b;
    const double nextA = (aa - bb) - x;
    *b = (2 * *a) * *b - y;
    *a = nextA;
}

// Newton's method on f^p(z) - z from (a, b); false when it does not settle.
bool CyclePoint(double x, double y, int32_t p, double* a, double* b)
{
    double wa = *a, wb = *b;
    double last = INFINITY;  // the squared length of the step before
    for (int32_t n = 0; n < newtonSteps; ++n) {
        double ga = wa, gb = wb;
        double da = 1, db = 0;
        for (int32_t i = 0; i < p; ++i) {
            const double ta = 2 * ga, tb = 2 * gb;
            const double na = da * ta - db * tb;
            db = da * tb + db * ta;
            da = na;
            Step(x, y, &ga, &gb);
        }
        // (f^p(w) - w) / ((f^p)'(w) - 1)
        const double ha = ga - wa, hb = gb - wb;
        const double ka = da - 1, kb = db;
        const double k2 = ka * ka + kb * kb;
        if (!(k2 > 0)) return false;
        const double sa = (ha * ka + hb * kb) / k2;
        const double sb = (hb * ka - ha * kb) / k2;
        wa -= sa;
        wb -= sb;
        if (!(wa * wa + wb * wb < 4)) return false;
        // Done where the step is at the rounding, or near it and no longer halving: near a
        // multiplier of 1 the rounding of f^p(w) - w, divided by (f^p)'(w) - 1, keeps it there.
        const double step = sa * sa + sb * sb;
        const double scale = wa * wa + wb * wb + 1e-6;
        if (step <= 1e-26 * scale || (step <= 1e-18 * scale && step > 0.25 * last)) {
            *a = wa;
            *b = wb;
            return true;
        }
        last = step;
    }
    return false;
}

TrapChain NoChain()
{
    TrapChain chain;
    chain.count = 0;
    chain.inner = -1;
    return chain;
}

// soon: whether to refuse an orbit that soon repeats exactly.
TrapChain Search(double x, double y, double a, double b, bool soon)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(a) || !std::isfinite(b)) return NoChain();
    // Past an escape the states grow to infinity and then are not numbers, which no distance
    // below passes; the proof does not rely on the orbit.
    double distance[longestTrapChain + 1];
    double za = a, zb = b;
    double nearest = INFINITY;
    for (int32_t k = 1; k <= longestTrapChain; ++k) {
        Step(x, y, &za, &zb);
        const double da = za - a, db = zb - b;
        distance[k] = da * da + db * db;
        if (soon && distance[k] < exactlySoon) return NoChain();
        nearest = distance[k] < nearest ? distance[k] : nearest;
    }
    if (!(nearest <= nearRepeat)) return NoChain();
    int32_t p = 1;
    while (!(distance[p] <= 2 * nearest)) ++p;
    // An orbit that spirals in comes nearest after several rounds: Newton's method goes on the
    // least divisor of p that also comes back near, as its f^p bends less and costs less.
    for (int32_t d = 1; d < p; ++d) {
        if (p % d == 0 && distance[d] <= nearRepeat) {
            p = d;
            break;
        }
    }

    double ca = a, cb = b;
    if (!CyclePoint(x, y, p, &ca, &cb)) return NoChain();
    // The exact period, and the cycle's point nearest the orbit's state.
    const double scale = ca * ca + cb * cb + 1e-6;
    double qa = ca, qb = cb;
    int32_t period = p;
    double nearestA = ca, nearestB = cb;
    double nearestDistance = (ca - a) * (ca - a) + (cb - b) * (cb - b);
    for (int32_t d = 1; d < p; ++d) {
        Step(x, y, &qa, &qb);
        const double ra = qa - ca, rb = qb - cb;
        if (ra * ra + rb * rb <= 1e-24 * scale && p % d == 0) {
            period = d;
            break;
        }
        const double ea = qa - a, eb = qb - b;
        if (ea * ea + eb * eb < nearestDistance) {
            nearestDistance = ea * ea + eb * eb;
            nearestA = qa;
            nearestB = qb;
        }
    }

    TrapChain chain = NoChain();
    chain.centreA[0] = TrapCentrePart(nearestA);
    chain.centreB[0] = TrapCentrePart(nearestB);
    for (int32_t i = 1; i < period; ++i) {
        double na = chain.centreA[i - 1], nb = chain.centreB[i - 1];
        Step(x, y, &na, &nb);
        chain.centreA[i] = TrapCentrePart(na);
        chain.centreB[i] = TrapCentrePart(nb);
    }
    // L and K of the radii above, from the centres' moduli; K from the back, with the product
    // of the factors after each disk.
    double twice[longestTrapChain];
    double before[longestTrapChain];
    double multiplier = 1;
    for (int32_t i = 0; i < period; ++i) {
        twice[i] = 2 * std::sqrt(chain.centreA[i] * chain.centreA[i] + chain.centreB[i] * chain.centreB[i]);
        before[i] = multiplier;
        multiplier *= twice[i];
    }
    if (!(multiplier < weakestMultiplier)) return NoChain();
    double curvature = 0;
    double after = 1;
    for (int32_t i = period - 1; i >= 0; --i) {
        curvature += after * before[i] * before[i];
        after *= twice[i];
    }
    double largest = curvature > 0 ? (1 - multiplier) / curvature : 1;
    if (largest > 1) largest = 1;
    static const double shares[] = {1 - 0x1p-6, 1 - 0x1p-3, 0.5, 0x1p-3};
    for (double share : shares) {
        if (TrapChainFrom(x, y, period, chain.centreA, chain.centreB, largest * share, chain.radius)) {
            chain.count = period;
            chain.inner = TrapInnerBound(chain.radius[0]);
            return chain;
        }
    }
    return NoChain();
}

}  // namespace

TrapChain FindTrapChain(double x, double y, double a, double b)
{
    return Search(x, y, a, b, false);
}

ChainEntry FindChainEntry(double x, double y, double a, double b)
{
    const TrapChain chain = Search(x, y, a, b, true);
    if (chain.count == 0) return ChainEntry{0, 0, -1, 0};
    return ChainEntry{chain.centreA[0], chain.centreB[0], chain.inner, chain.count};
}
