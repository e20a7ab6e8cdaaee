/*
 * Checks the way of the render settings through the options dialog and back. LoadOptions turns
 * settings into the texts and selections shown, StoreOptions turns the confirmed input into new
 * settings, and CheckOptions names the field that makes them impossible. FitViewRect then adapts
 * the view to the image's proportions, and CommitOptions puts the result into the process-wide
 * settings, frame buffer and worker blocks. Printed texts are shorter than the values, so storing
 * also needs what was shown, to tell an edited field from an untouched one. Tests that touch the
 * process-wide state save it first and put it back afterwards.
 */
#include "dialogs/options.h"

#include "app/shell.h"

#include "dialogs/dialog_ids.h"
#include "explore/explore_node.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reports all vector methods as present, so that the tests do not depend on the processor they run
// on.
const MethodSupport allMethods = {true, true, true, true};

// The window's start values are laid over the program's, so they have to be applied second. The
// result is an 800 x 600 image with the start view.
RenderSettings WindowSettings()
{
    RenderSettings s = ProgramStartSettings();
    ApplyWindowStartValues(&s);
    return s;
}

// What the user leaves when confirming the dialog exactly as it opened.
OptionsInput UntouchedInput(const OptionsShown& shown)
{
    OptionsInput input{};
    input.texts = shown.texts;
    input.colorIndex = shown.colorIndex;
    input.colorText = colorEntries[shown.colorIndex];
    input.schemeIndex = shown.schemeIndex;
    // The dialog reports its buttons by control id, so the ids are compared and not the method
    // numbers. For a method without a button no flag is set.
    for (int m = 0; m < methodCount; ++m) input.buttonChecked[m] = MethodButtonId(m) == shown.methodButton;
    return input;
}

// Stricter than ==: 0.0 and -0.0 differ here, and a NaN equals its own copy. This shows that a
// value was kept and not printed and read again.
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The unnamed namespace keeps this bitwise comparison local to the file, so another test file can
// have a SameView with a looser rule.
bool SameView(const ViewRect& a, const ViewRect& b)
{
    return SameBits(a.xMin, b.xMin) && SameBits(a.xMax, b.xMax) && SameBits(a.yMin, b.yMin) &&
           SameBits(a.yMax, b.yMax);
}

}  // namespace

TEST(OptionsLoad, ShowsTheSettingsAsTexts)
{
    RenderSettings s = WindowSettings();
    s.threadCount = 12;
    // Both counts are set together because storing the options gives them the same value.
    s.colorCount = s.maxIterations = 4096;
    s.method = METHOD_SSE2;
    OptionsShown shown = LoadOptions(s, allMethods);
    EXPECT_EQ(shown.texts.width, u"800");
    EXPECT_EQ(shown.texts.height, u"600");
    EXPECT_EQ(shown.texts.threads, u"12");
    EXPECT_EQ(shown.texts.xMin, u"-1.33333");
    EXPECT_EQ(shown.texts.xMax, u"1.33333");
    EXPECT_EQ(shown.texts.yMin, u"-1");
    EXPECT_EQ(shown.texts.yMax, u"1");
    EXPECT_EQ(shown.colorIndex, 2);
    EXPECT_EQ(shown.methodButton, IDC_SSE2);
    // The exact view travels beside the rounded texts; storing falls back on it for each field
    // left untouched.
    EXPECT_TRUE(SameView(shown.view, s.view));
}

TEST(OptionsLoad, FormatsWithSixSignificantDigitsInTheFieldBuffer)
{
    RenderSettings s = WindowSettings();
    // With six digits, a sign and a three-digit exponent, a text such as -1.23457e+308 takes 13
    // characters and stays within the 15 that are read back from a field.
    s.view = ViewRect{-0.743643887037158, 1e-10, -123456789.0, 2.5e300};
    // The smallest 32-bit number is written as a difference because 2147483648 on its own does not
    // fit an int.
    s.imageWidth = -2147483647 - 1;
    OptionsShown shown = LoadOptions(s, allMethods);
    EXPECT_EQ(shown.texts.xMin, u"-0.743644");
    EXPECT_EQ(shown.texts.xMax, u"1e-10");
    EXPECT_EQ(shown.texts.yMin, u"-1.23457e+08");
    EXPECT_EQ(shown.texts.yMax, u"2.5e+300");
    EXPECT_EQ(shown.texts.width, u"-2147483648");
}

TEST(OptionsLoad, SelectsTheColourEntryEqualToTheCount)
{
    struct Case { int32_t colors; int index; };
    // A count that is not in the list selects entry 0, be it positive, zero or negative.
    const Case cases[] = {{64, 0}, {512, 1}, {4096, 2}, {32768, 3}, {100, 0}, {0, 0}, {-64, 0}};
    for (const Case& c : cases) {
        RenderSettings s = WindowSettings();
        s.colorCount = c.colors;
        EXPECT_EQ(LoadOptions(s, allMethods).colorIndex, c.index) << c.colors;
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(std::u16string(colorEntries[3]).c_str()),
                 reinterpret_cast<const char*>(std::u16string(u"32768").c_str()));
}

TEST(OptionsLoad, SetsTheButtonOfTheMethod)
{
    // The ids stand in the order of the method numbers, where the plain C++ method comes between
    // SSE and SSE2. A new method needs its button in the same place.
    const int ids[methodCount] = {IDC_FPU, IDC_SSE, IDC_CPP, IDC_SSE2, IDC_AVX, IDC_AVX2, IDC_DEEP};
    for (int m = 0; m < methodCount; ++m) {
        EXPECT_EQ(MethodButtonId(m), ids[m]);
        RenderSettings s = WindowSettings();
        s.method = m;
        EXPECT_EQ(LoadOptions(s, allMethods).methodButton, ids[m]);
    }
    // 7 is the first number past the seven methods. The answer 0 means no button, so none is shown
    // as set.
    for (int32_t bad : {-1, 7, 100}) {
        EXPECT_EQ(MethodButtonId(bad), 0);
        RenderSettings s = WindowSettings();
        s.method = bad;
        EXPECT_EQ(LoadOptions(s, allMethods).methodButton, 0);
    }
}

