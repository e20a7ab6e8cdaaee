/*
 * Lets a test run the real main window on its own thread and observe it through replaced service
 * hooks. ResetProgramState puts globals back and installs the counting renderer;
 * RecordMessageBoxes then swaps in a recorder, so it has to come after the reset. Input helpers
 * send messages synchronously, while paints, timers and the quit message arrive only when a loop
 * pumps them. Modal dialogs block the caller, so a thread timer finds them from inside their own
 * message loop and hands each to the test's step. Counters, recorded boxes and driver state are
 * file-level variables without locking, meant for that one thread.
 */
#include "tests/win32/win32_test_support.h"

#include <commctrl.h>

#include <set>

#include "app/shell.h"
#include "app/shell_win32.h"
#include "app/save_as_win32.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

namespace {

int renderCount = 0;
int rendersToFail = 0;

// A forced failure returns before the counter, so after FailNextRenders(2) the first two calls
// return false and the third is the first one counted. The count goes up before the real render
// runs, whatever that render returns.
bool CountingRenderFrame()
{
    if (rendersToFail > 0) {
        --rendersToFail;
        return false;
    }
    ++renderCount;
    return RenderAndNoteFrame();
}

std::vector<RecordedMessageBox> recordedBoxes;
int recordedAnswer = IDOK;

int RecordingMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags)
{
    // A null text or caption becomes an empty string, because std::wstring cannot be built from a
    // null pointer.
    recordedBoxes.push_back(RecordedMessageBox{owner, text ? text : L"", caption ? caption : L"", flags});
    return recordedAnswer;
}

struct DialogDriverState {
    UINT_PTR timer;
    DialogStep step;
    void* context;
    DWORD startTick;
    DWORD watchdogMs;
    bool watchdogFired;
    bool inStep;
    std::set<HWND> seen;
};
DialogDriverState driver = {};

bool IsDialogWindow(HWND window)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // Class names longer than 15 characters arrive cut off, which cannot make them equal to this
    // short name.
    return lstrcmpW(className, L"#32770") == 0;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM lParam)
{
    if (IsDialogWindow(window)) reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    return TRUE;
}

std::vector<HWND> ThreadDialogs()
{
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

void CALLBACK DriverTick(HWND, UINT, UINT_PTR, DWORD)
{
    // A step may pump messages itself, which can dispatch this timer again; the nested tick must
    // not start another step.
    if (driver.inStep) return;
    std::vector<HWND> dialogs = ThreadDialogs();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms. Past the limit no step is called any more, and each tick posts the closing messages
    // again while dialogs remain. With no dialog open, the watchdog does not count as fired.
    if (GetTickCount() - driver.startTick > driver.watchdogMs) {
        for (HWND dialog : dialogs) {
            driver.watchdogFired = true;
            // A dialog box ends on IDCANCEL; a message box with no Cancel button on WM_CLOSE.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
        return;
    }
    for (HWND dialog : dialogs) {
        // A dialog still hidden is not marked as seen, so a later tick picks it up once it is
        // visible. The check also skips a handle in this list whose window an earlier step
        // destroyed.
        if (driver.seen.count(dialog) || !IsWindowVisible(dialog)) continue;
        driver.seen.insert(dialog);
        if (driver.step) {
            driver.inStep = true;
            driver.step(dialog, driver.context);
            driver.inStep = false;
        }
    }
}

}  // namespace

void ResetProgramState()
{
    // Buffers are released while the records still describe them; clearing the records first would
    // lose what has to be freed.
    DestroyFrameBuffer(&frameBuffer);
    frameBuffer = FrameBuffer{};
    DropReplacedFrameBuffer();
    FreeWorkerBuffers(maxWorkers);
    renderSettings = ProgramStartSettings();
    viewHistory = ViewHistory{};
    viewHistory.count = 1;
    pushHistoryPending = 0;
    navigationState = NavigationState{};
    mouseMode = 0;
    needsRecompute = 1;
    shownState = ShownState{};
    clientWidth = 0;
    clientHeight = 0;
    StatusBar = nullptr;
    mainWindow = nullptr;
    ResetShellServices();
    renderFrameServices = defaultRenderFrameServices;
    beforeFrameRow = nullptr;
    frameHold = FrameHold{};
    // Installed after ResetShellServices, which would otherwise put the standard renderer back
    // over the counter.
    shellServices.renderFrame = CountingRenderFrame;
    saveFileDialog = GetSaveFileNameW;
    renderCount = 0;
    rendersToFail = 0;
    recordedBoxes.clear();
}

HWND OpenMainWindow(bool paint)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RegisterMainWindowClass(instance)) return nullptr;
    HWND window = CreateMainWindow(instance);
    if (!window) return nullptr;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    if (paint) UpdateWindow(window);
    return window;
}

