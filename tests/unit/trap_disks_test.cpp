#include "render/trap_disks.h"
#include "tests/unit/kernel_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The trap disks' proof: what it proves must hold for the kernels' own rounded steps, and it
// must refuse what it cannot prove.

namespace {

struct Point {
    double x, y;
};

Point WithMultiplier(int32_t period, double gap, double angle)
{
    const auto c = PointWithMultiplier(period, gap, angle);
    return {c.first, c.second};
}

const double angles[] = {0.05, 0.4, 1.3, 2.2, 3.0};

// One step in a double kernel's order of operations: 2ab as (2a)b (CPP, AVX2) or (ab)2 (SSE2).
void KernelStep(double x, double y, bool abTwice, double* a, double* b)
{
    const double aa = *a * *a;
    const double bb = *b * *b;
    const double nextA = (aa - bb) - x;
    *b = (abTwice ? (*a * *b) * 2.0 : (2.0 * *a) * *b) - y;
    *a = nextA;
}

// The distance of (a, b) from disk i's centre with 64-bit significands: too precise to be
// fooled by the rounding the proof bounds.
long double Distance(const TrapDisks& d, int32_t i, double a, double b)
{
    const long double da = static_cast<long double>(a) - d.centreA[i];
    const long double db = static_cast<long double>(b) - d.centreB[i];
    return std::sqrt(da * da + db * db);
}

// Which disk the state passes the membership test of, or -1.
int32_t DiskOf(const TrapDisks& d, double a, double b)
{
    for (int32_t i = 0; i < d.count; ++i) {
        if (InTrapDisk(d, i, a, b)) return i;
    }
    return -1;
}

// Runs a state that passes disk i's membership test for the rest of steps kernel steps: each
// state must lie in the next disk of the chain and have a squared modulus below 4. Returns the
// steps that failed.
int32_t StepsOutsideTheChain(const Point& c, const TrapDisks& d, int32_t i, double a, double b, int32_t steps, bool abTwice)
{
    int32_t outside = 0;
    EXPECT_LE(Distance(d, i, a, b), static_cast<long double>(d.radius[i]));
    for (int32_t n = 0; n < steps; ++n) {
        KernelStep(c.x, c.y, abTwice, &a, &b);
        i = (i + 1) % d.count;
        if (!(Distance(d, i, a, b) <= d.radius[i]) || !(a * a + b * b < 4.0)) ++outside;
    }
    return outside;
}

TEST(TrapDisks, ProvenForMultipliersDownToTheRoundingFloorAndNotBelow)
{
    for (int32_t period : {1, 2}) {
        for (double angle : angles) {
            for (double gap : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-8}) {
                const Point c = WithMultiplier(period, gap, angle);
                SCOPED_TRACE(::testing::Message() << "period " << period << ", gap " << gap << ", angle " << angle);
                const TrapDisks d = FindTrapDisks(c.x, c.y);
                if (gap >= 1e-6) {
                    ASSERT_EQ(d.count, period);
                    EXPECT_TRUE(TrapChainHolds(c.x, c.y, d));
                    // The disks are nearly as large as the contraction allows: for period 1 the
                    // radius is below 1 - 2|p| = gap, and the search takes more than half of it.
                    if (period == 1) {
                        EXPECT_LT(d.radius[0], gap);
                        EXPECT_GT(d.radius[0], gap / 2 * 0.999);
                    }
                } else {
                    // Too weak a contraction for the rounding of a step: left to run to the limit.
                    EXPECT_EQ(d.count, 0);
                }
            }
        }
    }
}