TEST(OptionsLoad, EnablesTheVectorButtonsByProcessor)
{
    // Every combination, also those no processor has (AVX without SSE): each button follows
    // its own probe alone.
    for (int bits = 0; bits < 16; ++bits) {
        // Each of the four bits switches one probe, so the sixteen rounds cover every combination.
        const MethodSupport support = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        OptionsShown shown = LoadOptions(WindowSettings(), support);
        SCOPED_TRACE(bits);
        // These two methods need no probe: their buttons have to stay usable even in round 0,
        // where all probes fail.
        EXPECT_TRUE(shown.buttonEnabled[METHOD_FPU]);
        EXPECT_TRUE(shown.buttonEnabled[METHOD_CPP]);
        EXPECT_EQ(shown.buttonEnabled[METHOD_SSE], support.sse);
        EXPECT_EQ(shown.buttonEnabled[METHOD_SSE2], support.sse2);
        EXPECT_EQ(shown.buttonEnabled[METHOD_AVX], support.avx);
        EXPECT_EQ(shown.buttonEnabled[METHOD_AVX2], support.avx2);
    }
}

TEST(OptionsDefaults, SetsTheSizeAndViewTextsOnly)
{
    RenderSettings s = WindowSettings();
    s.threadCount = 5;
    s.colorCount = s.maxIterations = 512;
    s.method = METHOD_CPP;
    OptionsShown shown = LoadOptions(s, allMethods);
    SetOptionsDefaults(&shown);
    EXPECT_EQ(shown.texts.width, u"800");
    EXPECT_EQ(shown.texts.height, u"600");
    // The defaults are written with four decimals, unlike the loaded texts with six significant
    // digits. They therefore differ from what was shown for the start view and count as edits.
    EXPECT_EQ(shown.texts.xMin, u"-1.3333");
    EXPECT_EQ(shown.texts.xMax, u"1.3333");
    EXPECT_EQ(shown.texts.yMin, u"-1.0000");
    EXPECT_EQ(shown.texts.yMax, u"1.0000");
    // The thread count, colour entry and method are not reset; they stay as the dialog loaded
    // them.
    EXPECT_EQ(shown.texts.threads, u"5");
    EXPECT_EQ(shown.colorIndex, 1);
    EXPECT_EQ(shown.methodButton, IDC_CPP);
}

TEST(OptionsStore, UntouchedDialogKeepsEverySetting)
{
    RenderSettings s = WindowSettings();
    s.threadCount = 8;
    s.colorCount = s.maxIterations = 32768;
    s.method = METHOD_SSE2;
    // Starts as false so that a flag raised without need can be seen in the stored settings.
    s.workerBuffersStale = false;
    OptionsShown shown = LoadOptions(s, allMethods);
    RenderSettings stored = StoreOptions(UntouchedInput(shown), shown, s);
    EXPECT_TRUE(SameView(stored.view, s.view));
    EXPECT_EQ(stored.imageWidth, 800);
    EXPECT_EQ(stored.imageHeight, 600);
    EXPECT_EQ(stored.threadCount, 8);
    EXPECT_EQ(stored.colorCount, 32768);
    EXPECT_EQ(stored.maxIterations, 32768);
    EXPECT_EQ(stored.method, METHOD_SSE2);
    EXPECT_FALSE(stored.workerBuffersStale);
    EXPECT_FALSE(WorkerLayoutChanged(s, stored));
}

TEST(OptionsStore, UntouchedDeepViewIsNotCollapsed)
{
    // The vertical edges print alike with six digits; only the exact values keep the view.
    RenderSettings s = WindowSettings();
    // The view is 1e-13 wide and 7.5e-14 high, again 4 to 3. Reading the printed texts would make
    // both extents zero.
    s.view = ViewRect{-0.7436438870371, -0.7436438870370, 0.1318259042053, 0.131825904205375};
    OptionsShown shown = LoadOptions(s, allMethods);
    ASSERT_EQ(shown.texts.yMin, shown.texts.yMax);
    RenderSettings stored = StoreOptions(UntouchedInput(shown), shown, s);
    EXPECT_TRUE(SameView(stored.view, s.view));
    // FitViewRect derives the width from the height here, so a collapsed height would take the
    // width with it.
    ViewRect fitted = FitViewRect(stored.view, 800, 600, 800, 600);
    EXPECT_GT(fitted.yMax - fitted.yMin, 0.0);
    EXPECT_GT(fitted.xMax - fitted.xMin, 0.0);
    EXPECT_TRUE(SameView(fitted, FitViewRect(s.view, 800, 600, 800, 600)));
}

TEST(OptionsStore, EditedViewFieldsAreParsed)
{
    RenderSettings s = WindowSettings();
    s.view = ViewRect{-0.7436438870371, -0.7436438870370, 0.1318259042053, 0.131825904205375};
    OptionsShown shown = LoadOptions(s, allMethods);
    OptionsInput input = UntouchedInput(shown);
    input.texts.xMin = u"-2";
    // Leading blanks are skipped and reading stops at the first character that cannot belong to
    // the number, which gives 0.0015. The text "abc" below has no number at all and leaves its
    // edge alone.
    input.texts.yMax = u"  1.5e-3xyz";
    input.texts.xMax = u"abc";
    RenderSettings stored = StoreOptions(input, shown, s);
    EXPECT_EQ(stored.view.xMin, -2.0);
    EXPECT_EQ(stored.view.yMax, 1.5e-3);
    EXPECT_TRUE(SameBits(stored.view.xMax, s.view.xMax));
    EXPECT_TRUE(SameBits(stored.view.yMin, s.view.yMin));
    // Typing the shown text again is no edit.
    input = UntouchedInput(shown);
    // An edit is recognised by comparing texts. This one equals the text shown, so the exact
    // 0.1318259042053 stays and is not rounded to 0.131826.
    input.texts.yMin = u"0.131826";
    EXPECT_TRUE(SameBits(StoreOptions(input, shown, s).view.yMin, s.view.yMin));
}

