#include "render/trap_region.h"
#include "render/trap_bounds.h"
#include "render/trap_disks.h"

#include <cmath>

// Notation. f(z) = z^2 - c for the point c = x + iy, F the computed step, u = 2^-53, e(R) the
// bound of |F(z) - f(z)| for |z| <= R (trap_disks.cpp). The centre p is a double near the
// attracting fixed point, lambda = 2p (exact: doubling), P >= |p|, Lambda = 2P >= |lambda|.
// With w = z - p,
//   f(p + w) - p = g(w) + d,   g(w) = lambda w + w^2,   d = f(p) - p,
// and |d| <= D = |F(p) - p| + e(P), bounded as the disks bound it. For h(w) = sum a_k w^k,
// k = 1..N, a_1 = 1, put A_k = |Re a_k| + |Im a_k| >= |a_k| and
//   E(w) = h(g(w)) - lambda h(w) = sum_n E_n w^n,  E_n = sum_k a_k C(k, n - k) lambda^(2k - n)
//   - lambda a_n  (n = 2..2N, ceil(n/2) <= k <= min(n, N); a_n = 0 past N),
// an explicit polynomial: h is any polynomial, the proof does not need it to be the
// linearising one, only the search does to find large regions.
//
// The region U = {|w| <= W, |h(w)| <= R}. Conditions, with K2 = sum_(k>=2) k A_k W^(k-1),
// S(r) = sum_(k>=2) A_k r^k, eta = D + e(P + rho), Ebar_n >= |E_n|:
//   (1) K2 < 1: h' = 1 + ... has |h' - 1| < 1 on |w| <= W, so h is one-to-one there, and
//       phi(r) = r - S(r) <= |h(w)| for |w| = r is increasing on [0, W];
//   (2) rho <= W and R + S(rho) <= rho, i.e. phi(rho) >= R: a state of U has phi(|w|) <= R,
//       so |w| <= rho, and |z| <= P + rho, which is at most 1.9;
//   (3) Lambda rho + rho^2 + eta <= W;
//   (4) Lambda R + sum_n Ebar_n rho^n + eta (1 + K2) <= R.
// Then a computed step takes a state of U into U: F(z) - p = g(w) + eta' with
// |eta'| <= |d| + e(|z|) <= eta, so by (2) and (3) g(w) and g(w) + eta' lie in |v| <= W, and
//   |h(F(z) - p)| <= |h(g(w))| + |eta'| max_(|v|<=W) |h'(v)|
//                 <= |lambda| |h(w)| + |E(w)| + eta (1 + K2) <= R  by (4).
// By induction every later state lies in U with |z| <= 1.9: its computed squared modulus stays
// below 4 (as for the disks), and the point's count is the limit.
//
// E's coefficients, bounded. Each E_n is computed in doubles from the a_k and the powers
// lambda^j (each the previous times lambda): a tree of sums and products in which no input
// passes more than 2N + 12 <= 64 operations (the power 2j <= 2N, times a_k 2, times the
// binomial 1, the sum of at most N/2 + 1 terms, and lambda a_n's 3). Standard forward
// analysis: such a computed value differs from the exact one by at most gamma_64 = 64u / (1 -
// 64u) < 2^-46 times the same tree evaluated on the magnitudes of its inputs. In the norm
// |Re| + |Im| the magnitudes' tree of a complex product is at most the product of its factors'
// (|ar||br| + |ai||bi| + |ar||bi| + |ai||br| exactly), so it is at most
//   M_n = sum_k A_k C(k, n - k) L^(2k - n) + A_n (L^n + L),   L = |Re lambda| + |Im lambda|,
// and |E_n| <= |Re En'| + |Im En'| + 2^-46 M_n for the computed En'.
//
// Evaluation of the conditions: as for the disks, each side a sum or product of nonnegative
// doubles computed as C, widened: C (1 + 2^-40) is an upper bound but for the tiny parts. Here
// factors reach 2^64 (coefficients beyond are refused) and 2^14 (binomials), so those of at
// most 64 operations stay below 2^-900, and Bound adds that. Every sum is widened before it
// joins a longer one, so no widened expression has more than 64 operations.
//
// Membership: for the computed w' = (fl(a - pa), fl(b - pb)), |w' - w| <= u |w| (a difference
// of doubles that is tiny is exact). The first test, fl(|w'|^2) <= InnerBound(W), gives
// |w'| <= W (1 - 2^-42) as for a disk, so |w| <= |w'| / (1 - u) <= W. Horner's rule has no
// input passing more than 3N - 1 <= 64 operations, so the computed u' differs from h(w') by
// at most 2^-46 sum_k A_k (1.5 W)^k (|Re w'| + |Im w'| <= 1.5 |w'|), plus tiny parts below
// 2^-900; and |h(w) - h(w')| <= (1 + K2) u W < 2 u W on the segment, inside |v| <= W. With
// slack the widened sum of the three, the second test, fl(|u'|^2) <= InnerBound(Rt) for
// Rt = fl(R - slack)(1 - 2^-40) < R - slack, gives |u'| <= Rt (1 - 2^-42) and so |h(w)| <= R.
// Both radii are at least 2^-400, so that the tiny parts of the squares do not matter.