int CloseMainWindow(HWND window)
{
    // Even when the window is already gone, the pump below still runs to collect its quit code.
    if (window && IsWindow(window)) SendMessageW(window, WM_CLOSE, 0, 0);
    return PumpUntilQuit(5000);
}

void PumpMessages()
{
    MSG message;
    // Looks without removing first, so that a quit message stays queued for PumpUntilQuit to
    // return its code.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        if (message.message == WM_QUIT) return;
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int PumpUntilQuit(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    MSG message;
    for (;;) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return -1;
        // Sleeps only after the queue was drained, since this wait wakes for newly arrived input.
        // It gets just the remaining time: with 5000 ms allowed and 1200 used, at most 3800.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    }
}

void Repaint(HWND window)
{
    UpdateWindow(window);
}

int StatusBarHeight()
{
    if (!StatusBar) return 0;
    RECT rect = {};
    GetWindowRect(StatusBar, &rect);
    return rect.bottom - rect.top;
}

bool SetImageAreaSize(HWND window, int width, int height)
{
    // The frame and menu bar take what they take; correct by the difference until it fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
        RECT outer = {};
        RECT client = {};
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        int wantHeight = height + StatusBarHeight();
        // The outer size changes by what the client area lacks: for a wanted width of 64 with a
        // client width of 60 and an outer width of 76, dw is 4 and the new outer width 80. A new
        // width can rewrap the menu bar and change the height, hence the repeats.
        int dw = width - client.right;
        int dh = wantHeight - client.bottom;
        if (dw == 0 && dh == 0) return true;
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + dw, outer.bottom - outer.top + dh,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        PumpMessages();
    }
    RECT client = {};
    GetClientRect(window, &client);
    return client.right == width && client.bottom == height + StatusBarHeight();
}

int RenderCount()
{
    return renderCount;
}

void FailNextRenders(int failures)
{
    rendersToFail = failures;
}

