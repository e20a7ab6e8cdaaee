#include "render/trap_disks.h"
#include "render/trap_bounds.h"

#include <cmath>

// The rounding bound. One computed step from the state z = a + ib for the point c = x + iy is
//   a' = fl(fl(fl(a*a) - fl(b*b)) - x),   b' = fl(fl(2ab) - y),
// with 2ab as fl(fl(2a)*b) or fl(fl(a*b)*2): doubling is exact, and the kernels use both. No
// FMA. In round to nearest each operation gives v(1 + d) + h for its exact result v, with
// |d| <= u = 2^-53 and an absolute part h that is 0 unless the result (or, on a processor
// that flushes them, an input) is tiny, and then below 2^-1020. With r2 = a^2 + b^2 <= R^2
// and 2|ab| <= r2:
//   |a' - (a^2 - b^2 - x)| <= u r2 ((2 + u)(1 + u) + 1) + u|x| + 4h(1 + u)^2,
//   |b' - (2ab - y)|       <= u r2 (2 + u) + u|y| + 3h(1 + u),
// so one step is off the exact z^2 - c by at most
//   e(R) = u ((5 + 2^-10) R^2 + |x| + |y|) + 2^-1016.
//
// The chain. Take disks D_i = D(p_i, r_i), i < k (k from 1 to 64: one around a fixed point, two
// around a 2-cycle, k around a k-cycle), P_i >= |p_i| and f(z) = z^2 - c.
// If P_i + r_i <= 1.9 and, indices mod k,
//   r_i (2 P_i + r_i) + |f(p_i) - p_(i+1)| + e(P_i + r_i) <= r_(i+1),
// then a computed step takes any state of D_i into D_(i+1), as
//   |F(z) - p_(i+1)| <= |z - p_i| |z + p_i| + |f(p_i) - p_(i+1)| + e(|z|).
// By induction a state in one of the disks stays in the chain for ever with |z| <= 1.9, and
// its computed squared modulus, at most 3.61 (1 + u)^2 + 2^-1018, stays below 4. Nothing
// needs p_i to be the cycle: |f(p_i) - p_(i+1)| is bounded through the computed step F(p_i),
// by |F(p_i) - p_(i+1)| + e(P_i), and |F(p_i) - p_(i+1)| by the magnitudes of the two rounded
// differences over 1 - u each.
//
// Evaluation: in round to nearest, each quantity widened. Every quantity of the test is a
// sum, product or square root of nonnegative doubles (the magnitudes above, radii, P_i, |x|,
// |y|). Such an operation whose result is not tiny errs by at most the factor 1 - u downwards,
// so an expression of at most 64 of them computed as C has a true value of at most
// C (1 - u)^-64 + A, where A < 2^-990 gathers every tiny part (the terms h above, the step's
// 2^-1016). Rounded, C (1 + 2^-40) >= C (1 + 2^-40)(1 - u) >= C (1 - u)^-64 + C 2^-41. When
// C >= 2^-940, C 2^-41 exceeds A and the widened value is an upper bound; when C < 2^-940 the
// true value is below 2^-939, smaller than any radius a chain may have (2^-400 at least). So
// the widened left side at most r_(i+1) proves the inequality. A centre's parts are made 0 or
// at least 2^-500 in magnitude, so that no square under the root of P_i is tiny (where the
// root would magnify an absolute error).
//
// Membership: a state (a, b) with q = fl(fl(da^2) + fl(db^2)) <= inner_i, da = fl(a - pa) and
// db = fl(b - pb), inner_i = fl(fl(r_i^2)(1 - 2^-40)), lies in D_i: |z - p_i| is at most
// sqrt(q)(1 + 3u) + 2^-509 (the second term for tiny parts, magnified by the root), and
// sqrt(inner_i)(1 + 3u) <= r_i (1 - 2^-41)(1 + 5u) <= r_i - r_i 2^-42, with r_i 2^-42 > 2^-509.
//
// Why not upward rounding: it would switch the rounding mode of the kernels' threads, which
// GCC does not order against the arithmetic around it (it has no FENV_ACCESS), and each switch
// is a write of the control register that stalls the pipeline; the widening needs neither and
// costs 2^-40 of the margin, nothing next to the margins themselves.