namespace {

using namespace trapbounds;

constexpr int32_t degree = trapRegionDegree;
constexpr int32_t remainderDegree = 2 * degree;
constexpr double forwardError = 0x1p-46;
constexpr double tinyParts = 0x1p-900;
constexpr double largestCoefficient = 0x1p64;
constexpr double smallestRadius = 0x1p-400;

static_assert(2 * degree + 12 <= 64 && 3 * degree - 1 <= 64, "every bounded evaluation has at most 64 operations");

// An upper bound of the true value of a sum or product of at most 64 nonnegative doubles
// computed as c, tiny parts included.
inline double Bound(double c)
{
    return Widened(c) + tinyParts;
}

// C(k, j) for k <= degree: exact in doubles.
struct Binomials {
    double c[degree + 1][degree + 1];
    constexpr Binomials() : c()
    {
        for (int k = 0; k <= degree; ++k) {
            c[k][0] = 1;
            for (int j = 1; j <= k; ++j) c[k][j] = c[k - 1][j - 1] + (j < k ? c[k - 1][j] : 0);
        }
    }
};
constexpr Binomials binomials;

struct Complex {
    double a, b;
};

inline Complex Mul(Complex p, Complex q)
{
    return Complex{p.a * q.a - p.b * q.b, p.a * q.b + p.b * q.a};
}

inline double Norm1(Complex p)
{
    return std::fabs(p.a) + std::fabs(p.b);
}

// What the proof needs of a polynomial h and lambda, apart from the radii: the coefficients'
// magnitudes A_k and the bounds Ebar_n (index n; 0 and 1 unused).
struct RegionShape {
    double magnitude[degree + 1];
    double remainder[remainderDegree + 1];
};

// eta = D + e(P + rho) >= |F(p) - p| + e(P) + e(P + rho), bounded.
double OffsetBound(double x, double y, double pa, double pb, double bound, double reach)
{
    return Bound(StepMiss(x, y, pa, pb, pa, pb) + 2 * StepError(bound + reach, x, y));
}

// Sum of m[k] r^k over k = from..to, computed (Horner) and bounded.
double PowerSum(const double* m, int32_t from, int32_t to, double r)
{
    double s = 0;
    for (int32_t k = to; k >= from; --k) s = s * r + m[k];
    for (int32_t k = 0; k < from; ++k) s *= r;
    return Bound(s);
}

// K2 = sum_(k>=2) k A_k W^(k-1), bounded.
double SpreadBound(const RegionShape& shape, double outer)
{
    double s = 0;
    for (int32_t k = degree; k >= 2; --k) s = s * outer + k * shape.magnitude[k];
    return Bound(s * outer);
}

// The bounds Ebar_n of the polynomial with coefficients a (index k = 1..degree) for lambda.
// With fit, a_2..a_degree are made first, each from the sum the bound takes anyway: the
// linearising series, h(g(w)) = lambda h(w) coefficient by coefficient,
//   a_n (lambda - lambda^n) = sum_(ceil(n/2) <= k < n) a_k C(k, n - k) lambda^(2k - n).
// False where a coefficient is not a number or too large.
bool ShapeOf(Complex* a, Complex lambda, bool fit, RegionShape* shape)
{
    shape->magnitude[0] = 0;
    for (int32_t k = 1; k <= degree; ++k) {
        shape->magnitude[k] = Norm1(a[k]);
        if (!(shape->magnitude[k] <= largestCoefficient)) return false;
    }
    Complex power[degree + 1];
    double powerNorm[degree + 1];
    const double l = Norm1(lambda);
    power[0] = Complex{1, 0};
    powerNorm[0] = 1;
    for (int32_t j = 1; j <= degree; ++j) {
        power[j] = Mul(power[j - 1], lambda);
        powerNorm[j] = powerNorm[j - 1] * l;
    }
    shape->remainder[0] = shape->remainder[1] = 0;
    for (int32_t n = 2; n <= remainderDegree; ++n) {
        Complex sum{0, 0};
        double tree = 0;
        const int32_t last = n - 1 < degree ? n - 1 : degree;
        for (int32_t k = (n + 1) / 2; k <= last; ++k) {
            const double binomial = binomials.c[k][n - k];
            const Complex term = Mul(a[k], power[2 * k - n]);
            sum.a += binomial * term.a;
            sum.b += binomial * term.b;
            tree += binomial * (shape->magnitude[k] * powerNorm[2 * k - n]);
        }
        if (n <= degree) {
            if (fit) {
                const Complex d{lambda.a - power[n].a, lambda.b - power[n].b};
                const double d2 = d.a * d.a + d.b * d.b;
                if (!(d2 > 0)) return false;
                a[n] = Complex{(sum.a * d.a + sum.b * d.b) / d2, (sum.b * d.a - sum.a * d.b) / d2};
                shape->magnitude[n] = Norm1(a[n]);
                if (!(shape->magnitude[n] <= largestCoefficient)) return false;
            }
            // a_n lambda^n - lambda a_n
            const Complex up = Mul(a[n], power[n]);
            const Complex across = Mul(lambda, a[n]);
            sum.a += up.a - across.a;
            sum.b += up.b - across.b;
            tree += shape->magnitude[n] * (powerNorm[n] + l);
        }
        shape->remainder[n] = Bound(Norm1(sum) + forwardError * Bound(tree));
        if (!std::isfinite(shape->remainder[n])) return false;
    }
    return true;
}

// The slack of the membership test (see above), bounded.
double MembershipSlack(const RegionShape& shape, double outer)
{
    const double horner = PowerSum(shape.magnitude, 1, degree, 1.5 * outer);
    return Bound(forwardError * horner + 2 * unitRoundoff * outer);
}

// What innerLevel may be at most for the level R.
double InnerLevel(const RegionShape& shape, double outer, double level)
{
    const double inner = (level - MembershipSlack(shape, outer)) * (1 - 0x1p-40);
    return inner >= smallestRadius ? InnerBound(inner) : -1;
}

// Conditions (1), (2) and |z| <= 1.9, which hold for every point: the parts of the proof in
// *proven.
RegionVerdict PointFreeConditions(const TrapRegion& r, const RegionShape& shape, RegionTerms terms, ProvenRegion* proven)
{
    proven->region = r;
    proven->bound = ModulusBound(r.centreA, r.centreB);
    if (!(Widened(proven->bound + r.reach) <= largestModulus)) return regionMalformed;
    proven->spread = SpreadBound(shape, r.outer);
    if (!(proven->spread < 1)) return regionNotOneToOne;
    if (!(r.reach <= r.outer)) return regionNotInside;
    if (!(Bound(r.level + PowerSum(shape.magnitude, 2, degree, r.reach)) <= r.reach)) return regionNotInside;
    proven->remainder = terms.remainder ? PowerSum(shape.remainder, 2, remainderDegree, r.reach) : 0;
    return regionHolds;
}

// Conditions (3) and (4) for the point (x, y).
RegionVerdict PointConditions(double x, double y, const ProvenRegion& proven, RegionTerms terms)
{
    const TrapRegion& r = proven.region;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 4 || std::fabs(y) > 4) return regionMalformed;
    const double eta = terms.offset ? OffsetBound(x, y, r.centreA, r.centreB, proven.bound, r.reach) : 0;
    const double lambdaBound = 2 * proven.bound;
    if (!(Bound(r.reach * (lambdaBound + r.reach) + eta) <= r.outer)) return regionNotInside;
    if (!(Bound((lambdaBound * r.level + proven.remainder) + eta * (1 + proven.spread)) <= r.level)) return regionNotInvariant;
    return regionHolds;
}

