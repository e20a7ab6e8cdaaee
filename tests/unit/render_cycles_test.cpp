#include "render/cpu.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/trap_disks.h"
#include "tests/unit/kernel_models.h"
#include "tests/unit/kernel_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The kernels finish a point whose state repeats exactly, and the double kernels one whose
// state lies in a proven trap disk; nothing else may change. Every kernel is compared with
// itself without the checks (the yardstick) and, where a plain model exists, with the model.

namespace {

class CycleTest : public ::testing::Test {
protected:
    void UsePalette(int32_t colors) { paletteColors = colors; }
    // The kernel's frame with the cycle checks on or off, and the trap disks (which need the
    // checks) on or off; counts, where given, receives what the kernel finished early.
    std::vector<uint32_t> Render(KernelFunction kernel, bool checks, const ModelFrame& v, bool traps = true,
                                 KernelCounts* counts = nullptr) const
    {
        std::vector<uint32_t> words(static_cast<size_t>(v.width) * v.height + 4);
        uint32_t* first = words.data();
        while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
        const KernelCounts found = RunBandOf(kernel, PaletteFrame(paletteColors, KernelSkips{checks, traps}), first, v.width,
                                             v.height, v.xMin, v.yMin, v.xMax, v.yMax);
        if (counts) *counts = found;
        return std::vector<uint32_t>(first, first + static_cast<size_t>(v.width) * v.height);
    }
    uint32_t OnePixel(KernelFunction kernel, bool checks, double x, double y, bool traps = true,
                      KernelCounts* counts = nullptr) const
    {
        uint32_t pixel = 0xA5A5A5A5u;
        const KernelCounts found =
            RunBandOf(kernel, PaletteFrame(paletteColors, KernelSkips{checks, traps}), &pixel, 1, 1, x, y - 1, x + 1, y);
        if (counts) *counts = found;
        return pixel;
    }
    // Each kernel finishes each point (double points, float points for the single-precision
    // kernels) as periodic without the trap disks (the x87 kernel only with them, unless
    // x87Always) and once with them, and keeps it black, as without the checks.
    void ExpectEachFoundPeriodic(const std::vector<std::pair<double, double>> points[2], const std::vector<int32_t> periods[2],
                                 bool x87Always) const
    {
        for (const TestKernel& k : KernelsHere()) {
            const int which = k.single ? 1 : 0;
            for (size_t i = 0; i < points[which].size(); ++i) {
                const auto& p = points[which][i];
                SCOPED_TRACE(::testing::Message() << k.name << " at " << p.first << ", " << p.second << ", period "
                                                  << periods[which][i]);
                KernelCounts counts{};
                if (!k.x87 || x87Always) {
                    EXPECT_EQ(OnePixel(k.kernel, true, p.first, p.second, false, &counts), 0u);
                    EXPECT_EQ(counts.cycles, 1u);
                    EXPECT_EQ(counts.traps, 0u);
                }
                EXPECT_EQ(OnePixel(k.kernel, true, p.first, p.second, true, &counts), 0u);
                EXPECT_EQ(counts.cycles + counts.traps, 1u);
                EXPECT_EQ(OnePixel(k.kernel, false, p.first, p.second), 0u);
            }
        }
    }
    int32_t paletteColors = 64;
};

struct CycleView {
    const char* name;
    double xMin, xMax, yMin, yMax;
};

// The plane is mirrored (z -> z^2 - c): the set's point c is shown at -c.
const CycleView cycleViews[] = {
    {"start view", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0},
    {"B1, the whole set", -1.0, 2.0, -1.5, 1.5},
    {"B2, the spiral", 0.743643887037151 - 0.0015, 0.743643887037151 + 0.0015, 0.131825904205330 - 0.001125,
     0.131825904205330 + 0.001125},
    {"seahorse valley", 0.7445, 0.7475, 0.1, 0.10225},
    {"near the precision floor", 0.743643887037151 - 2e-14, 0.743643887037151 + 2e-14, 0.131825904205330 - 1.5e-14,
     0.131825904205330 + 1.5e-14},
    {"across the main cardioid's edge", -0.27, -0.23, 0.485, 0.515},
    {"inside a period-3 bulb", 0.1026, 0.1426, 0.7299, 0.7599},
};

TEST_F(CycleTest, EveryPixelOfEveryViewIsTheSameWithAndWithoutChecks)
{
    SkipKernelsNotHere();
    for (int32_t colors : {4096, 32768}) {
        UsePalette(colors);
        for (const CycleView& view : cycleViews) {
            const ModelFrame frame{view.xMin, view.xMax, view.yMin, view.yMax, 32, 24, colors};
            for (const TestKernel& k : KernelsHere()) {
                SCOPED_TRACE(::testing::Message() << k.name << ", " << view.name << ", " << colors << " colours");
                const std::vector<uint32_t> checked = Render(k.kernel, true, frame);
                EXPECT_EQ(DifferingPixels(checked, Render(k.kernel, false, frame)), 0u);
                EXPECT_EQ(DifferingPixels(checked, k.model(frame)), 0u);
            }
        }
    }
    // The views hold what the checks act on: points that run to the limit.
    UsePalette(4096);
    const CycleView& bulb = cycleViews[6];
    const std::vector<uint32_t> inside = CppModel(ModelFrame{bulb.xMin, bulb.xMax, bulb.yMin, bulb.yMax, 32, 24, 4096});
    size_t black = 0;
    for (uint32_t p : inside) black += (p == 0);
    EXPECT_GT(black, inside.size() / 2);
}

// z -> z^2 - c in the kernels' order of operations, in T.
template <class T>
void StepOrbit(T x, T y, T* a, T* b)
{
    const T aa = *a * *a;
    const T bb = *b * *b;
    const T nextA = (aa - bb) - x;
    *b = (*a * *b) * 2 - y;
    *a = nextA;
}

// The step from which the orbit of (x, y) repeats exactly (Brent's cycle finding on the
// states), or -1 when it leaves the disc of radius 2 first or runs past 2 limit steps; with
// period, also the cycle's period.
template <class T>
int32_t CycleEntry(T x, T y, int32_t limit, int32_t* periodOut = nullptr)
{
    T ta = 0, tb = 0, ha = 0, hb = 0;
    StepOrbit(x, y, &ha, &hb);
    int32_t power = 1, period = 1, steps = 1;
    while (!(ta == ha && tb == hb)) {
        if (!(ha * ha + hb * hb < 4) || ++steps > 2 * limit) return -1;
        if (power == period) {
            ta = ha;
            tb = hb;
            power *= 2;
            period = 0;
        }
        StepOrbit(x, y, &ha, &hb);
        ++period;
    }
    ta = tb = ha = hb = 0;
    for (int32_t i = 0; i < period; ++i) StepOrbit(x, y, &ha, &hb);
    int32_t entry = 0;
    while (!(ta == ha && tb == hb)) {
        StepOrbit(x, y, &ta, &tb);
        StepOrbit(x, y, &ha, &hb);
        ++entry;
    }
    if (periodOut) *periodOut = period;
    return entry;
}

// Points just inside the main cardioid, at radius r of its parametrisation, in T.
template <class T>
std::vector<std::pair<T, T>> NearTheCardioid(double r)
{
    std::vector<std::pair<T, T>> points;
    for (int i = 0; i < 40; ++i) {
        const double angle = 0.3 + i * 0.07;
        const double re = r * std::cos(angle) / 2 - r * r * std::cos(2 * angle) / 4;
        const double im = r * std::sin(angle) / 2 - r * r * std::sin(2 * angle) / 4;
        points.push_back({static_cast<T>(-re), static_cast<T>(-im)});
    }
    return points;
}


// Orbits that fall into an exact cycle only after more than half the count: their pixels are
// black, with the checks as without. The radius puts the cycles' start between half the
// count and the count, for each precision.
TEST_F(CycleTest, OrbitsThatRepeatOnlyAfterHalfTheCountStillRunToTheLimit)
{
    SkipKernelsNotHere();
    struct Case { int32_t colors; double doubleRadius, floatRadius; };
    const Case cases[] = {{4096, 0.99, 0.995}, {32768, 0.999, 0.9996}};
    for (const Case& c : cases) {
        UsePalette(c.colors);
        std::vector<std::pair<double, double>> late[2];  // double, float points
        for (const auto& p : NearTheCardioid<double>(c.doubleRadius)) {
            const int32_t entry = CycleEntry(p.first, p.second, c.colors);
            if (entry > c.colors / 2 && DoubleCount(p.first, p.second, c.colors, TWO_A_TIMES_B) == static_cast<uint32_t>(c.colors)) {
                late[0].push_back(p);
            }
        }
        for (const auto& p : NearTheCardioid<float>(c.floatRadius)) {
            if (CycleEntry(p.first, p.second, c.colors) > c.colors / 2) late[1].push_back({p.first, p.second});
        }
        ASSERT_GE(late[0].size(), 10u) << c.colors;
        ASSERT_GE(late[1].size(), 10u) << c.colors;
        for (const TestKernel& k : KernelsHere()) {
            for (const auto& p : late[k.single ? 1 : 0]) {
                SCOPED_TRACE(::testing::Message() << k.name << " at " << p.first << ", " << p.second << ", " << c.colors);
                EXPECT_EQ(OnePixel(k.kernel, true, p.first, p.second), 0u);
                EXPECT_EQ(OnePixel(k.kernel, false, p.first, p.second), 0u);
            }
        }
    }
}

// Points of a coarse grid over the whole set whose orbit falls into an exact cycle of a
// period from 9 to 24 that is not a divisor of 32 k for any k up to 8 (a comparison every 32
// steps with renewals every 256 never sees them), by step maxEntry; one point per period.
template <class T>
std::vector<std::pair<T, T>> PointsOfAwkwardPeriods(int32_t limit, int32_t maxEntry, std::vector<int32_t>* periods)
{
    std::vector<std::pair<T, T>> points;
    for (int i = 0; i < 120; ++i) {
        for (int j = 0; j < 90; ++j) {
            const T x = static_cast<T>(-1.0 + 3.0 * i / 120);
            const T y = static_cast<T>(-1.5 + 3.0 * j / 90);
            int32_t period = 0;
            const int32_t entry = CycleEntry(x, y, limit, &period);
            if (entry < 0 || entry > maxEntry || period < 9 || period > 24) continue;
            bool seenOnTheOldGrid = false;
            for (int32_t k = 1; k <= 8; ++k) seenOnTheOldGrid = seenOnTheOldGrid || (32 * k) % period == 0;
            if (seenOnTheOldGrid) continue;
            bool known = false;
            for (int32_t p : *periods) known = known || p == period;
            if (known) continue;
            periods->push_back(period);
            points.push_back({x, y});
        }
    }
    return points;
}

// Every kernel finds such cycles: each point is counted as found periodic, and stays black.
// Many of them lie in the main cardioid, where the trap disks may finish them first: the
// cycles are looked for without the disks, and with them each point is finished once, one way
// or the other.
TEST_F(CycleTest, CyclesOfPeriodsOffTheCheckGridAreFound)
{
    SkipKernelsNotHere();
    UsePalette(4096);
    std::vector<int32_t> periods[2];  // double, float
    const std::vector<std::pair<double, double>> points[2] = {
        PointsOfAwkwardPeriods<double>(4096, 2000, &periods[0]),
        [&] {
            std::vector<std::pair<double, double>> wide;
            for (const auto& p : PointsOfAwkwardPeriods<float>(4096, 2000, &periods[1])) wide.push_back({p.first, p.second});
            return wide;
        }()};
    ASSERT_GE(points[0].size(), 3u);
    ASSERT_GE(points[1].size(), 3u);
    ExpectEachFoundPeriodic(points, periods, true);
}

// Points of a coarse grid over T1 (across the cardioid's edge by the seahorse valley, with
// bulbs of periods 23 and 25 and their satellites) whose orbit falls into an exact cycle of a
// period above 24 by step maxEntry, one point per period, the longest periods first, at most
// count of them; with their periods.
template <class T>
std::vector<std::pair<double, double>> PointsOfLongPeriods(int32_t limit, int32_t maxEntry, size_t count,
                                                           std::vector<int32_t>* periods)
{
    std::vector<std::pair<int32_t, std::pair<double, double>>> found;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 45; ++j) {
            const T x = static_cast<T>(0.7301 + 0.027 * (i + 0.5) / 60);
            const T y = static_cast<T>(0.121675 + 0.02025 * (j + 0.5) / 45);
            int32_t period = 0;
            const int32_t entry = CycleEntry(x, y, limit, &period);
            if (entry < 0 || entry > maxEntry || period <= 24) continue;
            bool known = false;
            for (const auto& f : found) known = known || f.first == period;
            if (!known) found.push_back({period, {static_cast<double>(x), static_cast<double>(y)}});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
    if (found.size() > count) found.resize(count);
    std::vector<std::pair<double, double>> points;
    for (const auto& f : found) {
        periods->push_back(f.first);
        points.push_back(f.second);
    }
    return points;
}

// Cycles of periods the comparison ages miss (25 and beyond, up to the longest the grid holds)
// are found by every kernel: each point is counted as found periodic and stays black. The x87
// kernel watches a pixel that long only when it has handed it off its row, which it does with
// the trap disks on.
TEST_F(CycleTest, CyclesOfLongPeriodsAreFound)
{
    SkipKernelsNotHere();
    UsePalette(32768);
    std::vector<int32_t> periods[2];  // double, float
    const std::vector<std::pair<double, double>> points[2] = {PointsOfLongPeriods<double>(32768, 12000, 12, &periods[0]),
                                                              PointsOfLongPeriods<float>(32768, 12000, 12, &periods[1])};
    ASSERT_GE(points[0].size(), 8u);
    ASSERT_GE(points[1].size(), 3u);
    EXPECT_GT(periods[0].front(), 100);
    ExpectEachFoundPeriodic(points, periods, false);
}

// Around the centre of T1's period-25 bulb every orbit repeats exactly early: the double
// kernels finish every pixel before step 2048 (with the limit 2048, every pixel is finished
// early), and the single-precision ones every pixel within the limit.
TEST_F(CycleTest, APeriod25BulbIsFinishedEarly)
{
    SkipKernelsNotHere();
    const double cx = 0.7431440723447524, cy = 0.1392855598587714;
    const ModelFrame frame{cx - 0.5e-4, cx + 0.5e-4, cy - 0.375e-4, cy + 0.375e-4, 16, 12, 32768};
    for (const TestKernel& k : KernelsHere()) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> words(16 * 12 + 4);
        uint32_t* first = words.data();
        while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
        KernelFrame f = PaletteFrame(32768);
        if (!k.single) f.maxIterations = 2048;
        const KernelCounts counts = RunBandOf(k.kernel, f, first, 16, 12, frame.xMin, frame.yMin, frame.xMax, frame.yMax);
        EXPECT_EQ(counts.cycles + counts.traps, 16u * 12u);
        const uint32_t black = PackColor(static_cast<uint32_t>(f.maxIterations), 32768);
        for (int i = 0; i < 16 * 12; ++i) EXPECT_EQ(first[i], black) << i;
    }
}

