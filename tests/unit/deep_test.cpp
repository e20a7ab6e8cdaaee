// Deep views: anchored navigation against the same steps in high precision, the history and the
// shown state keeping a deep view exactly, the dialog's long fields.
#include "app/shell.h"
#include "dialogs/options.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/cpu.h"
#include "render/deep.h"
#include "render/kernels.h"
#include "render/render_settings.h"

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef boost::multiprecision::number<boost::multiprecision::cpp_bin_float<1400, boost::multiprecision::digit_base_2>,
                                      boost::multiprecision::et_off>
    High;

High HighOf(const DeepReal& r)
{
    High v = 0;
    for (int i = 0; i < deepWords; ++i) v += ldexp(High(r.words[i]), -32 * (i + 1));
    v = ldexp(v, r.exponent);
    return r.sign < 0 ? High(-v) : v;
}

struct HighView {
    High xMin, xMax, yMin, yMax;
};

HighView Absolute(const RenderSettings& s)
{
    const High ax = HighOf(s.anchor.x), ay = HighOf(s.anchor.y);
    return HighView{ax + s.view.xMin, ax + s.view.xMax, ay + s.view.yMin, ay + s.view.yMax};
}

RenderSettings DeepStart()
{
    RenderSettings s = ProgramStartSettings();
    ApplyWindowStartValues(&s);
    s.method = METHOD_DEEP;
    s.colorCount = s.maxIterations = 512;
    SettleAnchor(&s);
    return s;
}

// Far past where doubles give out, the point under a fixed pixel stays where the same zooms in
// high precision put it, and every view carries its extent in full.
TEST(DeepNavigation, WheelAndZoomOutLandWhereHighPrecisionDoes)
{
    RenderSettings s = DeepStart();
    NavigationState nav{};
    const int cw = 800, ch = 600, px = 613, py = 127;
    HighView model = Absolute(s);
    for (int step = 0; step < 150; ++step) {
        const MouseOutcome outcome = MouseWheel(&nav, &s.view, wheelNotch, px, py, cw, ch);
        ASSERT_TRUE(outcome.viewChanged) << step;
        // What the wheel did to the relative doubles, measured absolutely, before re-anchoring.
        const HighView before = Absolute(s);
        SettleAnchor(&s);
        const HighView after = Absolute(s);
        const High width = after.xMax - after.xMin;
        EXPECT_LT(abs(after.xMin - before.xMin), width * 1e-12) << step;
        EXPECT_LT(abs(after.yMax - before.yMax), width * 1e-12) << step;
        // The model: halved about its own point under the pixel.
        const High fx = High(px) / cw, fy = High(py) / ch;
        const High x = model.xMin + (model.xMax - model.xMin) * fx;
        const High y = model.yMin + (model.yMax - model.yMin) * fy;
        model = HighView{x - (x - model.xMin) / 2, x + (model.xMax - x) / 2, y - (y - model.yMin) / 2,
                         y + (model.yMax - y) / 2};
        // The point under the pixel keeps the offset the first, shallow steps' roundings gave it
        // and gains none as the view narrows.
        const High px1 = after.xMin + (after.xMax - after.xMin) * fx, py1 = after.yMin + (after.yMax - after.yMin) * fy;
        const High mx = model.xMin + (model.xMax - model.xMin) * fx, my = model.yMin + (model.yMax - model.yMin) * fy;
        EXPECT_LT(abs(px1 - mx), 1e-15) << step;
        EXPECT_LT(abs(py1 - my), 1e-15) << step;
    }
    EXPECT_LT(s.view.xMax - s.view.xMin, 1e-44);
    const HighView deep = Absolute(s);
    ASSERT_TRUE(ZoomOutView(&s.view));
    SettleAnchor(&s);
    const HighView out = Absolute(s);
    const High width = deep.xMax - deep.xMin;
    EXPECT_LT(abs(out.xMin - (deep.xMin - width)), width * 1e-12);
    EXPECT_LT(abs(out.yMax - (deep.yMax + (deep.yMax - deep.yMin))), width * 1e-12);
}

