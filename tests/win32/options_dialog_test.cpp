/*
 * Drives the options dialog as a user would and checks what it shows, what it stores and what it
 * refuses. A test sets the global renderSettings, hands a step to RunOptionsWith, and the step
 * runs against the live dialog: it reads or fills controls and then closes it. Results come back
 * through captured locals, and the expectations run after the dialog is gone, against
 * renderSettings, frameBuffer, needsRecompute, the render count and the recorded message boxes. A
 * second group parses dialog templates straight from the program's resources and compares them
 * item by item with literal tables.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/shell.h"
#include "app/shell_win32.h"
#include "render/palette.h"
#include "dialogs/dialog_ids.h"
#include "app/options_win32.h"
#include "render/cpu.h"
#include "render/deep.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "tests/win32/win32_test_support.h"

namespace {

using Step = std::function<void(HWND dialog)>;

// Bridges a plain function pointer with a context pointer to a std::function. The context must be
// a Step that is still alive whenever the driver calls this.
void CallStep(HWND dialog, void* context)
{
    (*static_cast<Step*>(context))(dialog);
}

// Opens the options dialog through the menu command; step fills it and closes it. False when
// the watchdog had to close a dialog the step left open.
bool RunOptionsWith(HWND window, Step step)
{
    // The driver keeps only the address of step, the by-value parameter of this function, so it
    // has to be stopped before the function returns. One run may call the step several times: when
    // the dialog is reopened after a failure, the same Step object gets the new dialog too, and
    // its captured state carries over.
    StartDialogDriver(CallStep, &step, 10000);
    SendCommand(window, IDM_OPTIONS);
    return StopDialogDriver();
}

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal, and
// a NaN equals itself when the bits match. That makes it fit for proving a double was left
// untouched.
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Field by field rather than one memcmp, so padding bytes cannot spoil the result. A field added
// to RenderSettings is not covered by the tests that expect unchanged settings until it is listed
// here.
bool SameSettings(const RenderSettings& a, const RenderSettings& b)
{
    return SameBits(a.view.xMin, b.view.xMin) && SameBits(a.view.xMax, b.view.xMax) &&
           SameBits(a.view.yMin, b.view.yMin) && SameBits(a.view.yMax, b.view.yMax) &&
           a.imageWidth == b.imageWidth && a.imageHeight == b.imageHeight && a.colorCount == b.colorCount &&
           a.maxIterations == b.maxIterations && a.bailout == b.bailout && a.threadCount == b.threadCount &&
           a.method == b.method && a.autoZoomSteps == b.autoZoomSteps &&
           a.workerBuffersStale == b.workerBuffersStale && a.colorScheme == b.colorScheme;
}

// A view that every point leaves at once, so frames with many colours cost nothing.
const ViewRect outsideView{10.0, 12.0, 10.0, 11.5};

bool ButtonEnabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

bool ButtonChecked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// BM_CLICK is sent, so the button has handled the click, and its parent the resulting
// notification, before this returns. A radio button's new check state can therefore be read on the
// next line.
void ClickButton(HWND dialog, int id)
{
    SendDlgItemMessageW(dialog, id, BM_CLICK, 0, 0);
}

// The index is zero-based in list order, so 1 is 512 and 2 is 4096. CB_SETCURSEL changes the
// selection and the text shown but raises no CBN_SELCHANGE, so a test using this relies on the
// dialog reading the combo box when it is confirmed.
void PickColorEntry(HWND dialog, int index)
{
    SendDlgItemMessageW(dialog, IDC_COLORS, CB_SETCURSEL, index, 0);
}

// Fixed answers with the signature of the processor probes, so a test can enable or disable each
// vector button regardless of the machine it runs on.
bool noSse() { return false; }
bool yesSse() { return true; }

// A copy of what the dialog displayed, taken while its controls exist. Expectations after
// RunOptionsWith need it, because by then the window handles are no longer valid.
struct Shown {
    std::wstring xMin, xMax, yMin, yMax, width, height, threads, colorText;
    int colorCount = -1;
    // CB_GETCURSEL answers -1 when nothing is selected, so -2 tells a dialog that was never read
    // apart from one without a selection.
    int colorIndex = -2;
    std::vector<std::wstring> colorEntries;
    bool checked[methodCount] = {};
    bool enabled[methodCount] = {};
    RECT frame = {};
    POINT clientOrigin = {};
    std::wstring caption;
};

// Indexed by METHOD_ value, so the order has to follow those constants and not the layout on
// screen. Shown::checked and Shown::enabled are filled through this table and share its indexing.
const int buttonIds[methodCount] = {IDC_FPU, IDC_SSE, IDC_CPP, IDC_SSE2, IDC_AVX, IDC_AVX2, IDC_DEEP};

Shown ReadDialog(HWND dialog)
{
    Shown s;
    s.xMin = ControlText(dialog, IDC_XMIN);
    s.xMax = ControlText(dialog, IDC_XMAX);
    s.yMin = ControlText(dialog, IDC_YMIN);
    s.yMax = ControlText(dialog, IDC_YMAX);
    s.width = ControlText(dialog, IDC_WIDTH);
    s.height = ControlText(dialog, IDC_HEIGHT);
    s.threads = ControlText(dialog, IDC_THREADS);
    s.colorText = ControlText(dialog, IDC_COLORS);
    // Sent messages return an LRESULT, and the combo box reports failure as CB_ERR, which is -1.
    // The loop below then runs zero times and leaves colorEntries empty.
    s.colorCount = static_cast<int>(SendDlgItemMessageW(dialog, IDC_COLORS, CB_GETCOUNT, 0, 0));
    s.colorIndex = static_cast<int>(SendDlgItemMessageW(dialog, IDC_COLORS, CB_GETCURSEL, 0, 0));
    for (int i = 0; i < s.colorCount; ++i) {
        // CB_GETLBTEXT takes no buffer size and copies the whole entry, so entries must stay below
        // 32 characters including the terminator. The longest expected here, 32768, needs six.
        wchar_t entry[32] = {};
        SendDlgItemMessageW(dialog, IDC_COLORS, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        s.colorEntries.push_back(entry);
    }
    for (int m = 0; m < methodCount; ++m) {
        s.checked[m] = ButtonChecked(dialog, buttonIds[m]);
        s.enabled[m] = ButtonEnabled(dialog, buttonIds[m]);
    }
    GetWindowRect(dialog, &s.frame);
    // clientOrigin starts as (0, 0), the owner's client corner in its own coordinates, and is
    // converted in place to screen coordinates. GetWindowRect also answers in screen coordinates,
    // so the two can be compared directly.
    ClientToScreen(GetWindow(dialog, GW_OWNER), &s.clientOrigin);
    s.caption = WindowText(dialog);
    return s;
}

class OptionsDialogTest : public MainWindowFixture {
protected:
    void TearDown() override
    {
        // The probes are global and some tests replace them, so the real ones go back after every
        // test. Without this a forced answer would leak into whichever test runs next.
        optionsDialogProbes = OptionsDialogProbes{HasSse, HasSse2, HasAvx, HasAvx2};
        MainWindowFixture::TearDown();
    }
};

TEST_F(OptionsDialogTest, OpensFilledFromTheSettingsAtTheClientCorner)
{
    // The two are set together because the dialog offers a single colour count, and confirming it
    // writes the same number to both.
    renderSettings.colorCount = renderSettings.maxIterations = 4096;
    renderSettings.threadCount = 7;
    renderSettings.method = METHOD_CPP;
    Shown shown;
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        shown = ReadDialog(dialog);
        PressDialogButton(dialog, IDCANCEL);
    }));
    EXPECT_EQ(shown.caption, L"フラクタル設定");
    // The start view's -4/3 appears with six significant digits, while whole numbers such as -1
    // carry no trailing zeros. The text put in by the defaults button is different: -1.3333, with
    // four decimals.
    EXPECT_EQ(shown.xMin, L"-1.33333");
    EXPECT_EQ(shown.xMax, L"1.33333");
    EXPECT_EQ(shown.yMin, L"-1");
    EXPECT_EQ(shown.yMax, L"1");
    EXPECT_EQ(shown.width, L"800");
    EXPECT_EQ(shown.height, L"600");
    EXPECT_EQ(shown.threads, L"7");
    ASSERT_EQ(shown.colorEntries, (std::vector<std::wstring>{L"64", L"512", L"4096", L"32768"}));
    EXPECT_EQ(shown.colorIndex, 2);
    EXPECT_EQ(shown.colorText, L"4096");
    // Checks all the buttons, so a second checked button fails as surely as a missing one.
    for (int m = 0; m < methodCount; ++m) EXPECT_EQ(shown.checked[m], m == METHOD_CPP) << m;
    EXPECT_TRUE(shown.enabled[METHOD_FPU]);
    EXPECT_TRUE(shown.enabled[METHOD_CPP]);
    // The vector buttons depend on the machine running the test, so they are compared with the
    // real probes instead of fixed values. FPU and CPP must be available everywhere.
    EXPECT_EQ(shown.enabled[METHOD_SSE], HasSse());
    EXPECT_EQ(shown.enabled[METHOD_SSE2], HasSse2());
    EXPECT_EQ(shown.enabled[METHOD_AVX], HasAvx());
    EXPECT_EQ(shown.enabled[METHOD_AVX2], HasAvx2());
    EXPECT_EQ(shown.frame.left, shown.clientOrigin.x);
    EXPECT_EQ(shown.frame.top, shown.clientOrigin.y);
}

// Reads any combo box of the dialog in list order. The same 32-character limit per entry applies
// as in ReadDialog, since the control does not bound its copy.
std::vector<std::wstring> ComboEntries(HWND dialog, int id)
{
    std::vector<std::wstring> entries;
    const int count = static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t entry[32] = {};
        SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        entries.push_back(entry);
    }
    return entries;
}

// The colour-scheme row shows the settings' scheme, stores the picked one on OK, and leaves
// the settings alone on Cancel.
TEST_F(OptionsDialogTest, ColorSchemeRowShowsAndStoresTheScheme)
{
    // Each case is a full trip through the dialog. With before GREY and pick STANDARD under OK,
    // the list must open on GREY and the settings must end on STANDARD; with GOLD, FIRE and Cancel
    // they must end on GOLD again.
    struct Case {
        int32_t before;
        int pick;         // entry to select, -1 to leave it
        int button;
        int shownIndex;   // entry the dialog opened with
        int32_t after;
    };
    const Case cases[] = {
        {SCHEME_FIRE, -1, IDOK, SCHEME_FIRE, SCHEME_FIRE},
        {SCHEME_STANDARD, SCHEME_ICE, IDOK, SCHEME_STANDARD, SCHEME_ICE},
        {SCHEME_GREY, SCHEME_STANDARD, IDOK, SCHEME_GREY, SCHEME_STANDARD},
        {SCHEME_GOLD, SCHEME_FIRE, IDCANCEL, SCHEME_GOLD, SCHEME_GOLD},
    };
    for (const Case& c : cases) {
        // Set anew for each case because confirming refits the view to the image size.
        renderSettings.view = outsideView;
        renderSettings.colorScheme = c.before;
        std::vector<std::wstring> entries;
        int shownIndex = -2;
        std::wstring label;
        ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
            entries = ComboEntries(dialog, IDC_SCHEME);
            shownIndex = static_cast<int>(SendDlgItemMessageW(dialog, IDC_SCHEME, CB_GETCURSEL, 0, 0));
            // The pick is passed as a list index although it is a SCHEME_ constant. This works
            // because the list is in the order of those values, so reordering the entries or the
            // constants alone would store the wrong scheme.
            if (c.pick >= 0) SendDlgItemMessageW(dialog, IDC_SCHEME, CB_SETCURSEL, c.pick, 0);
            PressDialogButton(dialog, c.button);
        }));
        EXPECT_EQ(entries, (std::vector<std::wstring>{L"標準", L"金と青", L"炎", L"氷", L"灰色"}));
        EXPECT_EQ(shownIndex, c.shownIndex) << c.before;
        EXPECT_EQ(renderSettings.colorScheme, c.after) << c.before << " " << c.pick;
    }
}

TEST_F(OptionsDialogTest, VectorButtonsFollowTheProcessorProbes)
{
    // One probe per vector method, followed by the button states they must lead to.
    struct Case { bool (*sse)(); bool (*sse2)(); bool (*avx)(); bool (*avx2)(); bool sseOn, sse2On, avxOn, avx2On; };
    // The third row reports AVX2 without AVX on purpose: each button has to follow its own probe,
    // and none may be inferred from another.
    const Case cases[] = {
        {yesSse, yesSse, yesSse, yesSse, true, true, true, true},
        {yesSse, yesSse, yesSse, noSse, true, true, true, false},
        {yesSse, yesSse, noSse, yesSse, true, true, false, true},
        {yesSse, noSse, noSse, noSse, true, false, false, false},
        {noSse, noSse, noSse, noSse, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Installed before the dialog opens, so that they are in place when it decides which
        // buttons to enable.
        optionsDialogProbes = OptionsDialogProbes{c.sse, c.sse2, c.avx, c.avx2};
        Shown shown;
        ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
            shown = ReadDialog(dialog);
            PressDialogButton(dialog, IDCANCEL);
        }));
        EXPECT_TRUE(shown.enabled[METHOD_FPU]);
        EXPECT_TRUE(shown.enabled[METHOD_CPP]);
        EXPECT_EQ(shown.enabled[METHOD_SSE], c.sseOn);
        EXPECT_EQ(shown.enabled[METHOD_SSE2], c.sse2On);
        EXPECT_EQ(shown.enabled[METHOD_AVX], c.avxOn);
        EXPECT_EQ(shown.enabled[METHOD_AVX2], c.avx2On);
    }
}

TEST_F(OptionsDialogTest, ConfirmedAvxButtonsStoreTheirMethods)
{
    // Forced on whatever the processor: the renderer makes its own check before it runs a
    // kernel, so a frame of these methods is safe on any machine.
    optionsDialogProbes = OptionsDialogProbes{yesSse, yesSse, yesSse, yesSse};
    for (int32_t method : {METHOD_AVX, METHOD_AVX2, METHOD_SSE2}) {
        renderSettings.view = outsideView;
        // Starts each round from a method that is not in the list, so the final check can only
        // pass if the click and the OK changed it.
        renderSettings.method = METHOD_CPP;
        bool enabled = false;
        Shown shown;
        ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
            // A click on a disabled radio button never returns under Wine: check first.
            enabled = ButtonEnabled(dialog, buttonIds[method]);
            if (enabled) ClickButton(dialog, buttonIds[method]);
            shown = ReadDialog(dialog);
            // A disabled button leads to Cancel, which still closes the dialog. The failure is
            // then reported by the assertion on enabled below rather than by the watchdog.
            PressDialogButton(dialog, enabled ? IDOK : IDCANCEL);
        }));
        ASSERT_TRUE(enabled) << method;
        for (int m = 0; m < methodCount; ++m) EXPECT_EQ(shown.checked[m], m == method) << method << " " << m;
        EXPECT_EQ(renderSettings.method, method);
        int rendersBefore = RenderCount();
        // Confirming leaves a recompute pending, so one repaint must produce exactly one more
        // frame even when the processor lacks the chosen instructions.
        Repaint(window);
        EXPECT_EQ(RenderCount(), rendersBefore + 1) << method;
    }
}

TEST_F(OptionsDialogTest, ConfirmedEditsAreAppliedAndRendered)
{
    int rendersBefore = RenderCount();
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        // The typed x range is 3 wide, but at 800 x 600 the y height of 2 calls for 2 * 800 / 600
        // = 8/3. The centre (-2 + 1) / 2 = -0.5 is kept, so x becomes -0.5 - 4/3 = -11/6 to -0.5 +
        // 4/3 = 5/6.
        SetControlText(dialog, IDC_XMIN, L"-2");
        SetControlText(dialog, IDC_XMAX, L"1");
        SetControlText(dialog, IDC_THREADS, L"100");
        PickColorEntry(dialog, 1);
        ClickButton(dialog, IDC_FPU);
        PressDialogButton(dialog, IDOK);
    }));
    EXPECT_DOUBLE_EQ(renderSettings.view.xMin, -11.0 / 6.0);
    EXPECT_DOUBLE_EQ(renderSettings.view.xMax, 5.0 / 6.0);
    // The y range is taken over as it is at this proportion, so exact equality holds. The x edges
    // above are computed and get the rounding tolerance of EXPECT_DOUBLE_EQ.
    EXPECT_EQ(renderSettings.view.yMin, -1.0);
    EXPECT_EQ(renderSettings.view.yMax, 1.0);
    // 100 is above the upper limit of the thread count and is lowered to 64 without a message.
    EXPECT_EQ(renderSettings.threadCount, 64);
    EXPECT_EQ(renderSettings.colorCount, 512);
    EXPECT_EQ(renderSettings.maxIterations, 512);
    EXPECT_EQ(renderSettings.method, METHOD_FPU);
    // Set by the confirmation and cleared by the next render, which is why the flag is checked
    // once on each side of the Repaint.
    EXPECT_TRUE(renderSettings.workerBuffersStale);
    EXPECT_EQ(needsRecompute, 1);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    Repaint(window);
    EXPECT_EQ(RenderCount(), rendersBefore + 1);
    EXPECT_FALSE(renderSettings.workerBuffersStale);
    EXPECT_EQ(StatusText(4), L"512");
}

TEST_F(OptionsDialogTest, NewSizeReplacesTheFrameBuffer)
{
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        // Widths are rounded up to a multiple of 4, so 601 becomes 604. The height is not rounded.
        // The settings, the bitmap header and the GDI bitmap itself must all agree on the result.
        SetControlText(dialog, IDC_WIDTH, L"601");
        SetControlText(dialog, IDC_HEIGHT, L"800");
        PressDialogButton(dialog, IDOK);
    }));
    EXPECT_EQ(renderSettings.imageWidth, 604);
    EXPECT_EQ(renderSettings.imageHeight, 800);
    EXPECT_EQ(frameBuffer.header.biWidth, 604);
    EXPECT_EQ(frameBuffer.header.biHeight, 800);
    ASSERT_NE(frameBuffer.pixels, nullptr);
    BITMAP bitmap = {};
    ASSERT_NE(GetObjectW(static_cast<HBITMAP>(frameBuffer.bitmap), sizeof bitmap, &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 604);
    EXPECT_EQ(bitmap.bmHeight, 800);
    // Narrower than 4:3: x is kept, y is refitted around its centre.
    EXPECT_EQ(renderSettings.view.xMin, -4.0 / 3.0);
    EXPECT_EQ(renderSettings.view.xMax, 4.0 / 3.0);
    // Height over width times the kept x range of 8/3, halved: 800 * 2.66667 / 604 is about 3.532,
    // so y runs from about -1.766 to 1.766.
    double half = 800 * (8.0 / 3.0) / 604 * 0.5;
    EXPECT_DOUBLE_EQ(renderSettings.view.yMax, half);
    EXPECT_DOUBLE_EQ(renderSettings.view.yMin, -half);
    Repaint(window);
    // One frame was rendered by the fixture before the test body ran, and this repaint adds the
    // second.
    EXPECT_EQ(RenderCount(), 2);
}

TEST_F(OptionsDialogTest, CancelAfterDefaultsChangesNothing)
{
    // A view about 1e-13 wide. If Cancel wrote anything back from shortened field text, the
    // bitwise comparison at the end would notice it.
    renderSettings.view = ViewRect{-0.7436438870371, -0.7436438870370, 0.1318259042053, 0.131825904205375};
    RenderSettings before = renderSettings;
    uint32_t* pixels = frameBuffer.pixels;
    Shown afterDefaults;
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        SetControlText(dialog, IDC_THREADS, L"9");
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_DEFAULTS, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_DEFAULTS)));
        afterDefaults = ReadDialog(dialog);
        PressDialogButton(dialog, IDCANCEL);
    }));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(afterDefaults.width, L"800");
    EXPECT_EQ(afterDefaults.height, L"600");
    // These are the fixed texts of the defaults, not the view formatted as on opening. They match
    // the texts stored in the dialog template.
    EXPECT_EQ(afterDefaults.xMin, L"-1.3333");
    EXPECT_EQ(afterDefaults.xMax, L"1.3333");
    EXPECT_EQ(afterDefaults.yMin, L"-1.0000");
    EXPECT_EQ(afterDefaults.yMax, L"1.0000");
    // The defaults button leaves the thread count alone, so the typed 9 stays in its field.
    EXPECT_EQ(afterDefaults.threads, L"9");
    EXPECT_EQ(afterDefaults.colorIndex, 0);
    // Which of the two is the default depends on the machine, so either one is accepted.
    EXPECT_TRUE(afterDefaults.checked[METHOD_SSE] || afterDefaults.checked[METHOD_FPU]);
    EXPECT_TRUE(SameSettings(renderSettings, before));
    // The same pointer as before shows that no new frame buffer was put in place.
    EXPECT_EQ(frameBuffer.pixels, pixels);
    EXPECT_EQ(needsRecompute, 0);
}

TEST_F(OptionsDialogTest, DefaultsConfirmedGiveTheStartViewExactly)
{
    renderSettings.view = ViewRect{-0.7436438870371, -0.7436438870370, 0.1318259042053, 0.131825904205375};
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        // Typed before the defaults are asked for, so the button has to overwrite an edited field
        // as well as untouched ones.
        SetControlText(dialog, IDC_YMIN, L"5");
        PressDialogButton(dialog, IDC_DEFAULTS);
        PressDialogButton(dialog, IDOK);
    }));
    // Exact although the field says only -1.3333: the x texts just give the centre, (-1.3333 +
    // 1.3333) / 2 = 0, and the width comes from the y height, 2 * 800 / 600 = 8/3. Half of that on
    // each side is 4/3.
    EXPECT_EQ(renderSettings.view.xMin, -4.0 / 3.0);
    EXPECT_EQ(renderSettings.view.xMax, 4.0 / 3.0);
    EXPECT_EQ(renderSettings.view.yMin, -1.0);
    EXPECT_EQ(renderSettings.view.yMax, 1.0);
    EXPECT_EQ(renderSettings.imageWidth, 800);
    EXPECT_EQ(renderSettings.imageHeight, 600);
}

TEST_F(OptionsDialogTest, UntouchedDeepViewSurvivesConfirmation)
{
    const ViewRect deep{-0.7436438870371, -0.7436438870369, 0.1318259042053, 0.1318259042054};
    renderSettings.view = deep;
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) { PressDialogButton(dialog, IDOK); }));
    // Fields nobody edited must keep the doubles behind them; reading back rounded text would
    // change these bits. At 800 x 600 the y range is kept as it is, so it can be compared bit for
    // bit.
    EXPECT_TRUE(SameBits(renderSettings.view.yMin, deep.yMin));
    EXPECT_TRUE(SameBits(renderSettings.view.yMax, deep.yMax));
    // The x range is recomputed from the y height, about 1.33e-13 here instead of the 2e-13 that
    // was set. Its edges may move, so only its order and its centre are checked.
    EXPECT_GT(renderSettings.view.xMax, renderSettings.view.xMin);
    EXPECT_DOUBLE_EQ((renderSettings.view.xMax + renderSettings.view.xMin) * 0.5, (deep.xMax + deep.xMin) * 0.5);
}

// DEEP picked and corners typed with 32 digits, far past a double: the view lands on them in
// high precision, renders, and the dialog opened again shows them with the digits the view
// needs.
TEST_F(OptionsDialogTest, DeepWithLongTypedCornersLandsOnThem)
{
    renderSettings.method = METHOD_CPP;
    // The x corners differ by 320 units in the 32nd decimal, 3.2e-30, and the y corners by 24
    // units in the 31st, 2.4e-30. That is 4:3 already, so fitting to 800 x 600 keeps the size.
    const wchar_t* const corners[4] = {L"-0.74364388703715870475219150611637", L"-0.74364388703715870475219150611317",
                                       L"0.1318259042053301077358102899988", L"0.1318259042053301077358102900012"};
    const int ids[4] = {IDC_XMIN, IDC_XMAX, IDC_YMIN, IDC_YMAX};
    int rendersBefore = RenderCount();
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        ClickButton(dialog, IDC_DEEP);
        for (int i = 0; i < 4; ++i) SetControlText(dialog, ids[i], corners[i]);
        PressDialogButton(dialog, IDOK);
    }));
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    ASSERT_EQ(renderSettings.method, METHOD_DEEP);
    // Near -0.74 neighbouring doubles are about 1e-16 apart, so absolute edges could not hold a
    // width of 3.2e-30. The subtraction works because a deep view stores its edges as offsets from
    // renderSettings.anchor.
    const double width = renderSettings.view.xMax - renderSettings.view.xMin;
    EXPECT_GT(width, 3.1e-30);
    EXPECT_LT(width, 1e-29);
    // The typed centre, read in full, against the view's centre measured from its anchor.
    DeepReal centreX{}, centreY{};
    ASSERT_TRUE(ParseDeepDecimal(u"-0.74364388703715870475219150611477", &centreX));
    ASSERT_TRUE(ParseDeepDecimal(u"0.13182590420533010773581029", &centreY));
    // DeepDifference turns the full-precision centre into an offset from the anchor, which is the
    // form the view's own centre has. The two may differ by a millionth of the view's width, far
    // less than a pixel.
    EXPECT_LT(std::fabs(DeepDifference(centreX, renderSettings.anchor.x) -
                        (renderSettings.view.xMin + renderSettings.view.xMax) * 0.5), width * 1e-6);
    EXPECT_LT(std::fabs(DeepDifference(centreY, renderSettings.anchor.y) -
                        (renderSettings.view.yMin + renderSettings.view.yMax) * 0.5), width * 1e-6);
    Repaint(window);
    EXPECT_EQ(RenderCount(), rendersBefore + 1);
    Shown shown;
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        shown = ReadDialog(dialog);
        PressDialogButton(dialog, IDCANCEL);
    }));
    EXPECT_TRUE(shown.checked[METHOD_DEEP]);
    // As many digits as resolve a pixel: more than 30 after the point.
    EXPECT_GT(shown.xMin.size(), 32u) << std::string(shown.xMin.begin(), shown.xMin.end());
    // Only these first 26 decimals are compared. The two corners share them, while the later
    // digits may shift slightly when the view is fitted and formatted again.
    const std::wstring leading = L"-0.74364388703715870475219150";
    EXPECT_EQ(shown.xMin.compare(0, leading.size(), leading), 0)
        << std::string(shown.xMin.begin(), shown.xMin.end());
}

TEST_F(OptionsDialogTest, TypedColourTextCountsWhenItNamesAnEntry)
{
    struct Case { const wchar_t* text; int32_t colors; };
    const Case cases[] = {{L"512", 512}, {L"32768", 32768}};
    for (const Case& c : cases) {
        renderSettings.view = outsideView;
        // 64 is in neither case, so both checks below need the typed text to have taken effect.
        renderSettings.colorCount = renderSettings.maxIterations = 64;
        ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
            // Writes into the edit part of the combo box without selecting a list entry, so the
            // dialog has to match the text against the list itself. PickColorEntry covers the
            // other route.
            SetControlText(dialog, IDC_COLORS, c.text);
            PressDialogButton(dialog, IDOK);
        }));
        EXPECT_EQ(renderSettings.colorCount, c.colors) << c.text;
        EXPECT_EQ(renderSettings.maxIterations, c.colors);
    }
    EXPECT_TRUE(RecordedMessageBoxes().empty());
}

// A thread count is clamped to 1..64 as it always was, without a word.
TEST_F(OptionsDialogTest, ThreadCountBelowOneBecomesOne)
{
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        // The digits can be read, so this is a valid 0 that is raised to 1, not a bad field that
        // is refused.
        SetControlText(dialog, IDC_THREADS, L"000");
        PressDialogButton(dialog, IDOK);
    }));
    EXPECT_EQ(renderSettings.threadCount, 1);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    Repaint(window);
    EXPECT_EQ(RenderCount(), 2);
}

// What the user typed that cannot be read, or a view that cannot be rendered once fitted to the
// size: a box names the field and the reason, that field is selected, the dialog stays open and
// nothing changes.
TEST_F(OptionsDialogTest, BadFieldsAndViewsAreRefusedWithTheFieldSelected)
{
    // A null text leaves the field as the dialog filled it, while an empty string clears it. field
    // is the control that must end up focused and selected, which for errors between two fields is
    // the one the message names.
    struct Case {
        const char* name;
        const wchar_t* xMin;
        const wchar_t* xMax;
        const wchar_t* yMin;
        const wchar_t* yMax;
        const wchar_t* width;
        const wchar_t* height;
        const wchar_t* colors;
        int field;
        const wchar_t* message;
    };
    // Unless a case sets another size the image is 800 x 600, where y is kept and x is computed
    // from it. Many cases rely on that: x from 1 to 1 is no error by itself there, while at 400 x
    // 600 an x range without width is.
    const Case cases[] = {
        {"empty width", nullptr, nullptr, nullptr, nullptr, L"", nullptr, nullptr, IDC_WIDTH,
         L"画像サイズの幅 は 1 以上の整数にしてください。"},
        {"negative width", nullptr, nullptr, nullptr, nullptr, L"-640", nullptr, nullptr, IDC_WIDTH,
         L"画像サイズの幅 は 1 以上の整数にしてください。"},
        {"letters for a height", nullptr, nullptr, nullptr, nullptr, nullptr, L"abc", nullptr, IDC_HEIGHT,
         L"画像サイズの高さ は 1 以上の整数にしてください。"},
        {"letters for x", L"foo", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, IDC_XMIN,
         L"左上座標の x を数値として読めません。"},
        {"empty y", nullptr, nullptr, nullptr, L"", nullptr, nullptr, nullptr, IDC_YMAX,
         L"右下座標の y を数値として読めません。"},
        {"an edge past the largest double", L"1e400", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, IDC_XMIN,
         L"左上座標の x の値では範囲が大きすぎて計算できません。"},
        {"colour count off the list", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, L"100", IDC_COLORS,
         L"色数は 64、512、4096、32768 のどれかにしてください。"},
        {"empty colour count", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, L"", IDC_COLORS,
         L"色数は 64、512、4096、32768 のどれかにしてください。"},
        // Each field finite, but the height between them is not.
        {"y from -1e308 to 1e308", nullptr, nullptr, L"-1e308", L"1e308", nullptr, nullptr, nullptr, IDC_YMAX,
         L"右下座標の y の値では範囲が大きすぎて計算できません。"},
        // The width computed from that height at 800 x 600 is not.
        {"y from -1e308 to 0", nullptr, nullptr, L"-1e308", L"0", nullptr, nullptr, nullptr, IDC_YMIN,
         L"左上座標の y の値では範囲が大きすぎて計算できません。"},
        {"no height", nullptr, nullptr, L"0.5", L"0.5", nullptr, nullptr, nullptr, IDC_YMAX,
         L"右下座標の y の値では範囲の幅が 0 になり計算できません。"},
        // A narrower image keeps the typed x range, which has no width.
        {"no width at 400 x 600", L"0.25", L"0.25", nullptr, nullptr, L"400", L"600", nullptr, IDC_XMAX,
         L"右下座標の x の値では範囲の幅が 0 になり計算できません。"},
        // The centre of the computed x range.
        {"x centre past the largest double", L"1e308", L"1e308", nullptr, nullptr, nullptr, nullptr, nullptr, IDC_XMAX,
         L"右下座標の x の値では範囲が大きすぎて計算できません。"},
        // A width from a tiny height vanishes beside its centre, which the shown centre held.
        {"x range below the centre's precision", L"1", L"1", L"0", L"1e-300", nullptr, nullptr, nullptr, IDC_XMAX,
         L"右下座標の x の値が大きすぎて計算できません。"},
        // The x range only places the centre: 1e308 leaves no room for the width beside it.
        {"1e308 in the left x", L"1e308", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, IDC_XMIN,
         L"左上座標の x の値が大きすぎて計算できません。"},
        // Frames no BMP file can hold are refused like any other bad value.
        {"100000 x 100000", nullptr, nullptr, nullptr, nullptr, L"100000", L"100000", nullptr, IDC_WIDTH,
         L"画像サイズ 100000 x 100000 の画像は大きすぎて作れません。"},
        {"a height past the window's reach", nullptr, nullptr, nullptr, nullptr, L"4", L"134217729", nullptr, IDC_HEIGHT,
         L"画像サイズ 4 x 134217729 の画像は大きすぎて作れません。"},
    };
    const RenderSettings before = renderSettings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again for each case so that the count below covers this case alone.
        RecordMessageBoxes();
        int focused = 0;
        bool selected = false;
        ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
            const std::pair<int, const wchar_t*> texts[] = {
                {IDC_XMIN, c.xMin},   {IDC_XMAX, c.xMax},     {IDC_YMIN, c.yMin},    {IDC_YMAX, c.yMax},
                {IDC_WIDTH, c.width}, {IDC_HEIGHT, c.height}, {IDC_COLORS, c.colors},
            };
            for (const auto& t : texts) {
                if (t.second) SetControlText(dialog, t.first, t.second);
            }
            // Sent rather than posted, so the dialog has finished checking the fields, and any
            // message box has come and gone, before the focus and selection are read.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            focused = FocusedControl(dialog);
            selected = WholeTextSelected(dialog, c.field);
            // Had the OK ended the dialog, this would come too late to undo it.
            PressDialogButton(dialog, IDCANCEL);
        }));
        // An assertion rather than an expectation, because the next line indexes the first box.
        ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
        const RecordedMessageBox& box = RecordedMessageBoxes()[0];
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.caption, L"Message");
        // A refused value is reported while the dialog is still open, so the box must not belong
        // to the main window. A failed frame buffer is reported after the dialog has closed and is
        // owned by the main window instead.
        EXPECT_NE(box.owner, window);
        EXPECT_EQ(focused, c.field);
        EXPECT_TRUE(selected);
        EXPECT_TRUE(SameSettings(renderSettings, before));
        EXPECT_EQ(needsRecompute, 0);
    }
}

// Takes both x edges first and then both y edges, as ViewRect does. The dialog itself pairs them
// by corner, with xMin and yMin in the first row.
static void TypeView(HWND dialog, const wchar_t* xMin, const wchar_t* xMax, const wchar_t* yMin, const wchar_t* yMax)
{
    SetControlText(dialog, IDC_XMIN, xMin);
    SetControlText(dialog, IDC_XMAX, xMax);
    SetControlText(dialog, IDC_YMIN, yMin);
    SetControlText(dialog, IDC_YMAX, yMax);
}

// Typed with a Japanese input method in full-width mode, numbers read as their ASCII forms.
TEST_F(OptionsDialogTest, FullWidthNumbersAreRead)
{
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        SetControlText(dialog, IDC_WIDTH, L"６４０");
        // A full-width plus sign in front of the digits is accepted as well; the view below uses
        // the full-width minus and full stop.
        SetControlText(dialog, IDC_HEIGHT, L"\uFF0B４８０");
        SetControlText(dialog, IDC_THREADS, L"１２");
        TypeView(dialog, L"\uFF0D２\uFF0E５", L"１\uFF0E５", L"\uFF0D１\uFF0E５", L"１\uFF0E５");
        PressDialogButton(dialog, IDOK);
    }));
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    EXPECT_EQ(renderSettings.imageWidth, 640);
    EXPECT_EQ(renderSettings.imageHeight, 480);
    EXPECT_EQ(renderSettings.threadCount, 12);
    // 640 x 480 has the typed view's proportions: the view stays as typed.
    EXPECT_EQ(renderSettings.view.xMin, -2.5);
    EXPECT_EQ(renderSettings.view.xMax, 1.5);
    EXPECT_EQ(renderSettings.view.yMin, -1.5);
    EXPECT_EQ(renderSettings.view.yMax, 1.5);
}

TEST_F(OptionsDialogTest, LongFieldIsReadAsFifteenCharacters)
{
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        // Sixteen characters, of which the last is cut off: thirteen zeros and 64 remain. Had all
        // sixteen been read, the width would be 641, rounded up to 644.
        SetControlText(dialog, IDC_WIDTH, L"0000000000000641");
        PressDialogButton(dialog, IDOK);
    }));
    EXPECT_EQ(renderSettings.imageWidth, 64);
}

// Sizes whose frame could never be had are refused in the dialog before any memory is taken:
// 30000 x 30000 fits a BMP but not a 32-bit address space; 40000 x 40000 and 2147483647 x 1
// never fit a BMP. The others fit both but the window could never draw them: the blit reaches
// the rows of the bitmap from (height - 1) x stride in 32 bits, so 23172 x 23170 (last row at
// 2,147,488,272 bytes) is past it, as are 4 x 134217729 and 16384 x 32769 (2^31 exactly). The
// dialog stays open with the size selected and everything typed still in it.
TEST_F(OptionsDialogTest, SizeWithoutMemoryIsRefusedInTheDialog)
{
    // field is the side that gets selected: the larger one, and the width when both are equal, as
    // with 40000 x 40000.
    struct Case { const wchar_t* width; const wchar_t* height; int field; };
    // 2147483647 is also a trap for the rounding of widths: the next multiple of 4 is 2147483648,
    // one more than an int32_t can hold. The message must still quote the number as typed.
    std::vector<Case> cases = {{L"40000", L"40000", IDC_WIDTH},     {L"2147483647", L"1", IDC_WIDTH},
                               {L"23172", L"23170", IDC_WIDTH},     {L"23200", L"23200", IDC_WIDTH},
                               {L"4", L"134217729", IDC_HEIGHT},    {L"16384", L"32769", IDC_HEIGHT}};
    if (sizeof(void*) == 4) cases.push_back({L"30000", L"30000", IDC_WIDTH});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width, c.width + wcslen(c.width)));
        RecordMessageBoxes();
        // Taken before each case, together with a copy of the frame buffer's fields, so that a
        // change is blamed on the size that caused it.
        RenderSettings before = renderSettings;
        FrameBuffer bufferBefore = frameBuffer;
        int focused = 0;
        bool selected = false;
        std::wstring xMinLeft;
        ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
            SetControlText(dialog, IDC_WIDTH, c.width);
            SetControlText(dialog, IDC_HEIGHT, c.height);
            // Extra edits that are valid by themselves. The refusal must neither apply them nor
            // wipe them from the fields.
            SetControlText(dialog, IDC_XMIN, L"-3");
            SetControlText(dialog, IDC_THREADS, L"5");
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            focused = FocusedControl(dialog);
            selected = WholeTextSelected(dialog, c.field);
            xMinLeft = ControlText(dialog, IDC_XMIN);
            PressDialogButton(dialog, IDCANCEL);
        }));
        ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
        const RecordedMessageBox& box = RecordedMessageBoxes()[0];
        EXPECT_EQ(box.text, std::wstring(L"画像サイズ ") + c.width + L" x " + c.height + L" の画像は大きすぎて作れません。");
        EXPECT_EQ(box.caption, L"Message");
        EXPECT_NE(box.owner, window);
        EXPECT_EQ(focused, c.field);
        EXPECT_TRUE(selected);
        EXPECT_EQ(xMinLeft, L"-3");
        EXPECT_TRUE(SameSettings(renderSettings, before));
        // Compares header, bitmap handle and pixel pointer in one go, which shows the buffer was
        // neither replaced nor described anew.
        EXPECT_EQ(std::memcmp(&frameBuffer, &bufferBefore, sizeof bufferBefore), 0);
        EXPECT_EQ(needsRecompute, 0);
        ASSERT_TRUE(IsWindow(window));
    }
    // The old frame buffer still works.
    InvalidateRect(window, nullptr, TRUE);
    // Set by hand because the refusals leave nothing to recompute. A count of 2 then means the
    // fixture's first frame and this one, with none rendered for a refused size.
    needsRecompute = 1;
    Repaint(window);
    EXPECT_EQ(RenderCount(), 2);
}

// At the limit the frame is made and drawn. Its top-left corner is given a colour of its own,
// and the window shows it; nothing else of the 2 GiB is rendered or touched.
TEST_F(OptionsDialogTest, LargestFrameTheWindowCanShowIsDrawn)
{
    if (sizeof(void*) == 4) GTEST_SKIP() << "2 GiB never fit a 32-bit address space";
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        SetControlText(dialog, IDC_WIDTH, L"23172");
        // One row below the refused 23172 x 23170. The stride is 23172 * 4 = 92688 bytes, and the
        // last row starts at 23168 * 92688 = 2,147,395,584, just under 2^31.
        SetControlText(dialog, IDC_HEIGHT, L"23169");
        PressDialogButton(dialog, IDOK);
    }));
    if (!RecordedMessageBoxes().empty()) GTEST_SKIP() << "no 2 GiB of memory to be had here";
    const size_t width = 23172;
    const size_t height = 23169;
    ASSERT_EQ(frameBuffer.header.biWidth, static_cast<LONG>(width));
    ASSERT_EQ(frameBuffer.header.biHeight, static_cast<LONG>(height));
    ASSERT_NE(frameBuffer.pixels, nullptr);
    // Rows are bottom-up: the top rows of the window are the last rows of the bitmap.
    for (size_t row = height - 128; row < height; ++row) {
        for (size_t column = 0; column < 128; ++column) frameBuffer.pixels[row * width + column] = 0x00C08040u;
    }
    // Drawn as a completed frame would be: until then the window keeps showing the old one.
    NoteShownFrame();
    // Confirming the new size asked for a recompute. Clearing the flag makes the repaint draw the
    // pixels written above, and the render count staying at 1 confirms that no frame was computed.
    needsRecompute = 0;
    InvalidateRect(window, nullptr, FALSE);
    Repaint(window);
    EXPECT_EQ(RenderCount(), 1);
    EXPECT_EQ(WindowPixelRgb(window, 0, 0), 0xC08040u);
    EXPECT_EQ(WindowPixelRgb(window, 1, 1), 0xC08040u);
    // Back to a small frame before the window closes, so no paint ever renders the large one.
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        SetControlText(dialog, IDC_WIDTH, L"800");
        SetControlText(dialog, IDC_HEIGHT, L"600");
        PressDialogButton(dialog, IDOK);
    }));
    EXPECT_EQ(frameBuffer.header.biWidth, 800);
}

// A size that passes the dialog but finds no memory when the frame buffer is made: the message,
// then the dialog again with everything the user typed, the size selected. Confirmed with a size
// that can be had, it applies.
TEST_F(OptionsDialogTest, FrameBufferFailureReopensTheDialogWithWhatWasTyped)
{
    // Static so that the lambda can use it without a capture, which keeps the lambda convertible
    // to a plain function pointer. It is set on its own line because a static initialiser would
    // run only once if the test were repeated in one process.
    static int failures;
    failures = 1;
    // Fails the first request with an emptied buffer and passes later ones to the real function,
    // so the same run covers both the failure and the recovery.
    shellServices.createFrameBuffer = [](FrameBuffer* buffer, int32_t width, int32_t height) {
        if (failures > 0) {
            --failures;
            *buffer = FrameBuffer{};
            return false;
        }
        return CreateFrameBuffer(buffer, width, height);
    };
    uint32_t* pixels = frameBuffer.pixels;
    int opened = 0;
    Shown again;
    int focused = 0;
    bool selected = false;
    size_t boxesAtReopen = 0;
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        // The driver calls this step for each dialog that opens. The first call fills the fields
        // and confirms, the second inspects what came back and confirms a smaller width.
        if (++opened == 1) {
            SetControlText(dialog, IDC_WIDTH, L"1024");
            SetControlText(dialog, IDC_HEIGHT, L"512");
            SetControlText(dialog, IDC_XMIN, L"-2.5");
            SetControlText(dialog, IDC_THREADS, L"3");
            PickColorEntry(dialog, 2);
            ClickButton(dialog, IDC_CPP);
            PressDialogButton(dialog, IDOK);
            return;
        }
        // Counted inside the second dialog, which proves that the message appeared before the
        // dialog returned and not after it.
        boxesAtReopen = RecordedMessageBoxes().size();
        again = ReadDialog(dialog);
        focused = FocusedControl(dialog);
        selected = WholeTextSelected(dialog, IDC_WIDTH);
        SetControlText(dialog, IDC_WIDTH, L"640");
        PressDialogButton(dialog, IDOK);
    }));
    ASSERT_EQ(opened, 2);
    ASSERT_EQ(boxesAtReopen, 1u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, L"メモリが不足しています。");
    EXPECT_EQ(RecordedMessageBoxes()[0].owner, window);
    EXPECT_EQ(again.width, L"1024");
    EXPECT_EQ(again.height, L"512");
    EXPECT_EQ(again.xMin, L"-2.5");
    // This field was never edited, so it shows the same text as on the first opening, next to the
    // typed -2.5.
    EXPECT_EQ(again.xMax, L"1.33333");
    EXPECT_EQ(again.threads, L"3");
    EXPECT_EQ(again.colorText, L"4096");
    EXPECT_TRUE(again.checked[METHOD_CPP]);
    EXPECT_FALSE(again.checked[METHOD_SSE]);
    EXPECT_EQ(focused, IDC_WIDTH);
    EXPECT_TRUE(selected);
    // The second confirmation applied the reopened dialog's values.
    EXPECT_EQ(RecordedMessageBoxes().size(), 1u);
    // Only the width was changed in the second dialog. The height of 512, the 3 threads, the
    // colour count and the method were typed in the first one and have to survive the reopening to
    // arrive here.
    EXPECT_EQ(renderSettings.imageWidth, 640);
    EXPECT_EQ(renderSettings.imageHeight, 512);
    EXPECT_EQ(renderSettings.threadCount, 3);
    EXPECT_EQ(renderSettings.colorCount, 4096);
    EXPECT_EQ(renderSettings.method, METHOD_CPP);
    EXPECT_NE(frameBuffer.pixels, pixels);
    EXPECT_EQ(needsRecompute, 1);
    EXPECT_TRUE(IsWindow(window));
}

// Cancelled when it comes back, the dialog leaves the old frame buffer and settings.
TEST_F(OptionsDialogTest, FrameBufferFailureThenCancelLeavesTheOldOne)
{
    // Fails every time, so confirming again would bring the dialog back once more. The step ends
    // the cycle by cancelling on its second call.
    shellServices.createFrameBuffer = [](FrameBuffer* buffer, int32_t, int32_t) {
        *buffer = FrameBuffer{};
        return false;
    };
    uint32_t* pixels = frameBuffer.pixels;
    int opened = 0;
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        if (++opened == 1) {
            SetControlText(dialog, IDC_WIDTH, L"1024");
            PressDialogButton(dialog, IDOK);
        } else {
            PressDialogButton(dialog, IDCANCEL);
        }
    }));
    EXPECT_EQ(opened, 2);
    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(renderSettings.imageWidth, 800);
    // The replacement function clears whatever buffer it is given, so these two checks also show
    // that the old frame buffer is not lost to a failed attempt.
    EXPECT_EQ(frameBuffer.pixels, pixels);
    EXPECT_EQ(frameBuffer.header.biWidth, 800);
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_TRUE(IsWindow(window));
}

// The template, read back from the program's resources.
struct TemplateItem {
    // The expected tables below initialise this struct by position, so the order of the fields is
    // part of their meaning. Positions and sizes are in dialog units, not pixels.
    std::wstring windowClass;
    int id;
    std::wstring text;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
};
struct DialogTemplate {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring caption, font;
    WORD pointSize = 0;
    std::vector<TemplateItem> items;
};

// Reads one variable-length template field and returns the position after it. A first word of
// 0xFFFF means that an ordinal follows, two words in all; anything else is a string ending in a
// zero word, so an empty field takes a single word. Ordinals 0x80 to 0x85 stand for the predefined
// window classes, so 0x81 gives EDIT, and others become text such as #7.
const WORD* ReadSzOrOrd(const WORD* p, std::wstring* out)
{
    static const wchar_t* const classes[] = {L"BUTTON", L"EDIT", L"STATIC", L"LISTBOX", L"SCROLLBAR", L"COMBOBOX"};
    if (*p == 0xFFFF) {
        WORD ordinal = p[1];
        *out = ordinal >= 0x80 && ordinal <= 0x85 ? classes[ordinal - 0x80] : L"#" + std::to_wstring(ordinal);
        return p + 2;
    }
    out->clear();
    while (*p) out->push_back(static_cast<wchar_t>(*p++));
    return p + 1;
}

// Walks the resource as a stream of 16-bit words, copying what it finds into t, so nothing points
// into the resource afterwards. Items are appended, so t should be freshly constructed. False
// means the resource is not there or is not in the extended format.
bool LoadDialogTemplate(const wchar_t* name, DialogTemplate* t)
{
    HRSRC resource = FindResourceW(GetModuleHandleW(nullptr), name, reinterpret_cast<LPCWSTR>(RT_DIALOG));
    if (!resource) return false;
    const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(GetModuleHandleW(nullptr), resource)));
    if (!p || p[0] != 1 || p[1] != 0xFFFF) return false;  // DLGTEMPLATEEX only
    // Puts 32-bit values together from two words, low word first, because the pointer moves in
    // steps of 16 bits.
    auto dword = [](const WORD* q) { return static_cast<DWORD>(q[0]) | (static_cast<DWORD>(q[1]) << 16); };
    // Word offsets in the extended header: 0 and 1 hold version and signature, 2 and 3 the help
    // id, 4 and 5 the extended style, 6 and 7 the style, 8 the item count, 9 to 12 the rectangle.
    // The variable-length fields start at word 13.
    t->exStyle = dword(p + 4);
    t->style = dword(p + 6);
    WORD count = p[8];
    t->x = static_cast<short>(p[9]);
    t->y = static_cast<short>(p[10]);
    t->cx = static_cast<short>(p[11]);
    t->cy = static_cast<short>(p[12]);
    p += 13;
    std::wstring ignored;
    p = ReadSzOrOrd(p, &ignored);  // menu
    p = ReadSzOrOrd(p, &ignored);  // class
    p = ReadSzOrOrd(p, &t->caption);
    // The font fields exist only when this style bit is set. Reading them without it would swallow
    // the start of the first item and misread everything after it.
    if (t->style & DS_SETFONT) {
        t->pointSize = p[0];
        p += 3;  // point size, weight, italic and charset
        p = ReadSzOrOrd(p, &t->font);
    }
    for (WORD i = 0; i < count; ++i) {
        // Each item starts on a 4-byte boundary, while the strings before it can end on any even
        // address. An address ending in 6 moves up to 8, and one already at 8 stays there.
        p = reinterpret_cast<const WORD*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
        TemplateItem item;
        item.exStyle = dword(p + 2);
        item.style = dword(p + 4);
        item.x = static_cast<short>(p[6]);
        item.y = static_cast<short>(p[7]);
        item.cx = static_cast<short>(p[8]);
        item.cy = static_cast<short>(p[9]);
        // Read as 32 bits, so the id of a label, stored as 0xFFFFFFFF, comes out as the -1 used in
        // the tables.
        item.id = static_cast<int>(dword(p + 10));
        p += 12;
        p = ReadSzOrOrd(p, &item.windowClass);
        p = ReadSzOrOrd(p, &item.text);
        WORD extra = *p++;
        // The length of the creation data is in bytes while p counts words, hence the detour
        // through a BYTE pointer. The data is skipped, not checked.
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
        t->items.push_back(item);
    }
    return true;
}

// Styles are compared for exact equality, so these constants have to contain every bit present in
// the resource, including any the resource script does not spell out.
const DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT;
const DWORD childStyle = WS_CHILD | WS_VISIBLE;
const DWORD staticStyle = childStyle | SS_LEFT | SS_NOTIFY;
// Fields and buttons are Tab stops in template order; the method buttons form one group (the
// checked one is its stop) and the push buttons another.
const DWORD editStyle = childStyle | WS_TABSTOP | WS_DLGFRAME | ES_LEFT | ES_AUTOHSCROLL;
// No tab stop and no group here: the first method button adds WS_GROUP where it is listed.
// Automatic radio buttons clear the others of their group, so the method buttons must stay in one
// unbroken run.
const DWORD radioStyle = childStyle | BS_AUTORADIOBUTTON;
// Its WS_GROUP also closes the group of method buttons in front of it, since a group lasts until
// the next control with that style.
const DWORD firstButtonStyle = childStyle | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON;
const DWORD buttonStyle = childStyle | WS_TABSTOP | BS_PUSHBUTTON;

void ExpectItems(const DialogTemplate& t, const std::vector<TemplateItem>& expected)
{
    // Ends the comparison when the counts differ, which keeps the indexing below in range. The
    // assertion returns from this helper only, not from the calling test.
    ASSERT_EQ(t.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TemplateItem& a = t.items[i];
        const TemplateItem& e = expected[i];
        // Counts from one, so a failure names the item by its place in the template.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(a.windowClass, e.windowClass);
        EXPECT_EQ(a.id, e.id);
        EXPECT_EQ(a.text, e.text);
        EXPECT_EQ(a.x, e.x);
        EXPECT_EQ(a.y, e.y);
        EXPECT_EQ(a.cx, e.cx);
        EXPECT_EQ(a.cy, e.cy);
        EXPECT_EQ(a.style, e.style);
        EXPECT_EQ(a.exStyle, 0u);
    }
}

TEST(DialogTemplates, OptionsTemplateIsAsDesigned)
{
    DialogTemplate t;
    ASSERT_TRUE(LoadDialogTemplate(L"ALLSET_DLG", &t));
    EXPECT_EQ(t.style, dialogStyle);
    EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_DLGMODALFRAME));
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 189);
    EXPECT_EQ(t.cy, 209);
    EXPECT_EQ(t.caption, L"フラクタル設定");
    EXPECT_EQ(t.font, L"ＭＳ 明朝");
    EXPECT_EQ(t.pointSize, 8);
    // Listed in template order, which is also the order in which Tab moves: xMin, yMin, xMax,
    // yMax, row by row. Moving an entry changes keyboard navigation and, among the buttons, the
    // grouping. Labels share the id -1.
    ExpectItems(t, {
        {L"STATIC", -1, L"左上座標", 7, 7, 40, 12, staticStyle, 0},
        {L"EDIT", IDC_XMIN, L"-1.3333", 47, 7, 64, 12, editStyle, 0},
        {L"EDIT", IDC_YMIN, L"-1.0000", 118, 7, 64, 12, editStyle, 0},
        {L"STATIC", -1, L"右下座標", 7, 27, 40, 12, staticStyle, 0},
        {L"EDIT", IDC_XMAX, L"1.3333", 47, 27, 64, 12, editStyle, 0},
        {L"EDIT", IDC_YMAX, L"1.0000", 118, 27, 64, 12, editStyle, 0},
        {L"STATIC", -1, L"画像サイズ", 7, 60, 40, 12, staticStyle, 0},
        {L"EDIT", IDC_WIDTH, L"", 47, 60, 32, 12, editStyle, 0},
        {L"STATIC", -1, L"×", 85, 62, 16, 12, staticStyle, 0},
        {L"EDIT", IDC_HEIGHT, L"", 96, 60, 32, 12, editStyle, 0},
        {L"STATIC", -1, L"色数", 7, 86, 40, 12, staticStyle, 0},
        {L"COMBOBOX", IDC_COLORS, L"", 47, 86, 64, 96, childStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN, 0},
        {L"STATIC", -1, L"配色", 7, 105, 40, 12, staticStyle, 0},
        {L"COMBOBOX", IDC_SCHEME, L"", 47, 105, 64, 96, childStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0},
        {L"STATIC", -1, L"スレッド数", 7, 124, 40, 12, staticStyle, 0},
        {L"EDIT", IDC_THREADS, L"1", 47, 124, 64, 12, editStyle | ES_NUMBER, 0},
        {L"BUTTON", IDC_FPU, L"FPU(倍)", 7, 150, 64, 12, radioStyle | WS_GROUP, 0},
        {L"BUTTON", IDC_SSE, L"SSE(単)", 78, 150, 64, 12, radioStyle, 0},
        {L"BUTTON", IDC_AVX, L"AVX(単)", 149, 150, 64, 12, radioStyle, 0},
        {L"BUTTON", IDC_CPP, L"C++(倍)", 7, 162, 64, 12, radioStyle, 0},
        {L"BUTTON", IDC_SSE2, L"SSE2(倍)", 78, 162, 64, 12, radioStyle, 0},
        {L"BUTTON", IDC_AVX2, L"AVX(倍)", 149, 162, 64, 12, radioStyle, 0},
        {L"BUTTON", IDC_DEEP, L"DEEP(摂動)", 7, 174, 64, 12, radioStyle, 0},
        {L"BUTTON", IDOK, L"OK", 7, 188, 50, 14, firstButtonStyle, 0},
        {L"BUTTON", IDC_DEFAULTS, L"初期値", 64, 188, 50, 14, buttonStyle, 0},
        {L"BUTTON", IDCANCEL, L"キャンセル", 121, 188, 50, 14, buttonStyle, 0},
    });
}

TEST(DialogTemplates, AutoZoomTemplateIsAsDesigned)
{
    DialogTemplate t;
    ASSERT_TRUE(LoadDialogTemplate(L"AUTOSET_DLG", &t));
    EXPECT_EQ(t.style, dialogStyle);
    EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_DLGMODALFRAME));
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 118);
    EXPECT_EQ(t.cy, 54);
    EXPECT_EQ(t.caption, L"自動拡大設定");
    EXPECT_EQ(t.font, L"ＭＳ 明朝");
    EXPECT_EQ(t.pointSize, 8);
    // Here too the OK button opens a group of its own and Cancel follows as a plain tab stop, the
    // same pattern as in the options dialog.
    ExpectItems(t, {
        {L"STATIC", -1, L"回数", 7, 7, 40, 12, staticStyle, 0},
        {L"EDIT", IDC_AUTOCOUNT, L"100", 47, 7, 64, 12, editStyle, 0},
        {L"BUTTON", IDOK, L"OK", 2, 33, 50, 14, firstButtonStyle, 0},
        {L"BUTTON", IDCANCEL, L"キャンセル", 66, 33, 50, 14, buttonStyle, 0},
    });
}

}  // namespace
