#pragma once
#include <cstdint>

// Trap regions: near the edge of the main cardioid the attracting fixed point p of z -> z^2 - c
// draws the orbit in so slowly that it may reach its trap disk (trap_disks.h), whose radius is
// at most 1 - |lambda| (lambda = 2p), only after thousands of steps. In the coordinate
// u = h(w), w = z - p, with h the polynomial fitted to the series that turns the map into
// u -> lambda u, the set {|w| <= W, |h(w)| <= R} is far larger than the disk and, where it is
// proven with a bound on the rounding of the kernels' own double steps, traps every computed
// orbit that enters it with |z| <= 1.9 (trap_region.cpp), so its count is the limit.

constexpr int32_t trapRegionDegree = 8;

// The region {|w| <= outer, |h(w)| <= level} around the centre p, w = z - p, h(w) the sum of
// (coeffA[k] + i coeffB[k]) w^(k+1) with coeffA[0] = 1, coeffB[0] = 0; every state in it has
// |w| <= reach. innerOuter and innerLevel are what a state's squared |w| and squared |h(w)|,
// computed as InTrapRegion does, may be at most for the state to lie in the region; -1 where
// no region is proven, so that no state passes.
struct TrapRegion {
    double centreA;
    double centreB;
    double coeffA[trapRegionDegree];
    double coeffB[trapRegionDegree];
    double reach;
    double outer;
    double level;
    double innerOuter;
    double innerLevel;
};

// Why a region is refused, or regionHolds.
enum RegionVerdict {
    regionHolds,
    regionMalformed,      // a value out of range, or inner bounds the membership test cannot keep
    regionNotOneToOne,    // h may take a value twice on |w| <= outer
    regionNotInside,      // the region, or the image of a state in it, reaches past |w| <= outer
    regionNotInvariant,   // the image of a state in it may leave |h| <= level
};

// The terms of the invariance inequality, all of them but where a test takes one out to see
// that the proof needs it: offset, the rounding of the computed step and |f(p) - p|; remainder,
// the polynomial E = h(f) - lambda h.
struct RegionTerms {
    bool offset;
    bool remainder;
};
constexpr RegionTerms allRegionTerms{true, true};

// The proof: whether the region traps the orbits of the point (x, y) as the double kernels
// compute them.
RegionVerdict CheckTrapRegion(double x, double y, const TrapRegion& region, RegionTerms terms = allRegionTerms);

// The bounds Ebar_n >= |E_n| the proof takes for E's coefficients, n = 0 .. 2 trapRegionDegree,
// for a test to hold against the coefficients computed more precisely; false where the proof
// refuses the polynomial (a coefficient not a number or above 2^64).
bool TrapRegionRemainder(const TrapRegion& region, double* bounds);

inline bool TrapRegionHolds(double x, double y, const TrapRegion& region)
{
    return CheckTrapRegion(x, y, region, allRegionTerms) == regionHolds;
}

// A region with the parts of its proof that do not depend on the point: |p| <= bound, K2
// (spread) and the remainder's sum over |w| <= reach. Only the search makes one.
struct ProvenRegion {
    TrapRegion region;
    double bound;
    double spread;
    double remainder;
};

// The largest region the search proves around the attracting fixed point of (x, y), where
// 1 - |lambda| is below trapRegionGap (beyond it the trap disk comes soon enough), into
// *found; false, leaving it as it was, where there is none.
constexpr double trapRegionGap = 1e-2;
bool FindTrapRegion(double x, double y, ProvenRegion* found);

// About 1 - |lambda| for the fixed point of (x, y) with the smaller multiplier (negative where
// it repels), at a tenth of the search's cost, for a kernel to decide whether a region is
// worth the search: with u + iv = 1 + 4c, m = |u + iv| and s = Re sqrt(u + iv) =
// sqrt((m + u) / 2), |lambda|^2 = |1 - sqrt(u + iv)|^2 = 1 + m - 2s, and 1 - |lambda| is
// (1 - |lambda|^2) / 2 to first order near the edge.
inline double CardioidGap(double x, double y)
{
    const double u = 1 + 4 * x;
    const double v = 4 * y;
    const double m = __builtin_sqrt(u * u + v * v);
    const double s = __builtin_sqrt((m + u) / 2);
    return (2 * s - m) / 2;
}

// min(1, |1 - lambda|) for the fixed point of (x, y) with the smaller multiplier, from
// |1 - lambda|^2 = |1 + 4c|: the regions' level is about 0.1 of it (the series' coefficients
// grow as 1 / (lambda - lambda^n), with n = 2 as 1 / (1 - lambda)), small by the cusp.
inline double RegionScale(double x, double y)
{
    const double u = 1 + 4 * x;
    const double v = 4 * y;
    const double m2 = u * u + v * v;
    return m2 < 1 ? __builtin_sqrt(__builtin_sqrt(m2)) : 1;
}

// A region is looked for where CardioidGap is below this: a little above trapRegionGap, which
// the search checks itself.
constexpr double regionLookGap = 1.25 * trapRegionGap;

// Whether CardioidGap may be in (0, regionLookGap), without its square roots: most pixels that
// live long enough to be asked lie deeper in the set, and the roots cost them more than the
// search saves the others (AVX2 on the whole set 7 % slower). With A = m^2 - 2u,
// |lambda| < 1 where A < 2m, and |lambda| > r where B = (1 - r^2)^2 + A > 2 r^2 m: squared,
// A < 0 or A^2 < 4 m^2, and B > 0 and B^2 > 4 r^4 m^2. A filter only: rounding near either
// edge merely asks CardioidGap about a few more points or a few less.
inline bool NearCardioidEdge(double x, double y)
{
    constexpr double r = 1 - 1.1 * regionLookGap;
    constexpr double r2 = r * r;
    const double u = 1 + 4 * x;
    const double v = 4 * y;
    const double m2 = u * u + v * v;
    const double a = m2 - 2 * u;
    const double b = (1 - r2) * (1 - r2) + a;
    return (a < 0 || a * a < 4 * m2) && b > 0 && b * b > 4 * (r2 * r2) * m2;
}

// Whether a region the search proved for one point traps the orbits of the point (x, y)
// too: the proof's conditions that involve the point (its offset |f(p) - p| and the
// rounding), with the rest as the search found it. A pixel's neighbours are mostly covered
// by its region, at a tenth of the search's cost.
bool TrapRegionCovers(double x, double y, const ProvenRegion& proven);

// Whether the computed state (a, b) lies in the region (the vector kernels evaluate the same
// operations lane by lane): |w| squared against innerOuter, then h(w) by Horner's rule and its
// squared modulus against innerLevel.
inline bool InTrapRegion(const TrapRegion& r, double a, double b)
{
    const double wa = a - r.centreA;
    const double wb = b - r.centreB;
    double sa = r.coeffA[trapRegionDegree - 1];
    double sb = r.coeffB[trapRegionDegree - 1];
    for (int32_t k = trapRegionDegree - 2; k >= 0; --k) {
        const double ta = (sa * wa - sb * wb) + r.coeffA[k];
        const double tb = (sa * wb + sb * wa) + r.coeffB[k];
        sa = ta;
        sb = tb;
    }
    const double ua = sa * wa - sb * wb;
    const double ub = sa * wb + sb * wa;
    return (wa * wa + wb * wb <= r.innerOuter) & (ua * ua + ub * ub <= r.innerLevel);
}