// The views the long checks and the trap chains act on, each small: the bulbs of periods 23 and
// 25 in T1, the roots of a period-3 and a period-7 bulb on the cardioid (the bulb, the cardioid
// and the outside near both edges), the edges of those two bulbs 0.37 of a turn from their
// roots (the bench's P3 and P7), the cardioid's edge at 1 - |multiplier| from 1e-2 to 1e-5.
// Every kernel gives with the checks what it gives without them and what its model gives.
// Across the edges of a period-3 and a period-7 bulb, where the orbits inside converge to
// their cycles slowly.
std::vector<CycleView> BulbEdgeViews()
{
    return {{"edge of a period-3 bulb", 0.19053 - 2e-3, 0.19053 + 2e-3, 0.81197 - 1.5e-3, 0.81197 + 1.5e-3},
            {"edge of a period-7 bulb", -0.38105 - 5e-4, -0.38105 + 5e-4, -0.13671 - 3.75e-4, -0.13671 + 3.75e-4}};
}

std::vector<CycleView> LongCycleViews()
{
    std::vector<CycleView> views = {
        {"period-23 bulb", 0.7380875 - 2e-4, 0.7380875 + 2e-4, 0.1357375 - 1.5e-4, 0.1357375 + 1.5e-4},
        {"period-25 bulb", 0.7431440723447524 - 2e-3, 0.7431440723447524 + 2e-3, 0.1392855598587714 - 1.5e-3,
         0.1392855598587714 + 1.5e-3},
    };
    // The root of the bulb of internal angle 1/q: c = e^(i t) / 2 - e^(2 i t) / 4, t = 2 pi / q,
    // shown at -c.
    for (int q : {3, 7}) {
        const double t = 2 * 3.141592653589793 / q;
        const double x = -(std::cos(t) / 2 - std::cos(2 * t) / 4), y = -(std::sin(t) / 2 - std::sin(2 * t) / 4);
        const double half = q == 3 ? 4e-3 : 1e-3;
        views.push_back({q == 3 ? "root of a period-3 bulb" : "root of a period-7 bulb", x - half, x + half, y - 0.75 * half,
                         y + 0.75 * half});
    }
    views.push_back(BulbEdgeViews()[0]);
    views.push_back(BulbEdgeViews()[1]);
    for (double gap : {1e-2, 1e-3, 1e-4, 1e-5}) {
        const auto c = PointWithMultiplier(1, gap, 1.1);
        const double half = gap / 4;
        views.push_back({"the cardioid's edge", c.first - half, c.first + half, c.second - 0.75 * half, c.second + 0.75 * half});
    }
    return views;
}

