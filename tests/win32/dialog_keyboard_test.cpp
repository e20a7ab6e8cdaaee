/*
 * Opens the options and auto zoom dialogs for real and works them with keys alone, checking focus
 * order, text selection and what Enter and Esc do. Each test hands a Step to the dialog driver,
 * which runs it on the open dialog while the call that opened it is still waiting. A step
 * therefore has to finish by closing the dialog, with a button or a final Enter or Esc. It leaves
 * its findings in variables captured by reference, and the test checks those and the global
 * renderSettings afterwards.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/shell.h"
#include "app/autozoom_win32.h"
#include "dialogs/dialog_ids.h"
#include "render/render_settings.h"
#include "tests/win32/win32_test_support.h"

namespace {

using Step = std::function<void(HWND dialog)>;

// Fits a std::function to the driver's plain callback: context is the address of the Step held by
// the running helper, which stops the driver before that Step goes out of scope.
void CallStep(HWND dialog, void* context)
{
    (*static_cast<Step*>(context))(dialog);
}

// One key as the dialog's modal loop sees it: a message to the window with the focus (the
// dialog when nothing has it), given to the dialog manager first. '\t' is Tab, '\b' Shift+Tab,
// '\r' Enter, '\x1b' Esc; any other character is typed.
void PressKey(HWND dialog, wchar_t key)
{
    HWND target = GetFocus();
    // Focus may be nowhere or in a window outside this dialog; the key then goes to the dialog
    // itself.
    if (!target || (target != dialog && !IsChild(dialog, target))) target = dialog;
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // Kept so that the Shift state can be put back at the end, whichever key was pressed.
    BYTE shift = keys[VK_SHIFT];
    MSG message = {target, WM_KEYDOWN, 0, 1, GetTickCount(), {0, 0}};
    switch (key) {
    case L'\b':
        // Shift+Tab has no message of its own: the dialog manager sees a Tab and asks the keyboard
        // state whether Shift is down.
        keys[VK_SHIFT] = 0x80;
        SetKeyboardState(keys);
        message.wParam = VK_TAB;
        break;
    case L'\t':
        message.wParam = VK_TAB;
        break;
    case L'\r':
        message.wParam = VK_RETURN;
        break;
    case L'\x1b':
        message.wParam = VK_ESCAPE;
        break;
    default:
        // Typed characters go in as finished WM_CHAR messages, so no keyboard layout has to
        // translate them.
        message.message = WM_CHAR;
        message.wParam = key;
        break;
    }
    // IsDialogMessageW handles and dispatches what it accepts; passing such a message on as well
    // would deliver the key twice.
    if (!IsDialogMessageW(dialog, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    keys[VK_SHIFT] = shift;
    SetKeyboardState(keys);
}

// A key that closes the dialog has to be the last in the string, since the later ones would have
// no dialog to go to.
void PressKeys(HWND dialog, const std::wstring& keys)
{
    for (wchar_t key : keys) PressKey(dialog, key);
}

// Focus after one key press. The flag tells whether the focused control had all its text selected
// at that moment.
struct FocusStop {
    int id;
    bool wholeTextSelected;
};

// Where each key of `keys` leaves the focus.
std::vector<FocusStop> WalkFocus(HWND dialog, const std::wstring& keys)
{
    std::vector<FocusStop> stops;
    for (wchar_t key : keys) {
        PressKey(dialog, key);
        int id = FocusedControl(dialog);
        // The selection is read before the next key, which may move the focus on. The control
        // focused before the first key is not recorded.
        stops.push_back({id, WholeTextSelected(dialog, id)});
    }
    return stops;
}

std::vector<int> StopIds(const std::vector<FocusStop>& stops)
{
    std::vector<int> ids;
    for (const FocusStop& stop : stops) ids.push_back(stop.id);
    return ids;
}

// Returns what the driver reports at the end. The command comes back once the dialog has closed,
// so the step's results are complete by then.
bool RunOptionsWith(HWND window, Step step)
{
    StartDialogDriver(CallStep, &step, 10000);
    SendCommand(window, IDM_OPTIONS);
    return StopDialogDriver();
}

// Keeps the dialog's own answer apart from the driver's report, so a cancelled dialog is not
// mistaken for a driver that failed.
struct AutoZoomRun {
    bool confirmed;
    bool driverClean;
};

AutoZoomRun RunAutoZoomWith(HWND window, Step step)
{
    StartDialogDriver(CallStep, &step, 10000);
    AutoZoomRun run{};
    // Calls the dialog directly: the menu command would go on to start an exploration once the
    // count is confirmed.
    run.confirmed = RunAutoZoomDialog(window);
    run.driverClean = StopDialogDriver();
    return run;
}

using DialogKeyboardTest = MainWindowFixture;

TEST_F(DialogKeyboardTest, OptionsOpenWithTheFirstViewFieldSelected)
{
    // These starting values differ from what is expected, so a step that never ran cannot pass.
    int focused = -2;
    bool selected = false;
    std::wstring text;
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
        focused = FocusedControl(dialog);
        selected = WholeTextSelected(dialog, IDC_XMIN);
        text = ControlText(dialog, IDC_XMIN);
        PressDialogButton(dialog, IDCANCEL);
    }));
    EXPECT_EQ(focused, IDC_XMIN);
    EXPECT_EQ(text, L"-1.33333");
    EXPECT_TRUE(selected);
}

TEST_F(DialogKeyboardTest, OptionsTabAndShiftTabGoInReadingOrder)
{
    // The method buttons are one stop: the checked button, or the first when none is checked.
    struct Case {
        int32_t method;
        int stop;
    };
    // Method 99 belongs to neither button, so none is checked and Tab has to land on IDC_FPU, the
    // same stop as for METHOD_FPU.
    const Case cases[] = {{METHOD_CPP, IDC_CPP}, {METHOD_FPU, IDC_FPU}, {99, IDC_FPU}};
    for (const Case& c : cases) {
        renderSettings.method = c.method;
        std::vector<FocusStop> forward, backward;
        ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) {
            // There are 13 stops, so 13 Tabs go once round and end on IDC_XMIN, where the walk
            // started. The backward walk thus begins at the same place and must give the same
            // stops in reverse.
            forward = WalkFocus(dialog, std::wstring(13, L'\t'));
            backward = WalkFocus(dialog, std::wstring(13, L'\b'));
            PressDialogButton(dialog, IDCANCEL);
        }));
        const std::vector<int> order = {IDC_YMIN,   IDC_XMAX,    IDC_YMAX, IDC_WIDTH, IDC_HEIGHT,   IDC_COLORS, IDC_SCHEME,
                                        IDC_THREADS, c.stop,     IDOK,     IDC_DEFAULTS, IDCANCEL,  IDC_XMIN};
        const std::vector<int> reverse = {IDCANCEL,   IDC_DEFAULTS, IDOK,     c.stop,   IDC_THREADS, IDC_SCHEME, IDC_COLORS,
                                          IDC_HEIGHT, IDC_WIDTH,    IDC_YMAX, IDC_XMAX, IDC_YMIN,    IDC_XMIN};
        EXPECT_EQ(StopIds(forward), order) << "method " << c.method;
        EXPECT_EQ(StopIds(backward), reverse) << "method " << c.method;
        // A field reached with Tab has its text selected, so typing replaces it.
        for (const FocusStop& stop : forward) {
            // Buttons have no text to select, so the check covers four of the number fields only.
            bool field = stop.id == IDC_WIDTH || stop.id == IDC_THREADS || stop.id == IDC_COLORS || stop.id == IDC_YMAX;
            if (field) {
                EXPECT_TRUE(stop.wholeTextSelected) << stop.id;
            }
        }
    }
}

TEST_F(DialogKeyboardTest, OptionsEnterConfirmsWhatWasTypedAndEscCancels)
{
    // Four Tabs from the first view field reach the width.
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) { PressKeys(dialog, L"\t\t\t\t400\t300\r"); }));
    // Exactly 400, not digits added to the old width: the field's text was selected on arrival, so
    // the first digit replaced it.
    EXPECT_EQ(renderSettings.imageWidth, 400);
    EXPECT_EQ(renderSettings.imageHeight, 300);
    EXPECT_EQ(needsRecompute, 1);

    // Taken after the first run, so the width to keep is 400 and a 640 that slipped through Esc
    // would show.
    const RenderSettings before = renderSettings;
    // Changes two fields, the 5 going into xMin and the 640 into the width, and then drops both
    // with Esc.
    ASSERT_TRUE(RunOptionsWith(window, [&](HWND dialog) { PressKeys(dialog, L"5\t\t\t\t640\x1b"); }));
    EXPECT_EQ(renderSettings.imageWidth, before.imageWidth);
    EXPECT_EQ(renderSettings.view.xMin, before.view.xMin);
}

TEST_F(DialogKeyboardTest, AutoZoomOpensWithTheCountSelected)
{
    renderSettings.autoZoomSteps = 250;
    int focused = -2;
    bool selected = false;
    std::vector<int> forward, backward;
    AutoZoomRun run = RunAutoZoomWith(window, [&](HWND dialog) {
        focused = FocusedControl(dialog);
        selected = WholeTextSelected(dialog, IDC_AUTOCOUNT);
        // The dialog has three stops, so three Tabs lead through OK and Cancel back to the count,
        // and the backward walk starts there too.
        forward = StopIds(WalkFocus(dialog, L"\t\t\t"));
        backward = StopIds(WalkFocus(dialog, L"\b\b\b"));
        PressDialogButton(dialog, IDCANCEL);
    });
    ASSERT_TRUE(run.driverClean);
    EXPECT_EQ(focused, IDC_AUTOCOUNT);
    EXPECT_TRUE(selected);
    EXPECT_EQ(forward, (std::vector<int>{IDOK, IDCANCEL, IDC_AUTOCOUNT}));
    EXPECT_EQ(backward, (std::vector<int>{IDCANCEL, IDOK, IDC_AUTOCOUNT}));
}

TEST_F(DialogKeyboardTest, AutoZoomKeysTypeConfirmAndCancel)
{
    struct Case {
        const char* name;
        const wchar_t* keys;
        bool confirmed;
        int32_t steps;
    };
    // The count starts at 100 with its text selected. In "12\t\r" the 1 replaces it, the 2 is
    // appended, and Tab moves to OK. In "9\t\t\r" the second Tab reaches Cancel, and Enter presses
    // the focused button rather than the default one, so 100 stays.
    const Case cases[] = {
        {"typing replaces the count, Enter confirms", L"5\r", true, 5},
        {"Esc cancels what was typed", L"7\x1b", false, 100},
        {"Enter on the focused Cancel button cancels", L"9\t\t\r", false, 100},
        {"Enter on the focused OK button confirms", L"12\t\r", true, 12},
    };
    for (const Case& c : cases) {
        // Set again for each case, because a confirmed case leaves its own count behind and the
        // cancelled ones expect 100.
        renderSettings.autoZoomSteps = 100;
        AutoZoomRun run = RunAutoZoomWith(window, [&](HWND dialog) { PressKeys(dialog, c.keys); });
        ASSERT_TRUE(run.driverClean) << c.name;
        EXPECT_EQ(run.confirmed, c.confirmed) << c.name;
        EXPECT_EQ(renderSettings.autoZoomSteps, c.steps) << c.name;
    }
}

}  // namespace
