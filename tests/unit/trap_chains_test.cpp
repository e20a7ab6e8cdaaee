#include "render/trap_chains.h"
#include "render/trap_disks.h"
#include "tests/unit/kernel_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

// Trap chains of the longer cycles: what the search proposes and the proof accepts must hold
// for the kernels' own rounded steps, and the proof must refuse every chain it cannot prove.

namespace {

struct BulbPoint {
    const char* name;
    double x, y;
    int32_t period;
};

// Points inside bulbs of periods 3, 7, 23 and 25 (the plane is mirrored: the set's c is shown
// at -c), near their centres and near their edges, where the cycle attracts weakly.
const BulbPoint bulbPoints[] = {
    {"period-3 bulb's centre", 0.122561, 0.744862, 3},
    {"period-3 bulb's edge", 0.2185, 0.744862, 3},
    {"period-7 bulb's centre", -0.3761, -0.1452, 7},
    {"period-7 bulb's edge", -0.3849, -0.14318, 7},
    {"T1's period-23 bulb", 0.7380875, 0.1357375, 23},
    {"T1's period-25 bulb", 0.7431440723447524, 0.1392855598587714, 25},
};

// One step in a double kernel's order of operations: 2ab as (2a)b (CPP, AVX2) or (ab)2 (SSE2).
void KernelStep(double x, double y, bool abTwice, double* a, double* b)
{
    const double aa = *a * *a;
    const double bb = *b * *b;
    const double nextA = (aa - bb) - x;
    *b = (abTwice ? (*a * *b) * 2.0 : (2.0 * *a) * *b) - y;
    *a = nextA;
}

// The orbit's state after steps kernel steps from z = 0.
void StateAfter(const BulbPoint& c, int32_t steps, double* a, double* b)
{
    *a = *b = 0;
    for (int32_t n = 0; n < steps; ++n) KernelStep(c.x, c.y, false, a, b);
}

// The distance of (a, b) from disk i's centre with 64-bit significands.
long double Distance(const TrapChain& chain, int32_t i, double a, double b)
{
    const long double da = static_cast<long double>(a) - chain.centreA[i];
    const long double db = static_cast<long double>(b) - chain.centreB[i];
    return std::sqrt(da * da + db * db);
}

TrapChain ChainOf(const BulbPoint& c)
{
    double a = 0, b = 0;
    StateAfter(c, 2048, &a, &b);
    return FindTrapChain(c.x, c.y, a, b);
}

// Each bulb's chain is found from its orbit's state, as long as its period, and holds; every
// state that passes the membership test of disk 0, down to the test's edge, stays in the
// chain (disk n mod p after n steps) with a squared modulus below 4 for a whole limit of
// 32768 steps, in both orders of operations; so does the orbit from z = 0 once it is in disk 0.
TEST(TrapChains, ProvenChainsOfBulbsTrapTheComputedOrbit)
{
    constexpr int32_t limit = 32768;
    for (const BulbPoint& c : bulbPoints) {
        SCOPED_TRACE(c.name);
        const TrapChain chain = ChainOf(c);
        ASSERT_EQ(chain.count, c.period);
        EXPECT_TRUE(TrapLinksHold(c.x, c.y, chain.count, chain.centreA, chain.centreB, chain.radius));
        EXPECT_LE(chain.inner, TrapInnerBound(chain.radius[0]));
        const ChainEntry entry{chain.centreA[0], chain.centreB[0], chain.inner, chain.count};
        for (int32_t k = 0; k < 12; ++k) {
            const double phi = 0.3 + k * 0.5235987755982988;
            double rho = chain.radius[0];
            double a = 0, b = 0;
            for (;;) {
                a = chain.centreA[0] + rho * std::cos(phi);
                b = chain.centreB[0] + rho * std::sin(phi);
                if (InChainEntry(entry, a, b)) break;
                rho *= 1 - 0x1p-44;
            }
            for (bool abTwice : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "phi " << phi << (abTwice ? ", (ab)2" : ", (2a)b"));
                EXPECT_LE(Distance(chain, 0, a, b), static_cast<long double>(chain.radius[0]));
                double sa = a, sb = b;
                int32_t outside = 0;
                for (int32_t n = 1; n <= limit; ++n) {
                    KernelStep(c.x, c.y, abTwice, &sa, &sb);
                    const int32_t i = n % chain.count;
                    if (!(Distance(chain, i, sa, sb) <= chain.radius[i]) || !(sa * sa + sb * sb < 4.0)) ++outside;
                }
                EXPECT_EQ(outside, 0);
            }
        }
        double a = 0, b = 0;
        int32_t entered = -1;
        for (int32_t n = 0; n < limit && entered < 0; ++n) {
            if (InChainEntry(entry, a, b)) entered = n;
            KernelStep(c.x, c.y, false, &a, &b);
        }
        ASSERT_GE(entered, 0);
        StateAfter(c, entered, &a, &b);
        for (int32_t n = 1; n <= limit; ++n) {
            KernelStep(c.x, c.y, false, &a, &b);
            ASSERT_LE(Distance(chain, n % chain.count, a, b), static_cast<long double>(chain.radius[n % chain.count]));
        }
    }
}