TEST_F(CycleTest, EveryPixelOfTheLongCycleViewsIsTheSameWithAndWithoutChecks)
{
    SkipKernelsNotHere();
    for (int32_t colors : {4096, 32768}) {
        UsePalette(colors);
        for (const CycleView& view : LongCycleViews()) {
            const ModelFrame frame{view.xMin, view.xMax, view.yMin, view.yMax, 16, 12, colors};
            for (const TestKernel& k : KernelsHere()) {
                SCOPED_TRACE(::testing::Message() << k.name << ", " << view.name << " " << view.xMin << ", " << view.yMin
                                                  << ", " << colors << " colours");
                const std::vector<uint32_t> checked = Render(k.kernel, true, frame);
                EXPECT_EQ(DifferingPixels(checked, Render(k.kernel, true, frame, false)), 0u);
                EXPECT_EQ(DifferingPixels(checked, Render(k.kernel, false, frame)), 0u);
                EXPECT_EQ(DifferingPixels(checked, k.model(frame)), 0u);
            }
        }
    }
}

// The trap chains finish pixels of the bulb edges in every double kernel (there are no trap
// disks in these views: the cardioid is far), and every pixel stays the plain model's.
TEST_F(CycleTest, TrapChainsFinishPixelsOfBulbEdges)
{
    SkipKernelsNotHere(DoubleKernels);
    UsePalette(32768);
    for (const CycleView& view : BulbEdgeViews()) {
        const ModelFrame frame{view.xMin, view.xMax, view.yMin, view.yMax, 16, 12, 32768};
        const std::vector<uint32_t> model = CppModel(frame);
        size_t inside = 0;
        for (uint32_t p : model) inside += (p == 0);
        for (const TestKernel& k : KernelsHere(DoubleKernels)) {
            SCOPED_TRACE(::testing::Message() << k.name << ", " << view.name);
            KernelCounts counts{};
            EXPECT_EQ(DifferingPixels(Render(k.kernel, true, frame, true, &counts), k.model(frame)), 0u);
            EXPECT_GT(counts.traps, inside / 10) << "of " << inside << " inside";
        }
    }
}