RegionVerdict Conditions(double x, double y, const TrapRegion& r, const RegionShape& shape, RegionTerms terms, ProvenRegion* proven)
{
    const RegionVerdict verdict = PointFreeConditions(r, shape, terms, proven);
    return verdict == regionHolds ? PointConditions(x, y, *proven, terms) : verdict;
}

// The polynomial of the region as complex coefficients, index k = 1..degree.
void CoefficientsOf(const TrapRegion& r, Complex* a)
{
    a[0] = Complex{0, 0};
    for (int32_t k = 1; k <= degree; ++k) a[k] = Complex{r.coeffA[k - 1], r.coeffB[k - 1]};
}

TrapRegion NoRegion()
{
    TrapRegion r{};
    r.coeffA[0] = 1;
    r.innerOuter = -1;
    r.innerLevel = -1;
    return r;
}

inline bool Usable(double radius)
{
    return radius >= smallestRadius && radius <= largestModulus;
}

}  // namespace

RegionVerdict CheckTrapRegion(double x, double y, const TrapRegion& r, RegionTerms terms)
{
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 4 || std::fabs(y) > 4) return regionMalformed;
    if (!UsablePart(r.centreA) || !UsablePart(r.centreB)) return regionMalformed;
    if (!(r.coeffA[0] == 1 && r.coeffB[0] == 0)) return regionMalformed;
    if (!Usable(r.reach) || !Usable(r.outer) || !Usable(r.level)) return regionMalformed;
    Complex a[degree + 1];
    CoefficientsOf(r, a);
    RegionShape shape;
    if (!ShapeOf(a, Complex{2 * r.centreA, 2 * r.centreB}, false, &shape)) return regionMalformed;
    if (!(r.innerOuter <= InnerBound(r.outer))) return regionMalformed;
    if (!(r.innerLevel <= InnerLevel(shape, r.outer, r.level))) return regionMalformed;
    ProvenRegion proven;
    return Conditions(x, y, r, shape, terms, &proven);
}

