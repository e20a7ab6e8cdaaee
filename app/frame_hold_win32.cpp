#include "app/shell_win32.h"

#include "app/shell.h"

FrameHold frameHold = {};

void HoldWindow()
{
    if (frameHold.depth == 0) {
        frameHold.cancelRequested = false;
        frameHold.cancelled = false;
    }
    ++frameHold.depth;
}

void ReleaseHold(HWND window)
{
    if (frameHold.depth > 0) --frameHold.depth;
    if (frameHold.depth > 0) return;
    frameHold.cancelRequested = false;
    if (frameHold.quitPending) {
        frameHold.quitPending = false;
        PostQuitMessage(frameHold.quitCode);
    }
    if (frameHold.closeRequested) {
        frameHold.closeRequested = false;
        if (window && IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

static void RequestClose()
{
    frameHold.closeRequested = true;
    frameHold.cancelRequested = true;
}

// A key press while held: Alt+F4 closes, Esc (or any key when anyKeyStops) stops, the rest
// is dropped. True when it stops.
static bool HeldKeyStops(UINT message, WPARAM key, bool anyKeyStops)
{
    if (message == WM_SYSKEYDOWN && key == VK_F4) {
        RequestClose();
        return true;
    }
    if (message != WM_KEYDOWN) return false;
    if (key != VK_ESCAPE && !anyKeyStops) return false;
    frameHold.cancelRequested = true;
    return true;
}

// The window stays a window: its frame can be dragged, sized, minimised, maximised and
// restored. The menu bar, the system menu and the right button stay out of reach.
static bool IsWindowFrameInput(UINT message, WPARAM hitTest)
{
    if (message != WM_NCMOUSEMOVE && message != WM_NCLBUTTONDOWN && message != WM_NCLBUTTONUP &&
        message != WM_NCLBUTTONDBLCLK)
        return false;
    switch (hitTest) {
    case HTCAPTION:
    case HTMINBUTTON:
    case HTMAXBUTTON:
    case HTSIZE:
    case HTLEFT:
    case HTRIGHT:
    case HTTOP:
    case HTTOPLEFT:
    case HTTOPRIGHT:
    case HTBOTTOM:
    case HTBOTTOMLEFT:
    case HTBOTTOMRIGHT:
        return true;
    default:
        return false;
    }
}

static bool IsWindowFrameCommand(WPARAM command)
{
    switch (command & 0xFFF0) {
    case SC_MOVE:
    case SC_SIZE:
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_RESTORE:
        return true;
    default:
        return false;
    }
}

static bool IsInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCLBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK);
}

bool ServeHeldMessages(HWND window, bool anyKeyStops)
{
    bool stop = false;
    MSG message;
    // Bounded, so that a paint nobody validates cannot keep the frame from being waited for.
    for (int taken = 0; taken < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++taken) {
        const UINT m = message.message;
        if (m == WM_QUIT) {
            // Kept for the main loop, which must still see it after the frame or the run.
            if (frameHold.depth > 0) {
                frameHold.quitPending = true;
                frameHold.quitCode = static_cast<int>(message.wParam);
            } else {
                PostQuitMessage(static_cast<int>(message.wParam));
            }
            break;
        }
        if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
            stop = HeldKeyStops(m, message.wParam, anyKeyStops) || stop;
        } else if (m == WM_NCLBUTTONDOWN && message.hwnd == window && message.wParam == HTCLOSE) {
            RequestClose();
            stop = true;
        } else if (m == WM_SYSCOMMAND && (message.wParam & 0xFFF0) == SC_CLOSE) {
            RequestClose();
            stop = true;
        } else if (IsWindowFrameInput(m, message.wParam) || (m == WM_SYSCOMMAND && IsWindowFrameCommand(message.wParam))) {
            // A drag of the frame runs its own loop in here; the workers go on meanwhile.
            DispatchMessageW(&message);
        } else if (IsInput(m) || m == WM_COMMAND || m == WM_SYSCOMMAND) {
            // Dropped, not replayed after the frame.
        } else {
            DispatchMessageW(&message);
        }
    }
    return stop;
}

// While the user holds the window's frame the system's move loop runs inside the serve, which
// then cannot renew part 8: a timer, served by that loop too, does it meanwhile.
static const UINT_PTR movingProgressTimer = 0x4D42;

static void ShowServedProgress()
{
    std::u16string text;
    if (ProgressUpdate(&frameHold.progress, ServedFrameProgress(), &text)) SetProgressText(text);
}

bool HandleHeldMessage(HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    *result = 0;
    switch (message) {
    case WM_ENTERSIZEMOVE:
        SetTimer(window, movingProgressTimer, static_cast<UINT>(progressIntervalMs), nullptr);
        return false;
    case WM_EXITSIZEMOVE:
        KillTimer(window, movingProgressTimer);
        return false;
    case WM_TIMER:
        if (wParam != movingProgressTimer) return false;
        ShowServedProgress();
        return true;
    case WM_PAINT:
        PaintFrameBuffer(window);
        return true;
    case WM_CLOSE:
        RequestClose();
        return true;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) RequestClose();
        return !IsWindowFrameCommand(wParam);
    case WM_COMMAND:
        return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        HeldKeyStops(message, wParam, frameHold.anyKeyCancels);
        return true;
    default:
        return IsInput(message) && !IsWindowFrameInput(message, wParam);
    }
}

void SetProgressText(const std::u16string& text)
{
    if (text == frameHold.progressText) return;
    frameHold.progressText = text;
    SetStatusText(STATUS_PROGRESS, text);
}

static bool ServeFrame(void*, const FrameProgress& progress)
{
    ServeHeldMessages(mainWindow, frameHold.anyKeyCancels);
    std::u16string text;
    if (ProgressUpdate(&frameHold.progress, progress, &text)) SetProgressText(text);
    return frameHold.cancelRequested;
}

FrameOutcome RenderHoldingWindow()
{
    // A paint's frame starts with no cancel asked; in an exploration a stop asked between
    // frames has ended the run before this one.
    HoldWindow();
    ResetProgressDisplay(&frameHold.progress);
    // A new frame: what part 8 said of the last one (a cancel, a copy) no longer holds.
    SetProgressText(frameHold.progress.lead);
    const FrameServe serve{nullptr, ServeFrame};
    const FrameOutcome outcome = RenderFrameServing(mainWindow ? &serve : nullptr);
    frameHold.cancelled = outcome == FRAME_CANCELLED;
    // The share goes once the frame is over; a paint's cancel then says so itself.
    if (frameHold.progress.shown || outcome == FRAME_DONE) SetProgressText(frameHold.progress.lead);
    if (mainWindow) KillTimer(mainWindow, movingProgressTimer);
    ReleaseHold(mainWindow);
    return outcome;
}