// Every state that passes a disk's membership test, down to the test's edge, stays in the
// chain for a whole limit of 32768 steps, in both orders of operations of the kernels; so do
// the orbits from z = 0 once they enter.
TEST(TrapDisks, AStateProvenTrappedStaysInItsDisksForTheRestOfTheLimit)
{
    constexpr int32_t limit = 32768;
    int32_t entered = 0;
    for (int32_t period : {1, 2}) {
        for (double angle : angles) {
            for (double gap : {1e-2, 1e-3, 1e-5}) {
                const Point c = WithMultiplier(period, gap, angle);
                const TrapDisks d = FindTrapDisks(c.x, c.y);
                ASSERT_EQ(d.count, period);
                for (int32_t i = 0; i < d.count; ++i) {
                    // |f(z) - f(p)| = |z - p| |z + p| is largest where z - p points the way p does:
                    // states around that direction, and around the disk.
                    const double worst = std::atan2(d.centreB[i], d.centreA[i]);
                    for (int32_t k = 0; k < 24; ++k) {
                        // On the edge of what the membership test lets pass: pulled in until it does.
                        const double phi = k < 16 ? worst + (k - 8) * 1e-4 : 0.7 + k * 0.785398;
                        double rho = d.radius[i];
                        double a = 0, b = 0;
                        for (;;) {
                            a = d.centreA[i] + rho * std::cos(phi);
                            b = d.centreB[i] + rho * std::sin(phi);
                            if (InTrapDisk(d, i, a, b)) break;
                            rho *= 1 - 0x1p-44;
                        }
                        for (bool abTwice : {false, true}) {
                            SCOPED_TRACE(::testing::Message() << "period " << period << ", gap " << gap << ", angle " << angle
                                                              << ", disk " << i << ", phi " << phi << (abTwice ? ", (ab)2" : ", (2a)b"));
                            EXPECT_EQ(StepsOutsideTheChain(c, d, i, a, b, limit, abTwice), 0);
                        }
                    }
                }
                for (bool abTwice : {false, true}) {
                    double a = 0, b = 0;
                    for (int32_t n = 0; n < limit; ++n) {
                        const int32_t i = DiskOf(d, a, b);
                        if (i >= 0) {
                            ++entered;
                            EXPECT_EQ(StepsOutsideTheChain(c, d, i, a, b, limit - n, abTwice), 0) << gap << " " << angle;
                            break;
                        }
                        KernelStep(c.x, c.y, abTwice, &a, &b);
                    }
                }
            }
        }
    }
    // The orbits with the stronger contractions enter their disks within the limit.
    EXPECT_GE(entered, 20);
}

TEST(TrapDisks, CandidatesAreTheAttractingCyclesAndOnlyThose)
{
    for (double angle : angles) {
        const Point one = WithMultiplier(1, 1e-3, angle);
        double a = 0, b = 0;
        ASSERT_TRUE(CycleCandidate(one.x, one.y, 1, &a, &b));
        // p^2 - c = p, to a few units in the last place.
        EXPECT_NEAR((a * a - b * b) - one.x, a, 1e-15);
        EXPECT_NEAR(2 * a * b - one.y, b, 1e-15);
        EXPECT_NEAR(std::hypot(2 * a, 2 * b), 1 - 1e-3, 1e-12);
        EXPECT_FALSE(CycleCandidate(one.x, one.y, 2, &a, &b));

        const Point two = WithMultiplier(2, 1e-3, angle);
        ASSERT_TRUE(CycleCandidate(two.x, two.y, 2, &a, &b));
        double fa = a, fb = b;
        KernelStep(two.x, two.y, false, &fa, &fb);
        EXPECT_NEAR(fa, -1 - a, 1e-15);
        EXPECT_NEAR(fb, -b, 1e-15);
        KernelStep(two.x, two.y, false, &fa, &fb);
        EXPECT_NEAR(fa, a, 1e-14);
        EXPECT_NEAR(fb, b, 1e-14);
        EXPECT_FALSE(CycleCandidate(two.x, two.y, 1, &a, &b));
    }
    // Outside the cardioid and the disk (the plane is mirrored: c = -0.3 is c = 0.3 of the
    // usual picture, past the cusp), and points that are not numbers.
    double a = 0, b = 0;
    EXPECT_FALSE(CycleCandidate(-0.3, 0, 1, &a, &b));
    EXPECT_FALSE(CycleCandidate(1.3, 0, 2, &a, &b));
    EXPECT_FALSE(CycleCandidate(NAN, 0, 1, &a, &b));
    EXPECT_FALSE(CycleCandidate(0, INFINITY, 2, &a, &b));
    EXPECT_EQ(FindTrapDisks(-0.3, 0).count, 0);
    EXPECT_EQ(FindTrapDisks(0.1, 0.7).count, 0);  // inside a period-3 bulb
}