namespace {

using namespace trapbounds;

constexpr double smallestRadius = 0x1p-400;

// The widened left side of the inequality from the disk around p (|p| <= bound, radius r) to
// the centre q of the next.
double ChainStepBound(double x, double y, double pa, double pb, double bound, double r, double qa, double qb)
{
    const double miss = StepMiss(x, y, pa, pb, qa, qb);
    const double spread = r * (2 * bound + r);
    return Widened((spread + miss) + 2 * StepError(bound + r, x, y));
}

// The principal square root of (re, im), to a few units in the last place (the candidates
// are polished afterwards, and the proof does not rely on them). Without a branch on the sign
// of re: near the cardioid's cusp it is either at random, and mispredicted it cost more than
// the rest of the root.
void SquareRoot(double re, double im, double* outRe, double* outIm)
{
    const double m = std::sqrt(re * re + im * im);
    const double s = std::sqrt((m + std::fabs(re)) / 2);  // the larger part's magnitude
    const double t = s > 0 ? std::fabs(im) / (2 * s) : 0;  // the smaller's
    const bool right = re >= 0;
    *outRe = right ? s : t;
    *outIm = std::copysign(right ? t : s, im);
}

// z -= h(z) / h'(z) for h(z) = z^2 + sign z + k, k = kRe + i kIm.
void NewtonStep(double sign, double kRe, double kIm, double* a, double* b)
{
    const double hRe = (*a * *a - *b * *b) + sign * *a + kRe;
    const double hIm = 2 * *a * *b + sign * *b + kIm;
    const double dRe = 2 * *a + sign;
    const double dIm = 2 * *b;
    const double d2 = dRe * dRe + dIm * dIm;
    if (!(d2 > 0)) return;
    *a -= (hRe * dRe + hIm * dIm) / d2;
    *b -= (hIm * dRe - hRe * dIm) / d2;
}

// A chain of one disk of radius r around p, or of two from p0 (radius r0) and p1, the second
// disk's radius the first's image bound. Count 0 when it cannot be proven.
TrapDisks ProvenChain(double x, double y, int32_t count, double pa, double pb, double qa, double qb, double r0)
{
    TrapDisks disks{count, {pa, qa}, {pb, qb}, {r0, 0}, {InnerBound(r0), -1}};
    if (count == 1) {
        disks.centreA[1] = 0;
        disks.centreB[1] = 0;
    } else {
        const double r1 = ChainStepBound(x, y, pa, pb, ModulusBound(pa, pb), r0, qa, qb);
        disks.radius[1] = r1;
        disks.inner[1] = InnerBound(r1);
    }
    if (TrapChainHolds(x, y, disks)) return disks;
    return TrapDisks{0, {0, 0}, {0, 0}, {0, 0}, {-1, -1}};
}

}  // namespace

namespace {

// Whether the disk of radius r around (pa, pb) may be in a chain, with *bound the bound of |p|.
bool UsableDisk(double pa, double pb, double r, double* bound)
{
    if (!UsablePart(pa) || !UsablePart(pb)) return false;
    if (!(r >= smallestRadius && r <= largestModulus)) return false;
    *bound = ModulusBound(pa, pb);
    return Widened(*bound + r) <= largestModulus;
}

}  // namespace

bool TrapLinksHold(double x, double y, int32_t count, const double* centreA, const double* centreB, const double* radius)
{
    if (count < 1 || count > longestTrapChain) return false;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    double bound[longestTrapChain];
    for (int32_t i = 0; i < count; ++i) {
        if (!UsableDisk(centreA[i], centreB[i], radius[i], &bound[i])) return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t j = i + 1 == count ? 0 : i + 1;
        const double left = ChainStepBound(x, y, centreA[i], centreB[i], bound[i], radius[i], centreA[j], centreB[j]);
        if (!(left <= radius[j])) return false;
    }
    return true;
}

bool TrapChainFrom(double x, double y, int32_t count, const double* centreA, const double* centreB, double first,
                   double* radius)
{
    if (count < 1 || count > longestTrapChain) return false;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    double r = first;
    for (int32_t i = 0; i < count; ++i) {
        double bound = 0;
        radius[i] = r;
        if (!UsableDisk(centreA[i], centreB[i], r, &bound)) return false;
        const int32_t j = i + 1 == count ? 0 : i + 1;
        r = ChainStepBound(x, y, centreA[i], centreB[i], bound, r, centreA[j], centreB[j]);
    }
    return r <= first;
}