// A view field holds a number when a digit comes before its first other character and the
// number is finite; anything else keeps the value the field showed.
TEST(OptionsStore, ViewTextThatIsNoFiniteNumberKeepsThePreviousValue)
{
    struct Case { const char16_t* text; bool kept; double value; };
    // 1e400 is too large for a double and is refused, while 1e-400 merely becomes 0 and is taken.
    // "1e" reads as 1, since an exponent without digits does not count. The words inf and nan
    // contain no digit and are refused, though the C library would read them as numbers.
    // Full-width characters are read like their ASCII forms, so the last row gives -2.5.
    const Case cases[] = {
        {u"1e400", true, 0}, {u"-1e400", true, 0}, {u"1e999x", true, 0}, {u"foo", true, 0},
        {u"", true, 0}, {u"   ", true, 0}, {u"-", true, 0}, {u"+.", true, 0}, {u".e5", true, 0},
        {u"inf", true, 0}, {u"nan", true, 0}, {u"e5", true, 0}, {u"\uFF46oo", true, 0},
        {u"0", false, 0.0}, {u"-0.5", false, -0.5}, {u"2foo", false, 2.0}, {u".5", false, 0.5},
        {u"1e-400", false, 0.0}, {u"1.7e308", false, 1.7e308}, {u"1e", false, 1.0},
        {u"\uFF0D\uFF12\uFF0E\uFF15", false, -2.5},
    };
    RenderSettings s = WindowSettings();
    s.view = ViewRect{-0.75, 0.25, -0.5, 0.5};
    const OptionsShown shown = LoadOptions(s, allMethods);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << ToUtf8(c.text) << '"');
        // Each text goes into one field at a time, which also shows that no edge is stored in the
        // place of another.
        for (int field = 0; field < 4; ++field) {
            OptionsInput input = UntouchedInput(shown);
            std::u16string* texts[] = {&input.texts.xMin, &input.texts.xMax, &input.texts.yMin, &input.texts.yMax};
            *texts[field] = c.text;
            const ViewRect v = StoreOptions(input, shown, s).view;
            const double values[] = {v.xMin, v.xMax, v.yMin, v.yMax};
            const double before[] = {s.view.xMin, s.view.xMax, s.view.yMin, s.view.yMax};
            for (int other = 0; other < 4; ++other) {
                // The three fields not typed into must keep their bits, whatever the fourth held.
                const double expected = (other == field && !c.kept) ? c.value : before[other];
                EXPECT_TRUE(SameBits(values[other], expected)) << "field " << field << ", value " << other << ": " << values[other];
            }
        }
    }
}

TEST(OptionsStore, FieldsAreReadAsTheirFirstFifteenCharacters)
{
    RenderSettings s = WindowSettings();
    OptionsShown shown = LoadOptions(s, allMethods);
    OptionsInput input = UntouchedInput(shown);
    input.texts.width = u"0000000000000801";    // 16 characters: the 1 is cut off
    // The sign, the zero, the point and twelve digits make fifteen characters, so the last three
    // digits are dropped. The 7 of the thread count goes the same way, leaving 2.
    input.texts.xMin = u"-0.123456789012345";
    input.texts.threads = u"0000000000000027";
    RenderSettings stored = StoreOptions(input, shown, s);
    EXPECT_EQ(stored.imageWidth, 80);
    EXPECT_EQ(stored.view.xMin, -0.123456789012);
    EXPECT_EQ(stored.threadCount, 2);
}

TEST(OptionsStore, SizeBelowOneKeepsThePreviousValue)
{
    struct Case { const char16_t* text; int32_t width; };
    // Zero, negative numbers and texts without a number keep the old size, and digits before other
    // characters are used. A number too large for 32 bits becomes the largest one instead of
    // wrapping round.
    const Case cases[] = {{u"", 800}, {u"0", 800}, {u"-800", 800}, {u"abc", 800}, {u"  -1", 800},
                          {u"12abc", 12}, {u"1", 1}, {u"99999999999", INT32_MAX}};
    RenderSettings s = WindowSettings();
    OptionsShown shown = LoadOptions(s, allMethods);
    for (const Case& c : cases) {
        OptionsInput input = UntouchedInput(shown);
        input.texts.width = c.text;
        input.texts.height = c.text;
        RenderSettings stored = StoreOptions(input, shown, s);
        EXPECT_EQ(stored.imageWidth, c.width);
        // 800 in the table stands for a kept width; no row types it. For those rows the height
        // must have kept its own old value, 600.
        EXPECT_EQ(stored.imageHeight, c.width == 800 ? 600 : c.width);
    }
}

TEST(OptionsStore, ThreadCountIsKeptWithinOneTo64)
{
    struct Case { const char16_t* text; int32_t threads; };
    // Unlike a bad size, a bad thread count is not replaced by the old value but raised to 1.
    // Numbers above 64 are lowered to 64, including one beyond 32 bits.
    const Case cases[] = {{u"", 1},   {u"0", 1},    {u"000", 1},  {u"-5", 1},   {u"abc", 1},
                          {u"7", 7},  {u"64", 64},  {u"65", 64},  {u"100", 64}, {u"99999999999", 64}};
    RenderSettings s = WindowSettings();
    // 3 is expected in no row, so a count kept by mistake would be noticed.
    s.threadCount = 3;
    OptionsShown shown = LoadOptions(s, allMethods);
    for (const Case& c : cases) {
        OptionsInput input = UntouchedInput(shown);
        input.texts.threads = c.text;
        EXPECT_EQ(StoreOptions(input, shown, s).threadCount, c.threads);
    }
}

TEST(OptionsStore, ColourCountComesOnlyFromTheList)
{
    struct Case { int index; const char16_t* text; int32_t colors; };
    // The text decides, not the index: "9999" typed over entry 0 names no entry, and the old 4096
    // stays. The text has to match an entry as a whole, so " 64" and "64abc" are not taken for 64.
    const Case cases[] = {
        {3, u"32768", 32768}, {0, u"64", 64},       {1, u"512", 512},    // picked entries
        {-1, u"512", 512},    {-1, u"32768", 32768},                     // typed, naming an entry
        {-1, u"100", 4096},   {-1, u"", 4096},       {-1, u" 64", 4096},  // typed, naming none
        {-1, u"64abc", 4096}, {-1, u"99999", 4096},  {0, u"9999", 4096},  // typed over a pick
    };
    RenderSettings s = WindowSettings();
    s.colorCount = s.maxIterations = 4096;
    OptionsShown shown = LoadOptions(s, allMethods);
    for (const Case& c : cases) {
        OptionsInput input = UntouchedInput(shown);
        input.colorIndex = c.index;
        input.colorText = c.text;
        RenderSettings stored = StoreOptions(input, shown, s);
        EXPECT_EQ(stored.colorCount, c.colors) << c.index;
        EXPECT_EQ(stored.maxIterations, c.colors);
    }
}

