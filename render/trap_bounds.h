#pragma once
// The pieces of the trap disks' proof that the trap regions' proof uses too: the unit
// roundoff, the widening, the rounding bound e(R) of one computed step and the bounds built
// on them. Their derivations are stated in trap_disks.cpp; only the two proofs include this.

#include <cmath>

namespace trapbounds {

constexpr double unitRoundoff = 0x1p-53;
constexpr double widening = 1 + 0x1p-40;
constexpr double smallestPart = 0x1p-500;
constexpr double largestModulus = 1.9;
// Below this the margin a disk leaves is smaller than the rounding bound, for any radius.
constexpr double weakestContraction = 0x1p-26;

// An upper bound of the true value of an expression computed (as trap_disks.cpp states) as c.
inline double Widened(double c)
{
    return c * widening;
}

// e(R) of the point (x, y) without its tiny part.
inline double StepError(double reach, double x, double y)
{
    return unitRoundoff * ((5 + 0x1p-10) * (reach * reach) + (std::fabs(x) + std::fabs(y)));
}

// An upper bound of |p| for parts that are 0 or at least 2^-500 in magnitude.
inline double ModulusBound(double a, double b)
{
    return Widened(std::sqrt(a * a + b * b));
}

// The magnitudes of the two rounded parts of F(p) - q, F the computed step of the point
// (x, y): over 1 - u each (covered by a widening), a bound of |F(p) - q|.
inline double StepMiss(double x, double y, double pa, double pb, double qa, double qb)
{
    const double aa = pa * pa;
    const double bb = pb * pb;
    const double fa = (aa - bb) - x;
    const double fb = (2 * pa) * pb - y;
    return std::fabs(fa - qa) + std::fabs(fb - qb);
}

// What a state's computed squared distance may be at most to lie in the disk of radius r.
inline double InnerBound(double r)
{
    return (r * r) * (1 - 0x1p-40);
}

inline double Flushed(double part)
{
    return std::fabs(part) < smallestPart ? 0 : part;
}

inline bool UsablePart(double part)
{
    return std::isfinite(part) && (part == 0 || std::fabs(part) >= smallestPart);
}

}  // namespace trapbounds