std::wstring StatusText(int part)
{
    if (!StatusBar) return L"<no status bar>";
    // The low word holds the length and the high word the drawing type, so only the low word sizes
    // the buffer, plus one for the terminator.
    LRESULT length = SendMessageW(StatusBar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0);
    std::wstring text(static_cast<size_t>(LOWORD(length)) + 1, L'\0');
    SendMessageW(StatusBar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(wcslen(text.c_str()));
    return text;
}

UINT MenuState(HWND window, UINT command)
{
    // A command the menu does not hold gives 0xFFFFFFFF, not a set of flags.
    return GetMenuState(GetMenu(window), command, MF_BYCOMMAND);
}

bool MenuGrayed(HWND window, UINT command)
{
    return (MenuState(window, command) & MF_GRAYED) != 0;
}

std::wstring MenuCaption(HMENU menu, UINT item, UINT byWhat)
{
    wchar_t text[256] = {};
    GetMenuStringW(menu, item, text, 256, byWhat);
    return text;
}

void SendCommand(HWND window, UINT command)
{
    // Returns only when the command is handled; if it opens a modal dialog, the driver must
    // already be running.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void SendMouseMove(HWND window, int x, int y)
{
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

void SendMouseDown(HWND window, int x, int y)
{
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
}

void SendMouseUp(HWND window, int x, int y)
{
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void RecordMessageBoxes(int answer)
{
    recordedAnswer = answer;
    recordedBoxes.clear();
    shellServices.messageBox = RecordingMessageBox;
}

const std::vector<RecordedMessageBox>& RecordedMessageBoxes()
{
    return recordedBoxes;
}

void StartDialogDriver(DialogStep step, void* context, DWORD watchdogMs)
{
    StopDialogDriver();
    driver.step = step;
    driver.context = context;
    driver.startTick = GetTickCount();
    driver.watchdogMs = watchdogMs;
    driver.watchdogFired = false;
    driver.inStep = false;
    driver.seen.clear();
    // Without a window the system picks the timer's identifier and ignores the one passed, so the
    // result must be kept for KillTimer.
    driver.timer = SetTimer(nullptr, 0, 50, DriverTick);
}

bool StopDialogDriver()
{
    // Leaves the seen set and the watchdog flag alone, so DialogsSeen still answers after stopping
    // and a second stop returns the same result.
    if (driver.timer) KillTimer(nullptr, driver.timer);
    driver.timer = 0;
    return !driver.watchdogFired;
}

int DialogsSeen()
{
    return static_cast<int>(driver.seen.size());
}

std::wstring ControlText(HWND dialog, int control)
{
    HWND item = GetDlgItem(dialog, control);
    if (!item) return L"<no control>";
    return WindowText(item);
}

void SetControlText(HWND dialog, int control, const std::wstring& text)
{
    SetDlgItemTextW(dialog, control, text.c_str());
}

void PressDialogButton(HWND dialog, int control)
{
    // Posted rather than sent, so the step returns to the driver before the dialog acts on the
    // button.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, control)));
}

std::wstring WindowText(HWND window)
{
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(window, &text[0], length + 1);
    text.resize(wcslen(text.c_str()));
    return text;
}

COLORREF WindowPixel(HWND window, int x, int y)
{
    HDC dc = GetDC(window);
    COLORREF color = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return color;
}

uint32_t WindowPixelRgb(HWND window, int x, int y)
{
    COLORREF color = WindowPixel(window, x, y);
    // COLORREF keeps red in the lowest byte, so the outer bytes trade places: 0x00332211 becomes
    // 0x00112233.
    return (static_cast<uint32_t>(GetRValue(color)) << 16) | (static_cast<uint32_t>(GetGValue(color)) << 8) |
           GetBValue(color);
}

void MainWindowFixture::SetUp()
{
    ResetProgramState();
    RecordMessageBoxes();
    window = OpenMainWindow();
    ASSERT_NE(window, nullptr);
}

void MainWindowFixture::TearDown()
{
    StopDialogDriver();
    if (window && IsWindow(window)) {
        EXPECT_EQ(CloseMainWindow(window), 0);
    }
    // Whatever the test left behind (a quit message of its own) goes here.
    PumpMessages();
    MSG message;
    // PumpMessages stops at a quit message and leaves it queued; left there, it would end the next
    // test's loop early.
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    ResetProgramState();
}

int FocusedControl(HWND dialog)
{
    HWND focus = GetFocus();
    if (!focus || focus == dialog) return 0;
    if (!IsChild(dialog, focus)) return -1;
    HWND parent = GetParent(focus);
    // The edit field inside a combo box is a grandchild of the dialog, so its parent, the combo
    // box, supplies the identifier.
    if (parent != dialog) focus = parent;
    return GetDlgCtrlID(focus);
}

Selection FieldSelection(HWND dialog, int id)
{
    Selection s;
    HWND control = GetDlgItem(dialog, id);
    wchar_t className[16] = {};
    GetClassNameW(control, className, 16);
    // Both messages take pointers to start and end in the same order, so only the message number
    // differs by control class.
    UINT message = lstrcmpiW(className, L"ComboBox") == 0 ? CB_GETEDITSEL : EM_GETSEL;
    SendMessageW(control, message, reinterpret_cast<WPARAM>(&s.start), reinterpret_cast<LPARAM>(&s.end));
    return s;
}

bool WholeTextSelected(HWND dialog, int id)
{
    Selection s = FieldSelection(dialog, id);
    // An empty field counts as wholly selected, since start, end and length are all 0.
    return s.start == 0 && s.end == static_cast<DWORD>(GetWindowTextLengthW(GetDlgItem(dialog, id)));
}

