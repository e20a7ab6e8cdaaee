/*
 * Runs the main window from class registration to the exit code. RunMandelbrot registers the
 * class, creates the window and loops; WndProc hands each message it handles to a handler, after
 * the held-window code has had first refusal. OnCreate sets up settings, history, frame buffer and
 * status bar in that order, and OnClose and OnDestroy take them down and end the loop. Rendering,
 * frame-buffer creation and message boxes go through shellServices, so they can be swapped.
 */
#include "app/shell_win32.h"

#include <commctrl.h>

#include "app/shell.h"
#include "nav/history.h"
#include "render/cpu.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

HWND StatusBar = nullptr;
HINSTANCE appInstance = nullptr;
HWND mainWindow = nullptr;

static int RealMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags)
{
    return MessageBoxW(owner, text, caption, flags);
}

bool RenderAndNoteFrame()
{
    // Any outcome other than FRAME_DONE, a cancel included, leaves the shown state as it was, so
    // the caller can still go back to it. After a success RenderForPaint calls NoteShownFrame once
    // more, because it may have pushed a history entry since.
    if (RenderHoldingWindow() != FRAME_DONE) return false;
    NoteShownFrame();
    return true;
}

static ShellServices RealShellServices()
{
    // The order must match the members of ShellServices, as the initialisation is positional.
    return ShellServices{HasSse, CreateFrameBuffer, RenderAndNoteFrame, RealMessageBox};
}

ShellServices shellServices = RealShellServices();

void ResetShellServices()
{
    shellServices = RealShellServices();
}

void ShowOutOfMemoryMessage(HWND owner)
{
    shellServices.messageBox(owner, L"メモリが不足しています。", L"Message", MB_YESNO | MB_ICONQUESTION);
}

void InvalidateMainWindow(HWND window)
{
    // This only redraws: unless needsRecompute is also set, the paint stretches the existing frame
    // and renders nothing.
    InvalidateRect(window, nullptr, TRUE);
}

bool RegisterMainWindowClass(HINSTANCE instance)
{
    // The status bar's class must exist before WM_CREATE makes the bar.
    INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSW windowClass = {};
    // A change of either dimension invalidates the whole client area, which is needed because the
    // frame is stretched to fit it.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = L"IDM_MENU";
    windowClass.lpszClassName = L"kivrel";
    if (RegisterClassW(&windowClass)) return true;
    // Only a program that creates the window more than once (the tests) gets here.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateMainWindow(HINSTANCE instance)
{
    // WM_CREATE is handled inside this call, so OnCreate runs before mainWindow is set.
    HWND window = CreateWindowExW(0, L"kivrel", L"Mandelbrot", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                                  nullptr);
    // When creation ended in its own WM_CLOSE the handle is already gone.
    if (window && !IsWindow(window)) window = nullptr;
    mainWindow = window;
    return window;
}

static HACCEL shortcuts = nullptr;

void DispatchLoopMessage(MSG* message)
{
    // Loaded at the first message. If loading fails, the handle stays null, messages are
    // dispatched as usual and the next one tries again.
    if (!shortcuts) shortcuts = LoadAcceleratorsW(GetModuleHandleW(nullptr), L"IDM_SHORTCUTS");
    // A shortcut becomes the menu command itself (WM_COMMAND), for the main window only.
    if (shortcuts && mainWindow && TranslateAcceleratorW(mainWindow, shortcuts, message)) return;
    TranslateMessage(message);
    DispatchMessageW(message);
}

int RunMessageLoop()
{
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; testing for > 0 ends the loop on both.
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchLoopMessage(&message);
    return static_cast<int>(message.wParam);
}

int RunMandelbrot(HINSTANCE instance, int showCommand)
{
    if (!RegisterMainWindowClass(instance)) return 0;
    HWND window = CreateMainWindow(instance);
    // A failed creation posts its quit message only when it went through WM_CLOSE; any other
    // failure would leave the loop waiting for ever.
    if (!window) return 0;
    ShowWindow(window, showCommand);
    // Sends WM_PAINT straight away, so a frame already asked for is rendered before the loop
    // starts.
    UpdateWindow(window);
    return RunMessageLoop();
}

static LRESULT OnCreate(HWND window)
{
    // Must come before InitHistory, which is given these settings for the first entry.
    if (!shellServices.hasSse()) renderSettings.method = METHOD_FPU;
    // The first history entry records the start view with the current colour settings.
    ApplyWindowStartValues(&renderSettings);
    InitHistory(&viewHistory, renderSettings);
    if (!shellServices.createFrameBuffer(&frameBuffer, renderSettings.imageWidth, renderSettings.imageHeight)) {
        ShowOutOfMemoryMessage(window);
        // Handled before SendMessageW returns: OnClose destroys the window and OnDestroy posts the
        // quit message. CreateMainWindow then finds the handle dead and returns null.
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    CreateStatusBar(window);
    SendMessageW(StatusBar, SB_SETPARTS, statusPartCount, reinterpret_cast<LPARAM>(StatusPartEdges));
    // SetProgressText writes only changes, so its remembered text must match the new, empty bar; a
    // leftover from an earlier window would suppress an equal text.
    frameHold.progressText.clear();
    GetClientSize(window, &clientWidth, &clientHeight);
    ShowWindow(StatusBar, SW_SHOW);
    return 0;
}

// Resizing the window does not ask for a render; the existing frame is stretched to the new size.
// The bar gets the message too, so that it moves to the new bottom edge.
static void OnSize(WPARAM wParam, LPARAM lParam)
{
    clientWidth = LOWORD(lParam);
    clientHeight = HIWORD(lParam);
    if (StatusBar) SendMessageW(StatusBar, WM_SIZE, wParam, lParam);
}

static void OnClose(HWND window)
{
    if (StatusBar) {
        DestroyWindow(StatusBar);
        // Cleared before the main window goes, so messages sent during its destruction don't use a
        // dead handle.
        StatusBar = nullptr;
    }
    DestroyWindow(window);
}

static void OnDestroy(HWND window)
{
    // The bitmap is still selected into the memory context: deselect, delete both.
    DestroyFrameBuffer(&frameBuffer);
    // A buffer replaced by a size change is kept until the next frame completes, so one may still
    // exist here.
    DropReplacedFrameBuffer();
    if (mainWindow == window) mainWindow = nullptr;
    // Needed when the window is destroyed without passing through OnClose.
    StatusBar = nullptr;
    PostQuitMessage(0);
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    appInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    LRESULT held = 0;
    // Messages served during a render arrive here again, so the hold is checked before any handler
    // runs. Those that HandleHeldMessage declines go on to the switch.
    if (frameHold.depth > 0 && HandleHeldMessage(window, message, wParam, lParam, &held)) return held;
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_DESTROY:
        OnDestroy(window);
        return 0;
    case WM_SIZE:
        OnSize(wParam, lParam);
        return 0;
    case WM_ERASEBKGND:
        // A nonzero result tells Windows the background is done, so it is not erased again at the
        // next BeginPaint.
        return EraseAroundFrame(window, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_PAINT:
        OnPaint(window);
        return 0;
    case WM_CLOSE:
        OnClose(window);
        return 0;
    case WM_COMMAND:
        OnCommand(window, wParam);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(window, lParam);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(window, lParam);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(window, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(window, lParam);
        return 0;
    case WM_MOUSEWHEEL:
        OnMouseWheel(window, wParam, lParam);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