TEST(OptionsStore, MethodIsTheFirstSetButton)
{
    RenderSettings s = WindowSettings();
    s.method = METHOD_CPP;
    OptionsShown shown = LoadOptions(s, allMethods);
    // checked: bit m set when the button of method m is set
    struct Case { unsigned checked; int32_t method; };
    // When two buttons are set, the lower method number wins: FPU before SSE2 and C++ before AVX.
    const Case cases[] = {
        {1u << METHOD_FPU, METHOD_FPU},   {1u << METHOD_SSE, METHOD_SSE}, {1u << METHOD_CPP, METHOD_CPP},
        {1u << METHOD_SSE2, METHOD_SSE2}, {1u << METHOD_AVX, METHOD_AVX}, {1u << METHOD_AVX2, METHOD_AVX2},
        {(1u << METHOD_SSE2) | (1u << METHOD_FPU), METHOD_FPU},
        {(1u << METHOD_AVX) | (1u << METHOD_CPP), METHOD_CPP},
        {0u, METHOD_CPP},  // no button set: the method stays
    };
    for (const Case& c : cases) {
        OptionsInput input = UntouchedInput(shown);
        // Bit m of the mask becomes the state of button m. All buttons are rewritten, so the one
        // set by UntouchedInput does not remain.
        for (int m = 0; m < methodCount; ++m) input.buttonChecked[m] = (c.checked >> m) & 1u;
        EXPECT_EQ(StoreOptions(input, shown, s).method, c.method);
    }
}

TEST(OptionsStore, LayoutChangeComparesTheTypedWidth)
{
    struct Case { const char16_t* width; const char16_t* height; const char16_t* threads; bool changed; };
    // 797 would be rounded up to 800 and still counts as a change, because the width is compared
    // as typed. The sizes 0 and -3 are replaced by the old ones first, so nothing has changed
    // there.
    const Case cases[] = {
        {u"800", u"600", u"4", false}, {u"797", u"600", u"4", true}, {u"804", u"600", u"4", true},
        {u"800", u"601", u"4", true},  {u"800", u"600", u"5", true}, {u"0", u"-3", u"4", false},
    };
    RenderSettings s = WindowSettings();
    s.threadCount = 4;
    s.workerBuffersStale = false;
    OptionsShown shown = LoadOptions(s, allMethods);
    for (const Case& c : cases) {
        OptionsInput input = UntouchedInput(shown);
        input.texts.width = c.width;
        input.texts.height = c.height;
        input.texts.threads = c.threads;
        RenderSettings stored = StoreOptions(input, shown, s);
        EXPECT_EQ(WorkerLayoutChanged(s, stored), c.changed);
        EXPECT_EQ(stored.workerBuffersStale, c.changed);
    }
}

TEST(OptionsStore, ThreadCapKeepsBuffersWhenNothingElseChanged)
{
    RenderSettings s = WindowSettings();
    s.threadCount = 64;
    s.workerBuffersStale = false;
    OptionsShown shown = LoadOptions(s, allMethods);
    OptionsInput input = UntouchedInput(shown);
    // The count is capped at 64 before the comparison and then equals the old one. Comparing the
    // typed 100 would release the worker buffers for nothing.
    input.texts.threads = u"100";
    RenderSettings stored = StoreOptions(input, shown, s);
    EXPECT_EQ(stored.threadCount, 64);
    EXPECT_FALSE(WorkerLayoutChanged(s, stored));
    EXPECT_FALSE(stored.workerBuffersStale);
}

// The field a refusal selects and names is the one whose value made the view or the frame
// impossible: the one the user edited, else the larger; and the reason fits what happened.
TEST(OptionsCheck, RefusalNamesTheFieldThatMadeTheViewOrFrameImpossible)
{
    // A null text leaves that field as the dialog showed it, so each case names just the fields
    // the user edited.
    struct Case {
        const char* name;
        const char16_t* xMin;
        const char16_t* xMax;
        const char16_t* yMin;
        const char16_t* yMax;
        const char16_t* width;
        const char16_t* height;
        int field;
        const char16_t* message;
    };
    // Where both sizes are edited, the larger one is blamed: the height for 4 x 134217729, the
    // width for 2147483647 x 1. Two equal sizes name the width.
    const Case cases[] = {
        // The x range only places the centre; 1e308 leaves no room for the width beside it.
        {"1e308 in the left x", u"1e308", nullptr, nullptr, nullptr, nullptr, nullptr, IDC_XMIN,
         u"左上座標の x の値が大きすぎて計算できません。"},
        {"-1e308 in the right x", nullptr, u"-1e308", nullptr, nullptr, nullptr, nullptr, IDC_XMAX,
         u"右下座標の x の値が大きすぎて計算できません。"},
        // Narrower than before, the y range is the computed one.
        {"1e308 in the top y at 400 x 600", nullptr, nullptr, u"1e308", nullptr, u"400", u"600", IDC_YMIN,
         u"左上座標の y の値が大きすぎて計算できません。"},
        // The width that follows from this height overflows: the larger edge made it.
        {"y from -1e308 to 0", nullptr, nullptr, u"-1e308", u"0", nullptr, nullptr, IDC_YMIN,
         u"左上座標の y の値では範囲が大きすぎて計算できません。"},
        {"top y moved onto the bottom one", nullptr, nullptr, u"1", nullptr, nullptr, nullptr, IDC_YMIN,
         u"左上座標の y の値では範囲の幅が 0 になり計算できません。"},
        // A height whose rows have no step: the kept range is at fault, not the x fields.
        {"height 5e-324", nullptr, nullptr, u"0", u"5e-324", nullptr, nullptr, IDC_YMAX,
         u"右下座標の y の値では範囲の幅が 0 になり計算できません。"},
        // Frames no BMP file holds, the window cannot draw, or no address space fits.
        {"100000 x 100000", nullptr, nullptr, nullptr, nullptr, u"100000", u"100000", IDC_WIDTH,
         u"画像サイズ 100000 x 100000 の画像は大きすぎて作れません。"},
        {"only the height typed", nullptr, nullptr, nullptr, nullptr, nullptr, u"2000000000", IDC_HEIGHT,
         u"画像サイズ 800 x 2000000000 の画像は大きすぎて作れません。"},
        {"4 x 134217729", nullptr, nullptr, nullptr, nullptr, u"4", u"134217729", IDC_HEIGHT,
         u"画像サイズ 4 x 134217729 の画像は大きすぎて作れません。"},
        {"2147483647 x 1", nullptr, nullptr, nullptr, nullptr, u"2147483647", u"1", IDC_WIDTH,
         u"画像サイズ 2147483647 x 1 の画像は大きすぎて作れません。"},
    };
    const RenderSettings s = WindowSettings();
    const OptionsShown shown = LoadOptions(s, allMethods);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptionsInput input = UntouchedInput(shown);
        if (c.xMin) input.texts.xMin = c.xMin;
        if (c.xMax) input.texts.xMax = c.xMax;
        if (c.yMin) input.texts.yMin = c.yMin;
        if (c.yMax) input.texts.yMax = c.yMax;
        if (c.width) input.texts.width = c.width;
        if (c.height) input.texts.height = c.height;
        OptionsRefusal refusal{};
        EXPECT_FALSE(CheckOptions(input, shown, s, &refusal));
        EXPECT_EQ(refusal.field, c.field);
        EXPECT_EQ(ToUtf8(refusal.text), ToUtf8(c.message));
    }
    // Far out, a height the x centre shown cannot hold either: the typed height is at fault.
    RenderSettings far = s;
    // Doubles near 1e15 are 0.125 apart. The width that follows from a height of 1e-5 is about
    // 1.3e-5, so both x edges would round to the centre although no x field was touched.
    far.view = ViewRect{1e15 - 4.0 / 3, 1e15 + 4.0 / 3, -1.0, 1.0};
    const OptionsShown farShown = LoadOptions(far, allMethods);
    OptionsInput thin = UntouchedInput(farShown);
    thin.texts.yMin = u"0";
    thin.texts.yMax = u"1e-5";
    OptionsRefusal refusal{};
    EXPECT_FALSE(CheckOptions(thin, farShown, far, &refusal));
    EXPECT_EQ(refusal.field, IDC_YMAX);
    EXPECT_EQ(ToUtf8(refusal.text), ToUtf8(u"右下座標の y の値では範囲の幅が 0 になり計算できません。"));

    // The largest frame a BMP file holds and the window draws passes where the address space
    // holds it.
    OptionsInput largest = UntouchedInput(shown);
    largest.texts.width = u"23172";
    largest.texts.height = u"23169";
    // The pixels take 2,147,488,272 bytes, slightly more than 2 GiB, so the answer depends on the
    // address space of the running process. The null refusal shows that a caller interested in the
    // answer alone need not supply one.
    EXPECT_EQ(CheckOptions(largest, shown, s, nullptr), AddressSpaceBytes() >= uint64_t(23172) * 23169 * 4);
}

