/*
 * Drives the auto-zoom dialog from inside its own run and checks the count it shows, stores in
 * renderSettings.autoZoomSteps or refuses. Each test puts its user actions in a Step and hands
 * that to StartDialogDriver before opening the dialog, because the opening call returns only once
 * the dialog has closed. StopDialogDriver then tells whether the drive went through, and the
 * results the Step left in captured locals are checked after that.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/commands.h"
#include "app/autozoom_win32.h"
#include "dialogs/dialog_ids.h"
#include "explore/explore_node.h"
#include "render/text.h"
#include "render/render_settings.h"
#include "tests/win32/win32_test_support.h"

namespace {

using Step = std::function<void(HWND dialog)>;

// Lets a Step with captures pass through the driver's plain function and context pointer. The
// context is the address of the caller's Step, so that object must outlive the drive.
void CallStep(HWND dialog, void* context)
{
    (*static_cast<Step*>(context))(dialog);
}

struct Outcome {
    bool confirmed;
    // Asserted before the other fields are checked: if the step never ran, they still hold their
    // zeroed start values.
    bool driverClean;
    std::wstring shown;
    std::wstring caption;
    RECT frame;
    POINT clientOrigin;
};

// Shows the auto-zoom dialog over the window; the step sees what it shows, then types text and
// presses button (IDOK or IDCANCEL).
Outcome RunAutoZoomWith(HWND window, const wchar_t* text, int button)
{
    Outcome outcome{};
    // Reads everything before typing or pressing, so shown is the dialog's own initial text and
    // the frame is taken while the window still exists.
    Step step = [&](HWND dialog) {
        outcome.shown = ControlText(dialog, IDC_AUTOCOUNT);
        outcome.caption = WindowText(dialog);
        GetWindowRect(dialog, &outcome.frame);
        // Converts in place: clientOrigin starts as (0, 0) from outcome{}, the corner of the
        // owner's client area, and becomes that corner in screen coordinates.
        ClientToScreen(GetWindow(dialog, GW_OWNER), &outcome.clientOrigin);
        // Null leaves the count as the dialog showed it, whereas an empty string clears the field.
        if (text) SetControlText(dialog, IDC_AUTOCOUNT, text);
        PressDialogButton(dialog, button);
    };
    StartDialogDriver(CallStep, &step, 10000);
    outcome.confirmed = RunAutoZoomDialog(window);
    outcome.driverClean = StopDialogDriver();
    return outcome;
}

using AutoZoomDialogTest = MainWindowFixture;

TEST_F(AutoZoomDialogTest, ShowsTheLastConfirmedCount)
{
    Outcome first = RunAutoZoomWith(window, L"250", IDOK);
    ASSERT_TRUE(first.driverClean);
    EXPECT_EQ(first.caption, L"自動拡大設定");
    EXPECT_EQ(first.shown, L"100");
    EXPECT_TRUE(first.confirmed);
    EXPECT_EQ(renderSettings.autoZoomSteps, 250);
    // The dialog opens with its top left corner on that of the owner's client area.
    EXPECT_EQ(first.frame.left, first.clientOrigin.x);
    EXPECT_EQ(first.frame.top, first.clientOrigin.y);

    Outcome second = RunAutoZoomWith(window, nullptr, IDCANCEL);
    ASSERT_TRUE(second.driverClean);
    EXPECT_EQ(second.shown, L"250");
    EXPECT_FALSE(second.confirmed);
}

TEST_F(AutoZoomDialogTest, StoresWhatWtoiReads)
{
    struct Case { const wchar_t* text; int32_t steps; };
    // Reading stops at the first character that is no digit, and text without digits gives 0 yet
    // is still confirmed. Of the 16 characters in 0000000000000123 only the first 15 count,
    // thirteen zeros and 12, hence 12.
    const Case cases[] = {{L"12abc", 12}, {L"abcd", 0}, {L"", 0}, {L"0000000000000123", 12},
                          {L"８００", 800}, {L"\uFF0B２５", 25}};  // full-width, as an input method types them
    for (const Case& c : cases) {
        Outcome outcome = RunAutoZoomWith(window, c.text, IDOK);
        ASSERT_TRUE(outcome.driverClean);
        EXPECT_TRUE(outcome.confirmed) << c.text;
        EXPECT_EQ(renderSettings.autoZoomSteps, c.steps) << c.text;
    }
}

TEST_F(AutoZoomDialogTest, CancelAfterEditingKeepsTheCount)
{
    // Differs from both the typed 999 and the initial 100, so storing the text or resetting the
    // count would show.
    renderSettings.autoZoomSteps = 42;
    Outcome outcome = RunAutoZoomWith(window, L"999", IDCANCEL);
    ASSERT_TRUE(outcome.driverClean);
    EXPECT_FALSE(outcome.confirmed);
    EXPECT_EQ(renderSettings.autoZoomSteps, 42);
}

// A refused count says why in a message box over the dialog, and the dialog stays open with
// the user's text; cancelling it then keeps the old count.
TEST_F(AutoZoomDialogTest, ARefusedCountSaysWhyAndTheDialogStaysOpen)
{
    // The limit comes from the same functions for the running build, so the expected text fits
    // 32-bit and 64-bit programs alike.
    const std::wstring tooMany = L" 回分の記録を置けるメモリはありません。\n回数は " +
                                 std::to_wstring(MaxExploreNodeCount(AddressSpaceBytes())) + L" 以下にしてください。";
    struct Case { const wchar_t* text; std::wstring reason; };
    std::vector<Case> cases = {
        {L"-5", L"回数は 0 以上にしてください。"},
        {L"2147483647", L"2147483647" + tooMany},
        {L"30000000", L"30000000" + tooMany},
    };
    // 13,000,000 frames of nodes take 2.18 GB, more than a 32-bit program's address space.
    if (sizeof(void*) == 4) cases.push_back({L"13000000", L"13000000" + tooMany});
    for (const Case& c : cases) {
        renderSettings.autoZoomSteps = 42;
        RecordMessageBoxes();
        bool stayedOpen = false;
        std::wstring textAfter;
        size_t boxesWhileOpen = 0;
        Step step = [&](HWND dialog) {
            SetControlText(dialog, IDC_AUTOCOUNT, c.text);
            // SendMessageW returns only after the dialog has handled the click, so the refusal is
            // already recorded when the next lines look.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
            textAfter = ControlText(dialog, IDC_AUTOCOUNT);
            boxesWhileOpen = RecordedMessageBoxes().size();
            if (boxesWhileOpen == 1) {
                EXPECT_EQ(RecordedMessageBoxes()[0].owner, dialog);
            }
            // The refused dialog is still open, and RunAutoZoomDialog would not return without
            // this.
            PressDialogButton(dialog, IDCANCEL);
        };
        StartDialogDriver(CallStep, &step, 10000);
        bool confirmed = RunAutoZoomDialog(window);
        ASSERT_TRUE(StopDialogDriver()) << c.text;
        EXPECT_TRUE(stayedOpen) << c.text;
        EXPECT_EQ(textAfter, c.text);
        // Stops here unless there is exactly one box, which keeps the index 0 below valid.
        ASSERT_EQ(boxesWhileOpen, 1u) << c.text;
        EXPECT_EQ(RecordedMessageBoxes()[0].text, c.reason);
        EXPECT_EQ(RecordedMessageBoxes()[0].caption, L"Message");
        EXPECT_FALSE(confirmed) << c.text;
        EXPECT_EQ(renderSettings.autoZoomSteps, 42) << c.text;
    }
}

// A count that memory could hold is confirmed at once, however large, without allocating.
TEST_F(AutoZoomDialogTest, ALargeCountThatFitsIsConfirmedWithoutAllocating)
{
    // Static, so the allocator lambda can count without a capture; it keeps its value between runs
    // of the test, hence the separate reset.
    static int allocations;
    allocations = 0;
    exploreChunkAllocator = [](size_t bytes) {
        ++allocations;
        return DefaultExploreChunkAllocator(bytes);
    };
    const int32_t largest = MaxExploreNodeCount(AddressSpaceBytes());
    // The largest accepted count is the boundary itself; 13000000 joins only in 64-bit builds, as
    // 32-bit ones refuse it.
    std::vector<int32_t> counts = {largest, 12000000};
    if (sizeof(void*) == 8) counts.push_back(13000000);
    for (int32_t count : counts) {
        renderSettings.autoZoomSteps = 42;
        Outcome outcome = RunAutoZoomWith(window, std::to_wstring(count).c_str(), IDOK);
        ASSERT_TRUE(outcome.driverClean);
        EXPECT_TRUE(outcome.confirmed) << count;
        EXPECT_EQ(renderSettings.autoZoomSteps, count);
    }
    exploreChunkAllocator = DefaultExploreChunkAllocator;
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
}

TEST_F(AutoZoomDialogTest, MenuCommandWithARefusedCountStartsNothing)
{
    Step step = [](HWND dialog) {
        SetControlText(dialog, IDC_AUTOCOUNT, L"-1");
        PressDialogButton(dialog, IDOK);
        // The refusal leaves the dialog open: the user gives up.
        PressDialogButton(dialog, IDCANCEL);
    };
    // Only the difference matters, since the window may have rendered before the command.
    int rendersBefore = RenderCount();
    StartDialogDriver(CallStep, &step, 10000);
    SendCommand(window, IDM_AUTOZOOM);
    ASSERT_TRUE(StopDialogDriver());
    EXPECT_EQ(DialogsSeen(), 1);
    EXPECT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(renderSettings.autoZoomSteps, 100);
    EXPECT_EQ(RenderCount(), rendersBefore);
}

}  // namespace