double TrapInnerBound(double r)
{
    return InnerBound(r);
}

double TrapCentrePart(double part)
{
    return Flushed(part);
}

bool TrapChainHolds(double x, double y, const TrapDisks& disks)
{
    const int32_t k = disks.count;
    if (k != 1 && k != 2) return false;
    for (int32_t i = 0; i < 2; ++i) {
        if (i >= k) {
            if (!(disks.inner[i] < 0)) return false;
        } else if (!(disks.inner[i] <= InnerBound(disks.radius[i]))) {
            return false;
        }
    }
    return TrapLinksHold(x, y, k, disks.centreA, disks.centreB, disks.radius);
}

bool CycleCandidate(double x, double y, int32_t period, double* a, double* b)
{
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 4 || std::fabs(y) > 4) return false;
    double za = 0, zb = 0;
    if (period == 1) {
        // z^2 - z - c = 0: z = (1 - sqrt(1 + 4c)) / 2, the root with the multiplier 2z inside
        // the unit circle where there is one.
        double wa = 0, wb = 0;
        SquareRoot(1 + 4 * x, 4 * y, &wa, &wb);
        za = (1 - wa) / 2;
        zb = -wb / 2;
        if (!(4 * (za * za + zb * zb) < 1)) return false;
        // The closed form is within a few units in the last place, and one step takes the
        // residual below the rounding bound; a second only costs time.
        NewtonStep(-1, -x, -y, &za, &zb);
    } else if (period == 2) {
        // f(f(z)) = z off the fixed points: z^2 + z + 1 - c = 0, the 2-cycle z, -1 - z, with
        // the multiplier 4z(-1 - z) = 4(1 - c).
        if (!(16 * ((1 - x) * (1 - x) + y * y) < 1)) return false;
        double va = 0, vb = 0;
        SquareRoot(4 * x - 3, 4 * y, &va, &vb);
        za = (va - 1) / 2;
        zb = vb / 2;
        NewtonStep(1, 1 - x, -y, &za, &zb);
    } else {
        return false;
    }
    if (!std::isfinite(za) || !std::isfinite(zb)) return false;
    *a = Flushed(za);
    *b = Flushed(zb);
    return true;
}

TrapDisks FindTrapDisks(double x, double y)
{
    // The largest radius first: the larger the disk, the sooner a slow orbit enters it. The
    // margin left for the rounding shrinks towards the largest radius the contraction allows.
    static const double shares[] = {1 - 0x1p-6, 1 - 0x1p-3, 0.5};
    double pa = 0, pb = 0;
    if (CycleCandidate(x, y, 1, &pa, &pb)) {
        // A radius r is at most 1 - 2P: |z + p| reaches 2P + r.
        const double contraction = 1 - 2 * ModulusBound(pa, pb);
        if (contraction > weakestContraction) {
            for (double share : shares) {
                const TrapDisks disks = ProvenChain(x, y, 1, pa, pb, pa, pb, contraction * share);
                if (disks.count) return disks;
            }
        }
    }
    if (CycleCandidate(x, y, 2, &pa, &pb)) {
        const double qa = Flushed(-1 - pa);
        const double qb = Flushed(-pb);
        const double p0 = ModulusBound(pa, pb);
        const double p1 = ModulusBound(qa, qb);
        // Around the cycle the radii grow by 2 P0 + r0 and 2 P1 + r1: to first order the
        // disks' round trip is (1 - contraction) r0 + (2 P1 + 4 P0^2) r0^2.
        const double contraction = 1 - 4 * p0 * p1;
        if (contraction > weakestContraction) {
            const double curvature = 2 * p1 + 4 * p0 * p0;
            for (double share : shares) {
                const TrapDisks disks = ProvenChain(x, y, 2, pa, pb, qa, qb, contraction / curvature * share);
                if (disks.count) return disks;
            }
        }
    }
    return TrapDisks{0, {0, 0}, {0, 0}, {0, 0}, {-1, -1}};
}