// Just outside the cardioid's cusp an orbit creeps past the near-fixed point for thousands of
// steps, almost periodic, before it escapes: its count is unchanged.
TEST_F(CycleTest, LongNearPeriodicOrbitsThatEscapeKeepTheirCounts)
{
    SkipKernelsNotHere();
    struct Case { int32_t colors; double distance; bool single; };
    const Case cases[] = {{4096, 1e-6, false}, {32768, 1.5e-8, false}, {4096, 1e-6, true}, {32768, 6e-8, true}};
    for (const Case& c : cases) {
        UsePalette(c.colors);
        const double x = c.single ? static_cast<double>(static_cast<float>(-0.25 - c.distance)) : -0.25 - c.distance;
        uint32_t count = 0;
        if (c.single) {
            float a = 0, b = 0;
            while (count < static_cast<uint32_t>(c.colors) && a * a + b * b < 4.0f) {
                StepOrbit(static_cast<float>(x), 0.0f, &a, &b);
                ++count;
            }
        } else {
            count = DoubleCount(x, 0, c.colors, TWO_A_TIMES_B);
        }
        ASSERT_GT(count, 3000u);
        ASSERT_LT(count, static_cast<uint32_t>(c.colors));
        for (const TestKernel& k : KernelsHere()) {
            if (k.single != c.single) continue;
            SCOPED_TRACE(::testing::Message() << k.name << ", " << c.colors);
            const uint32_t expected = PackColor(k.x87 ? count + 1 : count, c.colors);
            EXPECT_EQ(OnePixel(k.kernel, true, x, 0), expected);
            EXPECT_EQ(OnePixel(k.kernel, false, x, 0), expected);
        }
    }
}