// A band drawn over part of a deep frame becomes that part of the plane.
TEST(DeepNavigation, BandLandsOnTheDrawnRectangle)
{
    RenderSettings s = DeepStart();
    NavigationState nav{};
    const int cw = 800, ch = 600;
    for (int step = 0; step < 20; ++step) {
        const HighView was = Absolute(s);
        MouseMove(&nav, &s.view, MOUSE_ZOOMWINDOW, 400, 300, cw, ch);
        MouseDown(&nav, &s.view, MOUSE_ZOOMWINDOW, cw, ch);
        MouseMove(&nav, &s.view, MOUSE_ZOOMWINDOW, 440, 330, cw, ch);
        const MouseOutcome up = MouseUp(&nav, &s.view, MOUSE_ZOOMWINDOW, cw, ch);
        ASSERT_TRUE(up.viewChanged) << step;
        SettleAnchor(&s);
        const HighView now = Absolute(s);
        const High w = was.xMax - was.xMin, h = was.yMax - was.yMin;
        const High width = now.xMax - now.xMin;
        // The band's corners are the points of pixels 400 and 440 (and 300, 330) of the old frame.
        EXPECT_LT(abs(now.xMin - (was.xMin + w * High(400) / cw)), width * 1e-9) << step;
        EXPECT_LT(abs(now.xMax - (was.xMin + w * High(440) / cw)), width * 1e-9) << step;
        EXPECT_LT(abs(now.yMin - (was.yMin + h * High(300) / ch)), width * 1e-9) << step;
    }
    EXPECT_LT(s.view.xMax - s.view.xMin, 1e-25);
}

TEST(DeepHistory, BackAndTheShownStateRestoreADeepViewExactly)
{
    const RenderSettings savedSettings = renderSettings;
    const ViewHistory savedHistory = viewHistory;
    const ShownState savedShown = shownState;
    RenderSettings s = DeepStart();
    NavigationState nav{};
    for (int step = 0; step < 130; ++step) {
        MouseWheel(&nav, &s.view, wheelNotch, 300, 200, 800, 600);
        SettleAnchor(&s);
    }
    renderSettings = s;
    InitHistory(&viewHistory, renderSettings);
    shownState = ShownState{};
    NoteShownFrame();
    const RenderSettings deep = renderSettings;
    MouseWheel(&nav, &renderSettings.view, wheelNotch, 10, 10, 800, 600);
    SettleAnchor(&renderSettings);
    PushHistory(&viewHistory, renderSettings);
    ASSERT_NE(std::memcmp(&deep.anchor, &renderSettings.anchor, sizeof(DeepPoint)), 0);
    ASSERT_TRUE(HistoryBack(&viewHistory, &renderSettings));
    EXPECT_EQ(std::memcmp(&deep.anchor, &renderSettings.anchor, sizeof(DeepPoint)), 0);
    EXPECT_EQ(std::memcmp(&deep.view, &renderSettings.view, sizeof(ViewRect)), 0);
    ASSERT_TRUE(HistoryForward(&viewHistory, &renderSettings));
    ASSERT_TRUE(RestoreShownFrame());
    EXPECT_EQ(std::memcmp(&deep.anchor, &renderSettings.anchor, sizeof(DeepPoint)), 0);
    EXPECT_EQ(std::memcmp(&deep.view, &renderSettings.view, sizeof(ViewRect)), 0);
    // Under another method the entry comes back as plain doubles.
    PushHistory(&viewHistory, renderSettings);
    renderSettings.method = METHOD_CPP;
    ASSERT_TRUE(HistoryBack(&viewHistory, &renderSettings));
    EXPECT_TRUE(DeepIsZero(renderSettings.anchor));
    EXPECT_NEAR(renderSettings.view.xMin, DeepToDouble(deep.anchor.x), 1e-12);
    renderSettings = savedSettings;
    viewHistory = savedHistory;
    shownState = savedShown;
}

OptionsInput InputOf(const OptionsShown& shown, int32_t method)
{
    OptionsInput input{};
    input.texts = shown.texts;
    input.colorIndex = shown.colorIndex;
    input.colorText = colorEntries[shown.colorIndex];
    input.buttonChecked[method] = true;
    return input;
}