bool TrapRegionRemainder(const TrapRegion& r, double* bounds)
{
    Complex a[degree + 1];
    CoefficientsOf(r, a);
    RegionShape shape;
    if (!ShapeOf(a, Complex{2 * r.centreA, 2 * r.centreB}, false, &shape)) return false;
    for (int32_t n = 0; n <= remainderDegree; ++n) bounds[n] = shape.remainder[n];
    return true;
}

bool TrapRegionCovers(double x, double y, const ProvenRegion& proven)
{
    return proven.region.innerLevel >= 0 && PointConditions(x, y, proven, allRegionTerms) == regionHolds;
}

bool FindTrapRegion(double x, double y, ProvenRegion* found)
{
    double pa = 0, pb = 0;
    if (!CycleCandidate(x, y, 1, &pa, &pb)) return false;
    const double bound = ModulusBound(pa, pb);
    const double gap = 1 - 2 * bound;
    if (!(gap > weakestContraction && gap < trapRegionGap)) return false;
    const Complex lambda{2 * pa, 2 * pb};
    Complex a[degree + 1] = {};
    a[1] = Complex{1, 0};
    RegionShape shape;
    if (!ShapeOf(a, lambda, true, &shape)) return false;
    TrapRegion candidate = NoRegion();
    candidate.centreA = pa;
    candidate.centreB = pb;
    for (int32_t k = 1; k <= degree; ++k) {
        candidate.coeffA[k - 1] = a[k].a;
        candidate.coeffB[k - 1] = a[k].b;
    }
    // The largest outer radius where h' stays well away from 0, then reach and level inside
    // it: the invariance has margin to spare there but for the weakest contractions, for
    // which the radii shrink until it holds.
    // K2 is at least 2 A_2 W: from where that is 1/2 down.
    double outer = shape.magnitude[2] > 0.25 ? 0.25 / shape.magnitude[2] : 1;
    for (int32_t i = 0; i < 64 && SpreadBound(shape, outer) > 0.5; ++i) outer *= 0.85;
    double reach = outer / (2 * bound + outer);
    for (int32_t attempt = 0; attempt < 8; ++attempt, reach *= 0.7) {
        if (!Usable(reach)) return false;
        const double eta = OffsetBound(x, y, pa, pb, bound, reach);
        candidate.reach = reach;
        // The outer radius as large as h allows rather than as small as (3) does: the room
        // left lets the region cover nearby points (TrapRegionCovers).
        candidate.outer = outer;
        if (!(Bound(reach * (2 * bound + reach) + eta) <= outer)) continue;
        candidate.level = (reach - PowerSum(shape.magnitude, 2, degree, reach)) * (1 - 0x1p-38);
        if (!Usable(candidate.outer) || !Usable(candidate.level)) continue;
        const double innerLevel = InnerLevel(shape, candidate.outer, candidate.level);
        if (innerLevel < 0) continue;
        candidate.innerOuter = InnerBound(candidate.outer);
        candidate.innerLevel = innerLevel;
        ProvenRegion proven;
        if (Conditions(x, y, candidate, shape, allRegionTerms, &proven) == regionHolds) {
            *found = proven;
            return true;
        }
    }
    return false;
}