// A row of points in an exact cycle early (c = 0, the fixed point; c = 1, period 2 through 0)
// between points that escape: each keeps its own count, in every kernel.
TEST_F(CycleTest, PeriodicNeighboursDoNotChangeTheOthers)
{
    SkipKernelsNotHere();
    UsePalette(32768);
    // x = -3, -2, ..., 4 on y = 0.
    const ModelFrame frame{-3, 5, -1, 0, 8, 1, 32768};
    const std::vector<uint32_t> plain = CppModel(frame);
    EXPECT_EQ(plain[3], 0u);
    EXPECT_EQ(plain[4], 0u);
    for (const TestKernel& k : KernelsHere()) {
        SCOPED_TRACE(k.name);
        const std::vector<uint32_t> checked = Render(k.kernel, true, frame);
        EXPECT_EQ(checked, Render(k.kernel, false, frame));
        if (!k.x87) {
            EXPECT_EQ(checked, plain);
        }
    }
}

struct TrapView {
    const char* name;
    double xMin, xMax, yMin, yMax;
    int32_t trapped;  // at 4096 colours and more the disks finish some points (1), none (0), or either (-1)
};

// The plane is mirrored (z -> z^2 - c): the set's point c is shown at -c. The main cardioid's
// cusp is at x = -0.25, the period-2 disk is centred on x = 1 with radius 0.25.
const TrapView trapViews[] = {
    {"start view", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 1},
    {"B1, the whole set", -1.0, 2.0, -1.5, 1.5, 1},
    {"B2, the spiral", 0.743643887037151 - 0.0015, 0.743643887037151 + 0.0015, 0.131825904205330 - 0.001125,
     0.131825904205330 + 0.001125, 0},
    {"the cardioid's edge by the seahorse valley", 0.7436 - 0.0135, 0.7436 + 0.0135, 0.1318 - 0.010125, 0.1318 + 0.010125, 1},
    {"across the cusp", -0.25 - 0.0135, -0.25 + 0.0135, -0.010125, 0.010125, 1},
    {"across the period-2 disk's top", 1 - 0.0135, 1 + 0.0135, 0.25 - 0.010125, 0.25 + 0.010125, 1},
    // Deep inside, where the x87 kernel's more frequent comparisons find the exact cycles first.
    {"inside the period-2 disk", 0.9, 1.1, -0.075, 0.075, -1},
    {"across the period-2 disk's far edge", 1.25 - 0.004, 1.25 + 0.004, -0.003, 0.003, 1},
    {"across the main cardioid's edge", -0.27, -0.23, 0.485, 0.515, 1},
    {"near the precision floor", 0.743643887037151 - 2e-14, 0.743643887037151 + 2e-14, 0.131825904205330 - 1.5e-14,
     0.131825904205330 + 1.5e-14, 0},
};