TEST(OptionsWidth, RoundsUpToAMultipleOfFour)
{
    struct Case { int32_t typed, rounded; };
    // INT32_MAX - 3 is already a multiple of four. INT32_MAX stays as it is, since the next
    // multiple, 2^31, does not fit 32 bits.
    const Case cases[] = {{801, 804}, {800, 800}, {797, 800}, {1, 4}, {4, 4}, {803, 804},
                          {INT32_MAX - 3, INT32_MAX - 3}, {INT32_MAX, INT32_MAX}};
    for (const Case& c : cases) EXPECT_EQ(RoundImageWidth(c.typed), c.rounded) << c.typed;
}

TEST(OptionsFit, WiderOrSameProportionsKeepY)
{
    // The height 2 stays and the width becomes 2 * 800 / 600 = 8/3 about the old centre -0.5,
    // which gives -11/6 and 5/6. The last two arguments are the size before the change.
    ViewRect fitted = FitViewRect(ViewRect{-2.0, 1.0, -1.0, 1.0}, 800, 600, 800, 600);
    EXPECT_DOUBLE_EQ(fitted.xMin, -11.0 / 6.0);
    EXPECT_DOUBLE_EQ(fitted.xMax, 5.0 / 6.0);
    EXPECT_EQ(fitted.xMax - fitted.xMin, 800 * 2.0 / 600);
    EXPECT_EQ(fitted.yMin, -1.0);
    EXPECT_EQ(fitted.yMax, 1.0);

    // 2 to 1 is wider than the old 4 to 3, so y is kept. The height 1 gives the width 2 about the
    // centre 0.5.
    fitted = FitViewRect(ViewRect{0.0, 1.0, 2.0, 3.0}, 1000, 500, 800, 600);
    EXPECT_EQ(fitted.xMin, -0.5);
    EXPECT_EQ(fitted.xMax, 1.5);
    EXPECT_EQ(fitted.yMin, 2.0);
    EXPECT_EQ(fitted.yMax, 3.0);
}

TEST(OptionsFit, NarrowerProportionsKeepX)
{
    ViewRect start = WindowStartView();
    // 3 to 4 is narrower than 4 to 3, so x is kept and y is computed: 800 * (8/3) / 600 = 32/9,
    // half of it on each side of zero.
    ViewRect fitted = FitViewRect(start, 600, 800, 800, 600);
    EXPECT_EQ(fitted.xMin, start.xMin);
    EXPECT_EQ(fitted.xMax, start.xMax);
    // Written in the same order of operations as the tested code needs for equal bits; another
    // order could differ in the last digit and fail the exact comparisons.
    double half = 800 * (start.xMax - start.xMin) / 600 * 0.5;
    EXPECT_EQ(fitted.yMin, -half);
    EXPECT_EQ(fitted.yMax, half);
    EXPECT_DOUBLE_EQ(fitted.yMax, 16.0 / 9.0);
}