TEST(DeepOptions, LongFieldsRoundTrip)
{
    RenderSettings s = DeepStart();
    NavigationState nav{};
    for (int step = 0; step < 170; ++step) {
        MouseWheel(&nav, &s.view, wheelNotch, 500, 400, 800, 600);
        SettleAnchor(&s);
    }
    const MethodSupport all = {true, true, true, true};
    const OptionsShown shown = LoadOptions(s, all);
    // As many digits as a pixel of a view 1e-51 wide needs.
    EXPECT_GT(shown.texts.xMin.size(), 50u);
    // Untouched, the view is kept exactly.
    OptionsInput input = InputOf(shown, METHOD_DEEP);
    ASSERT_TRUE(CheckOptions(input, shown, s, nullptr));
    RenderSettings stored = StoreOptions(input, shown, s);
    SettleAnchor(&stored);
    EXPECT_EQ(std::memcmp(&stored.anchor, &s.anchor, sizeof(DeepPoint)), 0);
    EXPECT_EQ(std::memcmp(&stored.view, &s.view, sizeof(ViewRect)), 0);
    // Typed again (a blank after each), every corner is read to its pixel.
    for (std::u16string* t : {&input.texts.xMin, &input.texts.xMax, &input.texts.yMin, &input.texts.yMax}) *t += u" ";
    ASSERT_TRUE(CheckOptions(input, shown, s, nullptr));
    stored = StoreOptions(input, shown, s);
    SettleAnchor(&stored);
    const HighView a = Absolute(s), b = Absolute(stored);
    const High pixel = (a.xMax - a.xMin) / s.imageWidth;
    EXPECT_LT(abs(a.xMin - b.xMin), pixel / 10);
    EXPECT_LT(abs(a.xMax - b.xMax), pixel / 10);
    EXPECT_LT(abs(a.yMin - b.yMin), pixel / 10);
    EXPECT_LT(abs(a.yMax - b.yMax), pixel / 10);
    // A text that holds no number is refused; switching to CPP rounds the view to doubles, which
    // at this depth have no extent left, and is refused as today.
    input.texts.xMin = u"x";
    EXPECT_FALSE(CheckOptions(input, shown, s, nullptr));
    OptionsInput plain = InputOf(shown, METHOD_CPP);
    EXPECT_FALSE(CheckOptions(plain, shown, s, nullptr));
}

// The deep method's lane loops step as its scalar loop does, lane for lane: every pixel the
// same on views where the reference escapes at once (every step rebases), runs to the limit,
// passes near 0, or sits on the real axis where the counts are chaos, at widths no lane count
// divides, with a bailout other than 4. The full-step model checks the scalar loop and both
// lane loops in deep_fidelity_test.cpp.
TEST(DeepLanes, EveryPixelAsTheScalarLoop)
{
    const struct {
        const char* name;
        KernelFunction kernel;
        bool (*needs)();
        const char* instructions;
    } laneKernels[] = {
        {"DEEP on AVX2", IterateDeepAvx2, HasAvx2, "AVX2"},
        {"DEEP on AVX-512", IterateDeepWide, HasAvx512, "AVX-512"},
    };
    const struct {
        const char* x;
        const char* y;
        double width;
        int32_t columns, rows, colors, bailout;
    } views[] = {
        {"0.75", "0", 3.0, 37, 23, 64, 4},
        {"-0.26", "0", 0.1, 29, 17, 512, 4},
        {"0.000000000000000000000000000000271828182845904523536", "-1.00000000000000000000000000000031415926535897932",
         1e-30, 41, 31, 4096, 4},
        {"0.000000000000000000097044316312773446276731706655697705821212701421889162146296486556102737412736827660327465180984553500020773907",
         "-0.99999999999999999980551775167098418309408282648116243601876581431612950639816462269785287659406836670997727309",
         3e-37, 33, 25, 4096, 4},
        {"1.754877666246692760049508896358528691894606617772793143989283970646", "0", 0.06, 64, 48, 512, 4},
        {"0.743643887037151", "0.131825904205330", 0.003, 43, 35, 4096, 100},
    };
    std::string missing;
    for (const auto& k : laneKernels) {
        if (!k.needs()) {
            missing += std::string(missing.empty() ? "" : ", ") + k.name + " (needs " + k.instructions + ")";
            continue;
        }
        for (const auto& v : views) {
            SCOPED_TRACE(std::string(k.name) + " at " + v.x + ", " + v.y);
            DeepPoint anchor{};
            const std::u16string x(v.x, v.x + std::strlen(v.x)), y(v.y, v.y + std::strlen(v.y));
            ASSERT_TRUE(ParseDeepDecimal(x.c_str(), &anchor.x));
            ASSERT_TRUE(ParseDeepDecimal(y.c_str(), &anchor.y));
            const double height = v.width * v.rows / v.columns;
            DeepReference reference{nullptr, nullptr, 0, 0, 0, nullptr};
            ASSERT_EQ(ComputeDeepReference(&reference, anchor, v.colors, v.bailout, height / v.rows, nullptr),
                      DEEP_ORBIT_DONE);
            const KernelFrame frame{v.colors, v.colors, v.bailout, KernelSkips{true, true}, &reference, nullptr};
            const size_t words = static_cast<size_t>(v.columns) * v.rows;
            std::vector<uint32_t> scalar(words, 0xFF000000u), lanes(words, 0xFF000000u);
            IterateDeep(KernelBand{frame, scalar.data(), v.columns, v.rows, -v.width / 2, -height / 2, v.width / 2, height / 2});
            k.kernel(KernelBand{frame, lanes.data(), v.columns, v.rows, -v.width / 2, -height / 2, v.width / 2, height / 2});
            size_t differ = 0;
            for (size_t i = 0; i < words; ++i) differ += scalar[i] != lanes[i];
            EXPECT_EQ(differ, 0u);
            // The views have structure, so that a lane's wrong step would show.
            std::vector<uint32_t> distinct = scalar;
            std::sort(distinct.begin(), distinct.end());
            EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 8);
            FreeDeepReference(&reference);
        }
    }
    if (!missing.empty()) GTEST_SKIP() << "this processor cannot run " << missing;
}