// Newton's method on f^p(z) - z in long double from (a, b): a cycle point of any multiplier.
void LongCyclePoint(double x, double y, int32_t p, double* a, double* b)
{
    long double wa = *a, wb = *b;
    for (int32_t n = 0; n < 60; ++n) {
        long double ga = wa, gb = wb, da = 1, db = 0;
        for (int32_t i = 0; i < p; ++i) {
            const long double na = da * 2 * ga - db * 2 * gb;
            db = da * 2 * gb + db * 2 * ga;
            da = na;
            const long double nextA = ga * ga - gb * gb - x;
            gb = 2 * ga * gb - y;
            ga = nextA;
        }
        const long double ha = ga - wa, hb = gb - wb, ka = da - 1, kb = db, k2 = ka * ka + kb * kb;
        wa -= (ha * ka + hb * kb) / k2;
        wb -= (hb * ka - ha * kb) / k2;
    }
    *a = static_cast<double>(wa);
    *b = static_cast<double>(wb);
}

TEST(TrapChains, RefusesEveryChainItCannotProve)
{
    const BulbPoint& c7 = bulbPoints[3];
    const TrapChain seven = ChainOf(c7);
    ASSERT_EQ(seven.count, 7);
    ASSERT_TRUE(TrapLinksHold(c7.x, c7.y, seven.count, seven.centreA, seven.centreB, seven.radius));
    struct Case {
        const char* name;
        void (*change)(TrapChain*, BulbPoint*);
    };
    const Case cases[] = {
        {"a disk that misses the next", [](TrapChain* d, BulbPoint*) { d->centreA[3] += 1.5 * d->radius[3]; }},
        {"a disk smaller than the image of the one before", [](TrapChain* d, BulbPoint*) { d->radius[4] *= 0.999; }},
        {"the first disk too large for the last's image", [](TrapChain* d, BulbPoint*) { d->radius[0] *= 1.5; }},
        {"radii too small for the rounding of a step", [](TrapChain* d, BulbPoint*) {
             // The contraction's margin, some 1e-17 here, below the rounding bound.
             for (int32_t i = 0; i < d->count; ++i) d->radius[i] *= 1e-10;
         }},
        {"the centres off the cycle", [](TrapChain* d, BulbPoint*) {
             for (int32_t i = 0; i < d->count; ++i) d->centreB[i] += 0.5 * d->radius[0];
         }},
        {"another point", [](TrapChain*, BulbPoint* c) { c->y += 1e-3; }},
        {"a centre not a number", [](TrapChain* d, BulbPoint*) { d->centreA[5] = NAN; }},
        {"a radius not a number", [](TrapChain* d, BulbPoint*) { d->radius[2] = NAN; }},
        {"a point not a number", [](TrapChain*, BulbPoint* c) { c->x = NAN; }},
        {"an infinite radius", [](TrapChain* d, BulbPoint*) { d->radius[1] = INFINITY; }},
        {"a tiny centre part", [](TrapChain* d, BulbPoint*) { d->centreB[2] = 1e-160; }},
        {"a radius below 2^-400", [](TrapChain* d, BulbPoint*) {
             for (int32_t i = 0; i < d->count; ++i) d->radius[i] = 0x1p-401;
         }},
        {"beyond 1.9", [](TrapChain* d, BulbPoint*) { d->radius[6] = 1.8; }},
        {"one disk short", [](TrapChain* d, BulbPoint*) { d->count = 6; }},
        {"one disk more", [](TrapChain* d, BulbPoint*) {
             d->centreA[7] = d->centreA[0];
             d->centreB[7] = d->centreB[0];
             d->radius[7] = d->radius[0];
             d->count = 8;
         }},
        {"the cycle and six disks more", [](TrapChain* d, BulbPoint*) {
             for (int32_t i = 0; i < 7; ++i) {
                 d->centreA[7 + i] = d->centreA[i];
                 d->centreB[7 + i] = d->centreB[i];
                 d->radius[7 + i] = d->radius[i];
             }
             d->count = 13;
         }},
        {"no disks", [](TrapChain* d, BulbPoint*) { d->count = 0; }},
        {"more disks than a chain may have", [](TrapChain* d, BulbPoint*) { d->count = longestTrapChain + 1; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TrapChain d = seven;
        BulbPoint c = c7;
        k.change(&d, &c);
        EXPECT_FALSE(TrapLinksHold(c.x, c.y, d.count, d.centreA, d.centreB, d.radius));
    }
    // The cycle's twice-round chain (14 disks) holds: a chain needs no least period.
    TrapChain twice = seven;
    for (int32_t i = 0; i < 7; ++i) {
        twice.centreA[7 + i] = seven.centreA[i];
        twice.centreB[7 + i] = seven.centreB[i];
    }
    EXPECT_TRUE(TrapChainFrom(c7.x, c7.y, 14, twice.centreA, twice.centreB, seven.radius[0], twice.radius));

    // Just outside the bulbs their cycles repel: no radius makes a chain around them, and the
    // search finds none from a state on the cycle.
    for (const BulbPoint& inside : {bulbPoints[1], bulbPoints[3]}) {
        const TrapChain attracting = ChainOf(inside);
        ASSERT_EQ(attracting.count, inside.period);
        const double outX = inside.x + (inside.period == 3 ? 2e-3 : -3e-4);
        const double outY = inside.y + (inside.period == 3 ? 0 : 6e-5);
        TrapChain repelling = attracting;
        double a = attracting.centreA[0], b = attracting.centreB[0];
        LongCyclePoint(outX, outY, inside.period, &a, &b);
        // Repelling: the multiplier's modulus above 1.
        double da = 1, db = 0, za = a, zb = b;
        for (int32_t i = 0; i < inside.period; ++i) {
            repelling.centreA[i] = za;
            repelling.centreB[i] = zb;
            const double na = da * 2 * za - db * 2 * zb;
            db = da * 2 * zb + db * 2 * za;
            da = na;
            KernelStep(outX, outY, false, &za, &zb);
        }
        SCOPED_TRACE(::testing::Message() << "repelling cycle of period " << inside.period << ", |multiplier| "
                                          << std::hypot(da, db));
        ASSERT_GT(std::hypot(da, db), 1.0);
        EXPECT_LT(std::hypot(za - a, zb - b), 1e-12);
        for (double first = 1e-2; first > 1e-14; first /= 10) {
            EXPECT_FALSE(TrapChainFrom(outX, outY, inside.period, repelling.centreA, repelling.centreB, first, repelling.radius));
        }
        EXPECT_EQ(FindTrapChain(outX, outY, a, b).count, 0);
    }
}

// The search takes any attracting cycle, periods 1 and 2 among them, and refuses where there
// is none to find: an orbit that escapes, points that are not numbers.
TEST(TrapChains, TheSearchFindsAttractingCyclesOnly)
{
    for (int32_t period : {1, 2}) {
        const auto c = PointWithMultiplier(period, 1e-2, 1.3);
        double a = 0, b = 0;
        for (int32_t n = 0; n < 4096; ++n) KernelStep(c.first, c.second, false, &a, &b);
        const TrapChain chain = FindTrapChain(c.first, c.second, a, b);
        EXPECT_EQ(chain.count, period);
    }
    // The seahorse valley's point of B2 escapes after some thousand steps.
    double a = 0, b = 0;
    for (int32_t n = 0; n < 1024; ++n) KernelStep(0.743643887037151, 0.131825904205330, false, &a, &b);
    EXPECT_EQ(FindTrapChain(0.743643887037151, 0.131825904205330, a, b).count, 0);
    EXPECT_EQ(FindTrapChain(NAN, 0.7, 0.1, 0.1).count, 0);
    EXPECT_EQ(FindTrapChain(0.12, 0.74, INFINITY, 0).count, 0);
    EXPECT_EQ(FindChainEntry(0.12, 0.74, NAN, 0).period, 0);
    // The kernels' look leaves out an orbit already within the rounding of its cycle: it soon
    // repeats exactly.
    const BulbPoint& centre = bulbPoints[0];
    const TrapChain chain = ChainOf(centre);
    ASSERT_EQ(chain.count, 3);
    EXPECT_EQ(FindChainEntry(centre.x, centre.y, chain.centreA[0], chain.centreB[0]).period, 0);
    // Near the edge the orbit is found near its cycle before it is in the chain; disk 0 lies
    // around the cycle's point it is nearest, so the orbit enters at a multiple of the period
    // from there (the plain kernel tests only those steps).
    const BulbPoint& edge = bulbPoints[1];
    StateAfter(edge, 1024, &a, &b);
    const ChainEntry entry = FindChainEntry(edge.x, edge.y, a, b);
    ASSERT_EQ(entry.period, 3);
    int32_t entered = -1;
    for (int32_t n = 0; n < 32768 && entered < 0; ++n) {
        if (n % 3 == 0 && InChainEntry(entry, a, b)) entered = n;
        KernelStep(edge.x, edge.y, false, &a, &b);
    }
    EXPECT_GE(entered, 0);
}

}  // namespace