TEST(OptionsFit, ReversedYRangeReversesX)
{
    // The height is -2 here, so the computed width is -8/3. Its sign is carried over, and xMin
    // ends up as the larger edge.
    ViewRect fitted = FitViewRect(ViewRect{-1.0, 1.0, 1.0, -1.0}, 800, 600, 800, 600);
    EXPECT_GT(fitted.xMin, fitted.xMax);
    EXPECT_DOUBLE_EQ(fitted.xMin, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(fitted.xMax, -4.0 / 3.0);
}

TEST(OptionsFit, DegenerateSizesDoNotDivideByZero)
{
    ViewRect view{-2.0, 1.0, -1.0, 1.0};
    // A new size of zero gives no proportions to fit to, so the view comes back unchanged.
    EXPECT_TRUE(SameView(FitViewRect(view, 0, 600, 800, 600), view));
    EXPECT_TRUE(SameView(FitViewRect(view, 800, 0, 800, 600), view));
    // An old size of zero is harmless to the result: y is kept, and x is fitted to 800 x 600 as in
    // the ordinary case.
    ViewRect fitted = FitViewRect(view, 800, 600, 0, 0);
    EXPECT_EQ(fitted.yMin, -1.0);
    EXPECT_DOUBLE_EQ(fitted.xMax, 5.0 / 6.0);
}

TEST(OptionsDefaults, ConfirmedAtDefaultSizeGiveTheStartViewExactly)
{
    RenderSettings s = WindowSettings();
    // A deep view and a square image before the defaults make sure that nothing of the old state
    // shows in the result.
    s.view = ViewRect{-0.7436438870371, -0.7436438870370, 0.1318259042053, 0.131825904205375};
    s.imageWidth = 400;
    s.imageHeight = 400;
    OptionsShown shown = LoadOptions(s, allMethods);
    SetOptionsDefaults(&shown);
    // The text 1.3333 is not 4/3, yet the fitted view is exact. y reads as exactly -1 and 1, the x
    // texts are symmetrical and only supply the centre 0, and the width is computed again as 2 *
    // 800 / 600.
    RenderSettings stored = StoreOptions(UntouchedInput(shown), shown, s);
    EXPECT_EQ(stored.imageWidth, 800);
    EXPECT_EQ(stored.imageHeight, 600);
    ViewRect fitted = FitViewRect(stored.view, 800, 600, 800, 600);
    EXPECT_TRUE(SameView(fitted, WindowStartView()));
    EXPECT_EQ(fitted.xMin, -4.0 / 3.0);
    EXPECT_EQ(fitted.xMax, 4.0 / 3.0);
    EXPECT_EQ(fitted.yMin, -1.0);
    EXPECT_EQ(fitted.yMax, 1.0);
}

TEST(OptionsFit, FitViewToImageWorksOnTheProcessSettings)
{
    // This test has no fixture, so it keeps a copy and writes it back at the end. The checks
    // between are EXPECTs, which go on after a failure and so reach that line.
    RenderSettings saved = renderSettings;
    renderSettings = WindowSettings();
    renderSettings.view = ViewRect{-2.0, 1.0, -1.0, 1.0};
    // The arguments are the previous size; the new one is read from renderSettings. In the second
    // call below, 600 x 800 replaces 800 x 600, and therefore x is the range kept.
    FitViewToImage(800, 600);
    EXPECT_DOUBLE_EQ(renderSettings.view.xMin, -11.0 / 6.0);
    EXPECT_DOUBLE_EQ(renderSettings.view.xMax, 5.0 / 6.0);
    renderSettings.imageWidth = 600;
    renderSettings.imageHeight = 800;
    renderSettings.view = WindowStartView();
    FitViewToImage(800, 600);
    EXPECT_EQ(renderSettings.view.xMin, -4.0 / 3.0);
    EXPECT_DOUBLE_EQ(renderSettings.view.yMax, 16.0 / 9.0);
    renderSettings = saved;
}

// The window shows a frame whose last row starts at most 2^31 - 1 bytes into the bitmap (and
// whose row fits 2^31 - 1 bytes); a BMP holds up to 2^32 - 55 bytes. Both sides of each limit.
TEST(FrameSize, TheWindowShowsFramesWhoseLastRowStartsBelowTwoGibibytes)
{
    struct Case { int64_t width, height; bool fits, shows; };
    // The last row starts at width * 4 * (height - 1) bytes: for 23172 x 23170 that is
    // 2,147,488,272, just past 2^31 - 1. A single row of 1073741810 pixels takes 2^32 - 56 bytes
    // and fits a BMP; one pixel more does not. The huge 64-bit sizes must be refused before they
    // are multiplied, or the product would overflow.
    const Case cases[] = {
        {800, 600, true, true},
        {23168, 23168, true, true},          // last row at 2,146,932,224
        {23172, 23169, true, true},          // 2,147,395,584
        {23172, 23170, true, false},         // 2,147,488,272
        {23200, 23200, true, false},
        {4, 134217728, true, true},          // 2^31 - 16
        {4, 134217729, true, false},         // 2^31
        {16384, 32768, true, true},          // 2^31 - 65536
        {16384, 32769, true, false},         // 2^31
        {536870908, 1, true, true},          // a row of 2^31 - 4 bytes
        {536870912, 1, true, false},         // a row of 2^31 bytes
        {268435452, 2, true, true},
        {32768, 32767, true, false},
        {1073741810, 1, true, false},        // the largest BMP of one row
        {1073741811, 1, false, false},
        {40000, 40000, false, false},
        {0, 600, false, false}, {800, 0, false, false}, {-4, 600, false, false},
        {INT64_MAX, INT64_MAX, false, false}, {int64_t(INT32_MAX) + 1, 1, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameSizeFits(c.width, c.height), c.fits) << c.width << " x " << c.height;
        EXPECT_EQ(FrameSizeShows(c.width, c.height), c.shows) << c.width << " x " << c.height;
    }
}

namespace {

// Fails as if memory had run out, but leaves a header with the new size and no pixels. A commit
// that took over the buffer before looking at the answer would be noticed by its width.
bool refuseFrameBuffer(FrameBuffer* buffer, int32_t width, int32_t height)
{
    *buffer = FrameBuffer{};
    FillFrameHeader(&buffer->header, width, height);
    return false;
}

int frameBufferRequests = 0;

// Counts the requests, which tells a size refused beforehand from one refused by the allocation:
// the commit returns false in both cases.
bool countAndRefuseFrameBuffer(FrameBuffer* buffer, int32_t width, int32_t height)
{
    ++frameBufferRequests;
    return refuseFrameBuffer(buffer, width, height);
}

// The process-wide settings, frame buffer and worker blocks, as a small window would have them.
class OptionsCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Plain copies: the saved buffer and jobs still point to the memory they had, which
        // nothing may free until TearDown has put them back.
        savedSettings = renderSettings;
        savedBuffer = frameBuffer;
        renderSettings = WindowSettings();
        renderSettings.imageWidth = 80;
        renderSettings.imageHeight = 60;
        renderSettings.threadCount = 3;
        renderSettings.workerBuffersStale = false;
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 80, 60));
        // Five jobs get a block although just three threads are set, so a test can see exactly
        // which ones a commit releases.
        for (int i = 0; i < 5; ++i) {
            savedJobs[i] = workerJobs[i];
            workerJobs[i].block = ::operator new(64);
        }
    }
    // The buffer left by the test is destroyed before the saved one takes its place, since
    // afterwards nothing would point to it. Blocks already released are null, and deleting null
    // does nothing.
    void TearDown() override
    {
        DestroyFrameBuffer(&frameBuffer);
        frameBuffer = savedBuffer;
        renderSettings = savedSettings;
        for (int i = 0; i < 5; ++i) {
            ::operator delete(workerJobs[i].block);
            workerJobs[i] = savedJobs[i];
        }
    }
    // Goes through loading and storing instead of setting the fields directly, so the clamping,
    // the kept values and the stale flag come out as for a real confirmation. It starts from the
    // process settings as they are at the call.
    RenderSettings Typed(const char16_t* width, const char16_t* height, const char16_t* threads)
    {
        OptionsShown shown = LoadOptions(renderSettings, allMethods);
        OptionsInput input = UntouchedInput(shown);
        input.texts.width = width;
        input.texts.height = height;
        input.texts.threads = threads;
        return StoreOptions(input, shown, renderSettings);
    }
    // Returns a bit mask in which bit i is set when job i has no block any more. 0x7 stands for
    // the first three jobs and 0x1F for all five.
    int FreedJobs() const
    {
        int freed = 0;
        for (int i = 0; i < 5; ++i) freed |= (workerJobs[i].block == nullptr) << i;
        return freed;
    }
    RenderSettings savedSettings;
    FrameBuffer savedBuffer;
    WorkerJob savedJobs[5];
};

}  // namespace

