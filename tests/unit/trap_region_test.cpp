#include "render/trap_disks.h"
#include "render/trap_region.h"
#include "tests/unit/kernel_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// The trap regions' proof: what it proves must hold for the kernels' own rounded steps, each of
// its terms and conditions must be needed, and it must refuse what it cannot prove.

namespace {

typedef std::complex<long double> Wide;

struct Point {
    double x, y;
};

Point Cardioid(double gap, double angle)
{
    const auto c = PointWithMultiplier(1, gap, angle);
    return {c.first, c.second};
}

const double gaps[] = {9.9e-3, 1e-3, 1e-4, 1e-5};
const double angles[] = {0.4, 1.3, 2.2, 3.0};

// One step in a double kernel's order of operations: 2ab as (2a)b (CPP, AVX2) or (ab)2 (SSE2).
void KernelStep(double x, double y, bool abTwice, double* a, double* b)
{
    const double aa = *a * *a;
    const double bb = *b * *b;
    const double nextA = (aa - bb) - x;
    *b = (abTwice ? (*a * *b) * 2.0 : (2.0 * *a) * *b) - y;
    *a = nextA;
}

// w = z - p and h(w) with 64-bit significands: too precise to be fooled by the rounding the
// proof bounds.
Wide OffsetOf(const TrapRegion& r, double a, double b)
{
    return Wide(static_cast<long double>(a) - r.centreA, static_cast<long double>(b) - r.centreB);
}

Wide H(const TrapRegion& r, Wide w)
{
    Wide s(r.coeffA[trapRegionDegree - 1], r.coeffB[trapRegionDegree - 1]);
    for (int32_t k = trapRegionDegree - 2; k >= 0; --k) s = s * w + Wide(r.coeffA[k], r.coeffB[k]);
    return s * w;
}

bool InRegion(const TrapRegion& r, double a, double b)
{
    const Wide w = OffsetOf(r, a, b);
    return std::abs(w) <= r.outer && std::abs(H(r, w)) <= r.level;
}

// A region of h(w) = w: a disk of radius level around (pa, pb), with membership bounds that
// the proof accepts.
TrapRegion Disk(double pa, double pb, double level, double outer)
{
    TrapRegion r{};
    r.centreA = pa;
    r.centreB = pb;
    r.coeffA[0] = 1;
    r.reach = level * (1 + 0x1p-30);
    r.outer = outer;
    r.level = level;
    r.innerOuter = level * level / 4;
    r.innerLevel = level * level / 4;
    return r;
}

TEST(TrapRegions, ProvenNearTheCardioidsEdgeFarLargerThanTheDisks)
{
    for (double gap : gaps) {
        for (double angle : angles) {
            const Point c = Cardioid(gap, angle);
            SCOPED_TRACE(::testing::Message() << "gap " << gap << ", angle " << angle);
            EXPECT_TRUE(NearCardioidEdge(c.x, c.y));
            EXPECT_NEAR(CardioidGap(c.x, c.y), gap, gap * 0.02);
            ProvenRegion found{};
            ASSERT_TRUE(FindTrapRegion(c.x, c.y, &found));
            EXPECT_EQ(CheckTrapRegion(c.x, c.y, found.region), regionHolds);
            EXPECT_TRUE(TrapRegionCovers(c.x, c.y, found));
            const TrapDisks disk = FindTrapDisks(c.x, c.y);
            ASSERT_EQ(disk.count, 1);
            EXPECT_GT(found.region.level, (gap > 1e-3 ? 4 : 20) * disk.radius[0]);
            EXPECT_GT(found.region.level, 0.02);
        }
    }
    // Where the disk comes soon enough, and outside the cardioid: none.
    for (const Point c : {Cardioid(0.05, 1.3), Point{0.9, 0.1}, Point{-0.3, 0.6}}) {
        ProvenRegion found{};
        EXPECT_FALSE(FindTrapRegion(c.x, c.y, &found));
        EXPECT_FALSE(NearCardioidEdge(c.x, c.y));
        EXPECT_FALSE(CardioidGap(c.x, c.y) > 0 && CardioidGap(c.x, c.y) < regionLookGap);
    }
}

// E = h(g(w)) - lambda h(w), g(w) = lambda w + w^2, coefficient by coefficient with 64-bit
// significands, from its definition: h(g(w)) expanded by powers of g.
std::vector<Wide> RemainderOf(const TrapRegion& r)
{
    const Wide lambda(2.0L * r.centreA, 2.0L * r.centreB);
    const int32_t top = 2 * trapRegionDegree;
    std::vector<Wide> e(top + 1, Wide(0)), g(top + 1, Wide(0)), power(top + 1, Wide(0));
    g[1] = lambda;
    g[2] = 1;
    power[0] = 1;
    for (int32_t k = 1; k <= trapRegionDegree; ++k) {
        std::vector<Wide> next(top + 1, Wide(0));
        for (int32_t i = 0; i <= top; ++i) {
            for (int32_t j = 1; j <= 2 && i + j <= top; ++j) next[i + j] += power[i] * g[j];
        }
        power = next;
        const Wide ak(r.coeffA[k - 1], r.coeffB[k - 1]);
        for (int32_t n = 0; n <= top; ++n) e[n] += ak * power[n];
        e[k] -= lambda * ak;
    }
    return e;
}

// The proof's bounds of E's coefficients hold them, and closely: for the fitted polynomial,
// whose low coefficients nearly cancel, and for one that has nothing to do with the map.
TEST(TrapRegions, TheRemainderBoundsHoldTheRemaindersCoefficients)
{
    const Point c = Cardioid(1e-3, 2.2);
    ProvenRegion found{};
    ASSERT_TRUE(FindTrapRegion(c.x, c.y, &found));
    TrapRegion arbitrary = found.region;
    for (int32_t k = 1; k < trapRegionDegree; ++k) {
        arbitrary.coeffA[k] = std::cos(3.0 * k) * (k + 1);
        arbitrary.coeffB[k] = std::sin(5.0 * k) / k;
    }
    for (const TrapRegion* r : {&found.region, &arbitrary}) {
        double bounds[2 * trapRegionDegree + 1];
        ASSERT_TRUE(TrapRegionRemainder(*r, bounds));
        const std::vector<Wide> e = RemainderOf(*r);
        long double scale = 0;
        for (int32_t k = 0; k < trapRegionDegree; ++k) scale += std::fabs(r->coeffA[k]) + std::fabs(r->coeffB[k]);
        for (int32_t n = 2; n <= 2 * trapRegionDegree; ++n) {
            SCOPED_TRACE(::testing::Message() << (r == &arbitrary ? "arbitrary" : "fitted") << ", n " << n);
            EXPECT_LE(std::abs(e[n]), bounds[n]);
            EXPECT_LE(bounds[n], std::fabs(e[n].real()) + std::fabs(e[n].imag()) + 1e-11L * scale * 1e4L);
        }
    }
}

// Each term of the invariance inequality is needed: a region that holds only without it is
// refused, and a state the membership test lets into it is taken out by the computed steps.
TEST(TrapRegions, RefusedWithoutTheRemainderOrTheOffsetTermAndLeftByTheComputedOrbit)
{
    const Point c = Cardioid(1e-3, 0.05);
    double pa = 0, pb = 0;
    ASSERT_TRUE(CycleCandidate(c.x, c.y, 1, &pa, &pb));
    // A point whose computed orbit from its computed fixed point wanders 2e-15 from it, for the
    // rounding of the steps alone.
    const Point weak = Cardioid(1e-5, 3.0);
    double qa = 0, qb = 0;
    ASSERT_TRUE(CycleCandidate(weak.x, weak.y, 1, &qa, &qb));
    struct Case {
        const char* name;
        Point c;
        TrapRegion region;
        RegionTerms without;
        double startA, startB;  // a state the membership test lets in
    };
    // The remainder: a disk of radius 0.2 is "invariant" for the linear part lambda w alone,
    // but w^2 pushes a state along lambda out of it.
    const double along = 0.099 / std::hypot(pa, pb);
    // The offset, d = f(p) - p: a tiny disk 1e-13 from the fixed point holds for
    // g(w) = lambda w + w^2 without d, and its centre is taken out of it in one step.
    const double off = pa + 1e-13;
    const Case cases[] = {
        {"remainder", c, Disk(pa, pb, 0.2, 0.25), RegionTerms{true, false}, pa + along * pa, pb + along * pb},
        {"offset", c, Disk(off, pb, 1e-14, 2e-14), RegionTerms{false, true}, off, pb},
        // The rounding: around the computed fixed point itself, a disk of 1e-15 holds but for
        // the rounding of the steps, which takes the orbit from its centre out of it.
        {"rounding", weak, Disk(qa, qb, 1e-15, 2e-15), RegionTerms{false, true}, qa, qb},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(CheckTrapRegion(k.c.x, k.c.y, k.region, k.without), regionHolds);
        EXPECT_EQ(CheckTrapRegion(k.c.x, k.c.y, k.region), regionNotInvariant);
        ASSERT_TRUE(InTrapRegion(k.region, k.startA, k.startB));
        double a = k.startA, b = k.startB;
        int32_t left = -1;
        for (int32_t n = 0; n < 200000 && left < 0; ++n) {
            KernelStep(k.c.x, k.c.y, false, &a, &b);
            if (!InRegion(k.region, a, b)) left = n;
        }
        EXPECT_GE(left, 0);
    }
}

// The region must be one piece inside |w| <= W, where h is one-to-one, and the image of a state
// must stay there: each of these broken regions is refused for its own reason.
TEST(TrapRegions, RefusesRegionsThatAreNotOneToOneOrReachPastTheirOuterRadius)
{
    const Point c = Cardioid(1e-3, 1.3);
    ProvenRegion found{};
    ASSERT_TRUE(FindTrapRegion(c.x, c.y, &found));
    const TrapRegion good = found.region;
    struct Case {
        const char* name;
        void (*breakIt)(TrapRegion*);
        RegionVerdict verdict;
    };
    const Case cases[] = {
        {"h' vanishes inside W", [](TrapRegion* r) { r->coeffA[1] = 1 / r->outer; r->innerLevel = -1; }, regionNotOneToOne},
        {"W below the reach", [](TrapRegion* r) { r->outer = r->reach * 0.99; r->innerOuter = -1; }, regionNotInside},
        {"the image past W", [](TrapRegion* r) { r->outer = r->reach * 1.01; r->innerOuter = -1; }, regionNotInside},
        {"a level the reach does not hold", [](TrapRegion* r) { r->level = r->reach; r->innerLevel = -1; }, regionNotInside},
        {"a membership bound too loose", [](TrapRegion* r) { r->innerLevel = r->level * r->level; }, regionMalformed},
        {"a state outside W let in", [](TrapRegion* r) { r->innerOuter = r->outer * r->outer * 1.01; }, regionMalformed},
        {"a leading coefficient not 1", [](TrapRegion* r) { r->coeffA[0] = 1.001; }, regionMalformed},
        {"not a number", [](TrapRegion* r) { r->coeffB[5] = NAN; }, regionMalformed},
        {"a centre moved off the fixed point", [](TrapRegion* r) { r->centreA += 1e-3; }, regionNotInvariant},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TrapRegion broken = good;
        k.breakIt(&broken);
        EXPECT_EQ(CheckTrapRegion(c.x, c.y, broken), k.verdict);
    }
}

// The audit: states the membership test lets in, on its edge in every direction and inside,
// run for a whole limit of computed steps in both orders of operations, for the point the
// region was found for and for neighbours it covers; none leaves the region or reaches a
// squared modulus of 4.
TEST(TrapRegions, AStateDeclaredInTheRegionNeverLeavesIt)
{
    constexpr int32_t steps = 32768;
    int32_t audited = 0, covered = 0;
    for (double gap : gaps) {
        for (double angle : angles) {
            const Point home = Cardioid(gap, angle);
            ProvenRegion found{};
            ASSERT_TRUE(FindTrapRegion(home.x, home.y, &found));
            const TrapRegion& r = found.region;
            for (double dx : {0.0, 2e-5, 1e-4}) {
                const Point c{home.x + dx, home.y - dx / 2};
                if (dx != 0) {
                    if (!TrapRegionCovers(c.x, c.y, found)) continue;
                    ++covered;
                }
                for (int32_t k = 0; k < 12; ++k) {
                    const double phi = 0.1 + k * 0.5236;
                    // Out along the direction until the test refuses, then the last state it let in.
                    double t = 0, step = r.outer / 8;
                    for (int32_t i = 0; i < 80; ++i) {
                        const double next = t + step;
                        if (InTrapRegion(r, r.centreA + next * std::cos(phi), r.centreB + next * std::sin(phi))) {
                            t = next;
                        } else {
                            step /= 2;
                        }
                    }
                    for (double share : {1.0, 0.5}) {
                        for (bool abTwice : {false, true}) {
                            double a = r.centreA + share * t * std::cos(phi), b = r.centreB + share * t * std::sin(phi);
                            SCOPED_TRACE(::testing::Message() << "gap " << gap << ", angle " << angle << ", dx " << dx << ", phi " << phi);
                            ASSERT_TRUE(InTrapRegion(r, a, b));
                            ASSERT_TRUE(InRegion(r, a, b));
                            int32_t outside = 0;
                            for (int32_t n = 0; n < steps; ++n) {
                                if (!(a * a + b * b < 4.0)) ++outside;
                                KernelStep(c.x, c.y, abTwice, &a, &b);
                                if (!InRegion(r, a, b)) ++outside;
                            }
                            EXPECT_EQ(outside, 0);
                            ++audited;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(covered, 8);
    EXPECT_GE(audited, 16 * 48);
}

}  // namespace