TEST_F(CycleTest, EveryPixelOfEveryViewIsTheSameWithAndWithoutTrapDisks)
{
    SkipKernelsNotHere(DoubleKernels);
    for (int32_t colors : {64, 512, 4096, 32768}) {
        UsePalette(colors);
        for (const TrapView& view : trapViews) {
            const ModelFrame frame{view.xMin, view.xMax, view.yMin, view.yMax, 32, 24, colors};
            // Each model once for the frame: several kernels share one.
            std::vector<std::pair<std::vector<uint32_t> (*)(const ModelFrame&), std::vector<uint32_t>>> models;
            auto ModelOf = [&](const TestKernel& k) {
                for (const auto& m : models) {
                    if (m.first == k.model) return m.second;
                }
                models.emplace_back(k.model, k.model(frame));
                return models.back().second;
            };
            for (const TestKernel& k : KernelsHere(DoubleKernels)) {
                SCOPED_TRACE(::testing::Message() << k.name << ", " << view.name << ", " << colors << " colours");
                KernelCounts counts{};
                const std::vector<uint32_t> trapped = Render(k.kernel, true, frame, true, &counts);
                const uint32_t caught = counts.traps;
                EXPECT_EQ(DifferingPixels(trapped, ModelOf(k)), 0u);
                EXPECT_EQ(DifferingPixels(trapped, Render(k.kernel, true, frame, false)), 0u);
                EXPECT_EQ(DifferingPixels(trapped, Render(k.kernel, false, frame, false)), 0u);
                // The disks are in play where they should be: slow inside points at deep counts.
                if (view.trapped == 1 && colors >= 4096) {
                    EXPECT_GT(caught, 0u);
                }
                if (view.trapped == 0) {
                    EXPECT_EQ(caught, 0u);
                }
            }
        }
    }
}