TEST_F(OptionsCommit, RoundsTheWidthAndReplacesTheFrameBuffer)
{
    // 81 is rounded up to 84 in the settings and in the frame buffer alike, so both describe rows
    // of the same length.
    ASSERT_TRUE(CommitOptions(Typed(u"81", u"50", u"3"), CreateFrameBuffer));
    EXPECT_EQ(renderSettings.imageWidth, 84);
    EXPECT_EQ(renderSettings.imageHeight, 50);
    EXPECT_EQ(frameBuffer.header.biWidth, 84);
    EXPECT_EQ(frameBuffer.header.biHeight, 50);
    ASSERT_NE(frameBuffer.pixels, nullptr);
    frameBuffer.pixels[84 * 50 - 1] = 0x123456;  // the whole block belongs to the new size
    EXPECT_TRUE(renderSettings.workerBuffersStale);
    // 84 x 50 is wider than 80 x 60: y stays, x is refitted around its centre.
    EXPECT_EQ(renderSettings.view.yMin, -1.0);
    EXPECT_EQ(renderSettings.view.xMax, 84 * 2.0 / 50 * 0.5);
}

TEST_F(OptionsCommit, ReleasesTheBuffersOfTheOldThreads)
{
    ASSERT_TRUE(CommitOptions(Typed(u"80", u"60", u"5"), CreateFrameBuffer));
    EXPECT_EQ(renderSettings.threadCount, 5);
    // The three jobs of the old thread count are released. Jobs 3 and 4 keep their blocks,
    // although the new count of five includes them.
    EXPECT_EQ(FreedJobs(), 0x7);
    EXPECT_TRUE(renderSettings.workerBuffersStale);
}

TEST_F(OptionsCommit, TypedWidthThatRoundsBackStillReleases)
{
    // 77 rounds up to 80, the width already in use. The stale flag was set when the typed width
    // was stored, and the commit follows it rather than comparing the rounded widths.
    ASSERT_TRUE(CommitOptions(Typed(u"77", u"60", u"3"), CreateFrameBuffer));
    EXPECT_EQ(renderSettings.imageWidth, 80);
    EXPECT_EQ(FreedJobs(), 0x7);
    EXPECT_TRUE(renderSettings.workerBuffersStale);
}

TEST_F(OptionsCommit, UnchangedLayoutKeepsTheWorkerBuffers)
{
    ASSERT_TRUE(CommitOptions(Typed(u"80", u"60", u"3"), CreateFrameBuffer));
    EXPECT_EQ(FreedJobs(), 0);
    EXPECT_FALSE(renderSettings.workerBuffersStale);
    EXPECT_NE(frameBuffer.pixels, nullptr);
}

TEST_F(OptionsCommit, AFrameOfTheSameSizeStaysInTheNewBuffer)
{
    // The frame in view is shown while the next one is computed, so it must survive the new
    // buffer; one of another size cannot, and the new buffer starts black.
    struct Case {
        const char16_t* width;
        const char16_t* height;
        uint32_t last;  // the new buffer's last word
    };
    // The two other rows change one size each, by the smallest step that remains after rounding,
    // and both must lose the old picture.
    const Case cases[] = {{u"80", u"60", 0x00ABCDEFu}, {u"84", u"60", 0u}, {u"80", u"61", 0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.width, c.width + 2) << " x " << std::string(c.height, c.height + 2));
        // Every round starts from a fresh 80 x 60 buffer, because the round before has replaced
        // both the buffer and the size.
        DestroyFrameBuffer(&frameBuffer);
        renderSettings.imageWidth = 80;
        renderSettings.imageHeight = 60;
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 80, 60));
        // The first word differs from the others in its lowest bit, 0x00ABCDEE. Checking both ends
        // shows that the whole block was copied and that it starts at the right place.
        for (size_t i = 0; i < 80 * 60; ++i) frameBuffer.pixels[i] = 0x00ABCDEFu ^ static_cast<uint32_t>(i == 0);
        ASSERT_TRUE(CommitOptions(Typed(c.width, c.height, u"3"), CreateFrameBuffer));
        const size_t words = static_cast<size_t>(frameBuffer.header.biWidth) * static_cast<size_t>(frameBuffer.header.biHeight);
        EXPECT_EQ(frameBuffer.pixels[words - 1], c.last);
        EXPECT_EQ(frameBuffer.pixels[0], c.last ? 0x00ABCDEEu : 0u);
    }
}