// A lane looks for the reference's last step only in the batches that start near it, so it
// must still rebase there at every place in a batch. A made-up reference of 38 steps that
// stays off 0, on which many points run out of it again and again for the whole limit (and
// rebase at 0 in between, at other steps each time), each point alone in a frame of one pixel:
// the lanes without a pixel run out of the reference together, so that no other lane's
// nearness makes a batch look for the last step in the one lane's place.
TEST(DeepLanes, RunOutOfTheReferenceAtEveryStepOfABatch)
{
    const struct {
        const char* name;
        KernelFunction kernel;
        bool (*needs)();
    } laneKernels[] = {
        {"DEEP on AVX2", IterateDeepAvx2, HasAvx2},
        {"DEEP on AVX-512", IterateDeepWide, HasAvx512},
    };
    const int32_t length = 38, limit = 512, columns = 45, rows = 29;
    std::vector<double> re(limit + 1, 0), im(limit + 1, 0), pairs(2 * (limit + 2), 0);
    for (int32_t n = 1; n < length; ++n) {
        re[n] = 0.1 + 0.01 * (n % 5);
        im[n] = 0.02 * (n % 3);
        pairs[2 * n] = re[n];
        pairs[2 * n + 1] = im[n];
    }
    const DeepReference reference{re.data(), im.data(), length, limit + 1, 128, pairs.data()};
    const KernelFrame frame{limit, limit, 4, KernelSkips{true, true}, &reference, nullptr};
    std::vector<uint32_t> scalar;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j) {
            const double x = -0.3 + j * (0.6 / columns), y = 0.2 - i * (0.4 / rows);
            uint32_t pixel = 0xFF000000u;
            IterateDeep(KernelBand{frame, &pixel, 1, 1, x, y - 0.01, x + 0.01, y});
            scalar.push_back(pixel);
        }
    }
    std::vector<uint32_t> distinct = scalar;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 8);
    EXPECT_GT(std::count(scalar.begin(), scalar.end(), PackColor(limit, limit)), columns * rows / 4);
    bool ran = false;
    for (const auto& k : laneKernels) {
        if (!k.needs()) continue;
        SCOPED_TRACE(k.name);
        ran = true;
        size_t differ = 0;
        for (int32_t i = 0; i < rows; ++i) {
            for (int32_t j = 0; j < columns; ++j) {
                const double x = -0.3 + j * (0.6 / columns), y = 0.2 - i * (0.4 / rows);
                uint32_t pixel = 0xFF000000u;
                k.kernel(KernelBand{frame, &pixel, 1, 1, x, y - 0.01, x + 0.01, y});
                differ += pixel != scalar[static_cast<size_t>(i) * columns + j];
            }
        }
        EXPECT_EQ(differ, 0u);
    }
    if (!ran) GTEST_SKIP() << "this processor has no vector lanes for DEEP";
}
}  // namespace