// The cardioid's edge at 1 - |multiplier| from 1e-2 to 1e-5, where the trap regions finish
// points long before their disks: every pixel is the same with the regions, without them and
// without any checks, and the plain model's; the regions finish every point the disks finish,
// and at 1e-3 and 4096 colours, where the disks come after the limit for most points, most
// points the disks do not (not in the x87 kernel, which has none).
TEST_F(CycleTest, EveryPixelOfTheCardioidEdgeIsTheSameWithAndWithoutTrapRegions)
{
    SkipKernelsNotHere(DoubleKernels);
    for (int32_t colors : {4096, 32768}) {
        UsePalette(colors);
        for (double gap : {9e-3, 1e-3, 1e-4, 1e-5}) {
            for (double angle : {0.9, 2.4}) {
                const auto c = PointWithMultiplier(1, gap, angle);
                const double half = gap / 4;
                const ModelFrame frame{c.first - half, c.first + half, c.second - half * 0.75, c.second + half * 0.75, 24, 18, colors};
                for (const TestKernel& k : KernelsHere(DoubleKernels)) {
                    SCOPED_TRACE(::testing::Message() << k.name << ", gap " << gap << ", angle " << angle << ", " << colors << " colours");
                    std::vector<uint32_t> words[2];
                    uint32_t caught[2] = {0, 0};
                    for (int regions = 0; regions < 2; ++regions) {
                        words[regions].assign(static_cast<size_t>(frame.width) * frame.height + 4, 0);
                        uint32_t* first = words[regions].data();
                        while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
                        const KernelCounts counts = RunBandOf(k.kernel, PaletteFrame(colors, KernelSkips{true, true, regions == 1}), first,
                                                              frame.width, frame.height, frame.xMin, frame.yMin, frame.xMax, frame.yMax);
                        caught[regions] = counts.traps;
                        words[regions] = std::vector<uint32_t>(first, first + static_cast<size_t>(frame.width) * frame.height);
                    }
                    EXPECT_EQ(DifferingPixels(words[1], k.model(frame)), 0u);
                    EXPECT_EQ(DifferingPixels(words[1], words[0]), 0u);
                    EXPECT_EQ(DifferingPixels(words[1], Render(k.kernel, false, frame, false)), 0u);
                    if (!k.x87) {
                        EXPECT_GE(caught[1], caught[0]);
                        if (gap == 1e-3 && colors == 4096) {
                            EXPECT_GT(caught[1], caught[0] + frame.width * frame.height / 2);
                        }
                    }
                }
            }
        }
    }
}