TEST_F(OptionsCommit, SizeWithoutFrameBufferChangesNothing)
{
    struct Case { const char16_t* width; const char16_t* height; CreateFrameBufferFunction create; };
    const Case cases[] = {
        {u"40000", u"40000", CreateFrameBuffer},     // pixel block beyond 32 bits
        {u"2147483647", u"1", CreateFrameBuffer},    // rounding would overflow
        {u"65536", u"16384", CreateFrameBuffer},     // exactly 4 GiB of pixels
        {u"96", u"64", refuseFrameBuffer},           // memory not available
    };
    for (const Case& c : cases) {
        RenderSettings before = renderSettings;
        FrameBuffer bufferBefore = frameBuffer;
        // The thread count, the view and the colour count change along with the size, so a commit
        // that stored some of them before failing would be noticed.
        RenderSettings stored = Typed(c.width, c.height, u"2");
        stored.view.xMin = -3.0;
        stored.colorCount = stored.maxIterations = 512;
        EXPECT_FALSE(CommitOptions(stored, c.create));
        // Compares the whole structure, so a changed field counts even if no check here names it.
        EXPECT_EQ(std::memcmp(&renderSettings, &before, sizeof before), 0);
        EXPECT_EQ(frameBuffer.pixels, bufferBefore.pixels);
        EXPECT_EQ(frameBuffer.header.biWidth, 80);
        EXPECT_EQ(frameBuffer.header.biHeight, 60);
        // The old frame and layout stay in use after the refusal, so the worker blocks must
        // survive despite the new thread count.
        EXPECT_EQ(FreedJobs(), 0);
    }
}

// A frame the window could not draw is refused before any memory is asked for; one at the
// limit is asked for (and here refused by the stand-in, so no 2 GiB are taken).
TEST_F(OptionsCommit, FrameTheWindowCannotShowIsNeverAskedFor)
{
    struct Case { const char16_t* width; const char16_t* height; int requests; };
    const Case cases[] = {
        {u"23172", u"23169", 1}, {u"23172", u"23170", 0}, {u"23200", u"23200", 0},
        {u"4", u"134217728", 1}, {u"4", u"134217729", 0}, {u"16384", u"32769", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << ToUtf8(c.width) << " x " << ToUtf8(c.height));
        RenderSettings before = renderSettings;
        // The counter is shared by the whole file and has to start at zero for each size.
        frameBufferRequests = 0;
        EXPECT_FALSE(CommitOptions(Typed(c.width, c.height, u"2"), countAndRefuseFrameBuffer));
        EXPECT_EQ(frameBufferRequests, c.requests);
        EXPECT_EQ(std::memcmp(&renderSettings, &before, sizeof before), 0);
        EXPECT_EQ(frameBuffer.header.biWidth, 80);
        EXPECT_EQ(FreedJobs(), 0);
    }
}

// After a size change the frame in view keeps its own buffer until the new frame is complete
// (then it goes) or will not come (then it is the frame buffer again, with the settings and the
// history it was shown with, and the worker buffers of the other layout are released).
TEST_F(OptionsCommit, ASizeChangeKeepsTheFrameInViewUntilTheNextEnds)
{
    frameBuffer.pixels[80 * 60 - 1] = 0x00ABCDEFu;
    // The fixture does not save the view history and the shown state, so this test does it and
    // restores them at its end.
    const ViewHistory savedHistory = viewHistory;
    const ShownState savedShown = shownState;
    // Records the present settings as those of the frame in view. RestoreShownFrame goes back to
    // this record later.
    NoteShownFrame();
    const RenderSettings shown = renderSettings;
    const uint32_t* shownPixels = frameBuffer.pixels;
    // The cancelled round has to come first: it brings the 80 x 60 frame back for the second
    // round, while a completed frame lets that buffer go.
    for (bool completes : {false, true}) {
        SCOPED_TRACE(completes ? "completed" : "cancelled");
        ASSERT_TRUE(CommitOptions(Typed(u"120", u"40", u"2"), CreateFrameBuffer, true));
        EXPECT_EQ(frameBuffer.header.biWidth, 120);
        // The pointer itself is compared: the frame in view is the old buffer set aside and not a
        // copy of it.
        EXPECT_EQ(FrameBufferInView().pixels, shownPixels);
        EXPECT_EQ(FrameBufferInView().pixels[80 * 60 - 1], 0x00ABCDEFu);
        // A second change before any frame keeps the same frame in view.
        ASSERT_TRUE(CommitOptions(Typed(u"100", u"40", u"2"), CreateFrameBuffer, true));
        EXPECT_EQ(FrameBufferInView().pixels, shownPixels);
        // Changed after both commits, so that the restoring can be seen to leave this one setting
        // alone.
        renderSettings.autoZoomSteps = 7;
        // The commits have released some blocks. Filling the gaps makes the release done by the
        // restore visible on its own.
        for (int i = 0; i < 5; ++i) {
            if (!workerJobs[i].block) workerJobs[i].block = ::operator new(64);
        }
        if (completes) {
            // Noting the new frame as shown ends the old one's use: the buffer set aside is gone,
            // and the frame in view is the frame buffer again.
            NoteShownFrame();
            EXPECT_EQ(replacedFrameBuffer.pixels, nullptr);
            EXPECT_EQ(FrameBufferInView().pixels, frameBuffer.pixels);
            EXPECT_EQ(frameBuffer.header.biWidth, 100);
        } else {
            ASSERT_TRUE(RestoreShownFrame());
            EXPECT_EQ(replacedFrameBuffer.pixels, nullptr);
            EXPECT_EQ(frameBuffer.pixels, shownPixels);
            EXPECT_EQ(frameBuffer.header.biWidth, 80);
            EXPECT_EQ(renderSettings.imageWidth, shown.imageWidth);
            EXPECT_EQ(renderSettings.imageHeight, shown.imageHeight);
            EXPECT_EQ(renderSettings.threadCount, shown.threadCount);
            EXPECT_EQ(std::memcmp(&renderSettings.view, &shown.view, sizeof(ViewRect)), 0);
            // The next exploration's count is no part of what is shown.
            EXPECT_EQ(renderSettings.autoZoomSteps, 7);
            // All five blocks were made for the layout that was given up, so none may be reused
            // with the restored size and thread count.
            EXPECT_EQ(FreedJobs(), 0x1F);
            EXPECT_TRUE(renderSettings.workerBuffersStale);
        }
    }
    viewHistory = savedHistory;
    shownState = savedShown;
}