TEST(TrapDisks, RefusesEveryChainItCannotProve)
{
    const Point c1 = WithMultiplier(1, 1e-3, 1.3);
    const Point c2 = WithMultiplier(2, 1e-3, 1.3);
    const TrapDisks one = FindTrapDisks(c1.x, c1.y);
    const TrapDisks two = FindTrapDisks(c2.x, c2.y);
    ASSERT_EQ(one.count, 1);
    ASSERT_EQ(two.count, 2);
    ASSERT_TRUE(TrapChainHolds(c1.x, c1.y, one));
    ASSERT_TRUE(TrapChainHolds(c2.x, c2.y, two));
    struct Case {
        const char* name;
        bool period2;
        void (*change)(TrapDisks*, Point*);
    };
    const Case cases[] = {
        {"radius past the contraction", false, [](TrapDisks* d, Point*) {
             d->radius[0] = 1e-3 * 1.01;
             d->inner[0] = d->radius[0] * d->radius[0] * 0.5;
         }},
        {"centre off by the radius", false, [](TrapDisks* d, Point*) { d->centreA[0] += d->radius[0]; }},
        {"centre off by the margin", false, [](TrapDisks* d, Point*) { d->centreB[0] += d->radius[0] * 0.05; }},
        {"another point", false, [](TrapDisks*, Point* c) { c->x += 1e-5; }},
        {"inner beyond the radius", false, [](TrapDisks* d, Point*) { d->inner[0] = d->radius[0] * d->radius[0]; }},
        {"a radius below 2^-400", false, [](TrapDisks* d, Point*) {
             d->radius[0] = 0x1p-401;
             d->inner[0] = 0;
         }},
        {"a second disk that is not there", false, [](TrapDisks* d, Point*) { d->inner[1] = 0; }},
        {"no disks", false, [](TrapDisks* d, Point*) { d->count = 0; }},
        {"three disks", false, [](TrapDisks* d, Point*) { d->count = 3; }},
        {"a centre not a number", false, [](TrapDisks* d, Point*) { d->centreA[0] = NAN; }},
        {"a radius not a number", false, [](TrapDisks* d, Point*) { d->radius[0] = NAN; }},
        {"a point not a number", false, [](TrapDisks*, Point* c) { c->y = NAN; }},
        {"a tiny centre part", false, [](TrapDisks* d, Point*) { d->centreB[0] = 1e-160; }},
        {"beyond 1.9", false, [](TrapDisks* d, Point*) {
             d->radius[0] = 1.8;
             d->inner[0] = 1;
         }},
        {"the 2-cycle's second disk too small", true, [](TrapDisks* d, Point*) {
             d->radius[1] *= 0.99;
             d->inner[1] = d->radius[1] * d->radius[1] * 0.5;
         }},
        {"the 2-cycle's first disk too large", true, [](TrapDisks* d, Point*) { d->radius[0] *= 1.2; }},
        {"the 2-cycle as one disk", true, [](TrapDisks* d, Point*) { d->count = 1; d->inner[1] = -1; }},
        {"the 2-cycle's second centre off", true, [](TrapDisks* d, Point*) { d->centreA[1] += d->radius[1]; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TrapDisks d = k.period2 ? two : one;
        Point c = k.period2 ? c2 : c1;
        k.change(&d, &c);
        EXPECT_FALSE(TrapChainHolds(c.x, c.y, d));
    }
}

}  // namespace
