#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/commands.h"
#include "dialogs/autozoom_win32.h"
#include "dialogs/dialog_ids.h"
#include "render/render_settings.h"
#include "tests/win32/win32_test_support.h"

namespace {

using Step = std::function<void(HWND dialog)>;

void CallStep(HWND dialog, void* context)
{
    (*static_cast<Step*>(context))(dialog);
}

struct Outcome {
    bool confirmed;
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
    Step step = [&](HWND dialog) {
        outcome.shown = ControlText(dialog, IDC_AUTOCOUNT);
        outcome.caption = WindowText(dialog);
        GetWindowRect(dialog, &outcome.frame);
        ClientToScreen(GetWindow(dialog, GW_OWNER), &outcome.clientOrigin);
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
    renderSettings.autoZoomSteps = 42;
    Outcome outcome = RunAutoZoomWith(window, L"999", IDCANCEL);
    ASSERT_TRUE(outcome.driverClean);
    EXPECT_FALSE(outcome.confirmed);
    EXPECT_EQ(renderSettings.autoZoomSteps, 42);
}

TEST_F(AutoZoomDialogTest, UnusableCountsAreRefused)
{
    for (const wchar_t* text : {L"-5", L"2147483647", L"30000000"}) {
        renderSettings.autoZoomSteps = 42;
        Outcome outcome = RunAutoZoomWith(window, text, IDOK);
        ASSERT_TRUE(outcome.driverClean);
        EXPECT_FALSE(outcome.confirmed) << text;
        EXPECT_EQ(renderSettings.autoZoomSteps, 42) << text;
    }
}

TEST_F(AutoZoomDialogTest, MenuCommandWithARefusedCountStartsNothing)
{
    Step step = [](HWND dialog) {
        SetControlText(dialog, IDC_AUTOCOUNT, L"-1");
        PressDialogButton(dialog, IDOK);
    };
    int rendersBefore = RenderCount();
    StartDialogDriver(CallStep, &step, 10000);
    SendCommand(window, IDM_AUTOZOOM);
    ASSERT_TRUE(StopDialogDriver());
    EXPECT_EQ(DialogsSeen(), 1);
    EXPECT_EQ(renderSettings.autoZoomSteps, 100);
    EXPECT_EQ(RenderCount(), rendersBefore);
}

}  // namespace