// Points ever closer to the edge of the cardioid and of the period-2 disk: those with a strong
// enough contraction are finished in their disks, the weakest (1 - |multiplier| = 1e-8, below
// what the rounding bound can prove) run to the limit; every pixel is the plain count.
TEST_F(CycleTest, PointsNearTheEdgesAreTrappedDownToTheRoundingFloorAndKeepTheirCounts)
{
    SkipKernelsNotHere(DoubleKernels);
    UsePalette(32768);
    for (int32_t period : {1, 2}) {
        for (double angle : {0.3, 1.1, 2.0, 2.9}) {
            for (double gap : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8}) {
                const auto c = PointWithMultiplier(period, gap, angle);
                const uint32_t count = DoubleCount(c.first, c.second, 32768, TWO_A_TIMES_B);
                for (const TestKernel& k : KernelsHere(DoubleKernels)) {
                    const uint32_t plain = PackColor(k.x87 && count < 32768 ? count + 1 : count, 32768);
                    SCOPED_TRACE(::testing::Message() << k.name << ", period " << period << ", gap " << gap << ", angle " << angle);
                    KernelCounts counts{};
                    EXPECT_EQ(OnePixel(k.kernel, true, c.first, c.second, true, &counts), plain);
                    const uint32_t caught = counts.traps;
                    EXPECT_EQ(OnePixel(k.kernel, true, c.first, c.second, false), plain);
                    EXPECT_EQ(OnePixel(k.kernel, false, c.first, c.second, false), plain);
                    if (gap >= 1e-3) {
                        EXPECT_EQ(caught, 1u);
                    }
                    if (gap <= 1e-8) {
                        EXPECT_EQ(caught, 0u);
                    }
                }
            }
        }
    }
}

// The renderer's bands and threads: the frame with the checks and disks is the frame without
// them for every thread count, as they depend on nothing but each pixel's own point (T1, and
// the bulb of period 25 in it, whose cycles the long checks find).
TEST_F(CycleTest, EveryThreadCountGivesTheFrameWithoutTrapDisks)
{
    SkipKernelsNotHere();
    const RenderSettings savedSettings = renderSettings;
    const FrameBuffer savedFrame = frameBuffer;
    frameBuffer = FrameBuffer{};
    FreeWorkerBuffers(maxWorkers);
    const TrapView bulb{"period-25 bulb", 0.7431440723447524 - 2e-3, 0.7431440723447524 + 2e-3, 0.1392855598587714 - 1.5e-3,
                        0.1392855598587714 + 1.5e-3, 0};
    for (const TrapView* shown : {&trapViews[3], &bulb}) {
        for (int32_t method : {METHOD_FPU, METHOD_SSE, METHOD_CPP, METHOD_SSE2, METHOD_AVX, METHOD_AVX2}) {
            if (!KernelForMethod(method)) continue;
            const TrapView& view = *shown;
            const bool single = method == METHOD_SSE || method == METHOD_AVX;
            for (int32_t threads : {1, 2, 7, 13, 64}) {
                for (int32_t colors : {512, 32768}) {
                    SCOPED_TRACE(::testing::Message() << view.name << ", method " << method << ", " << threads << " threads, "
                                                      << colors << " colours");
                    DestroyFrameBuffer(&frameBuffer);
                    ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 40, 30));
                    renderSettings.colorCount = renderSettings.maxIterations = colors;
                    renderSettings.bailout = 4;
                    renderSettings.view = ViewRect{view.xMin, view.xMax, view.yMin, view.yMax};
                    renderSettings.imageWidth = 40;
                    renderSettings.imageHeight = 30;
                    renderSettings.threadCount = threads;
                    renderSettings.method = method;
                    renderSettings.workerBuffersStale = true;
                    const size_t words = 40 * 30;
                    std::vector<uint32_t> frames[2];
                    for (int traps = 0; traps < 2; ++traps) {
                        renderFrameSkips = KernelSkips{traps == 1, traps == 1};
                        const uint32_t before = kernelTrapsFound.load();
                        ASSERT_TRUE(RenderFrame());
                        frames[traps].assign(frameBuffer.pixels, frameBuffer.pixels + words);
                        if (traps == 1 && colors == 32768 && !single && shown == &trapViews[3]) {
                            EXPECT_GT(kernelTrapsFound.load() - before, 0u);
                        }
                    }
                    EXPECT_EQ(DifferingPixels(frames[0], frames[1]), 0u);
                }
            }
        }
    }
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
    frameBuffer = savedFrame;
    renderSettings = savedSettings;
    renderSettings.workerBuffersStale = true;
    renderFrameSkips = KernelSkips{true, true};
}

}  // namespace
