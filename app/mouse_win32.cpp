#include "app/shell_win32.h"

#include <windowsx.h>

#include "app/shell.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/render_settings.h"

static void DrawXorFigure(HDC dc, const XorFigure& figure)
{
    if (figure.kind == XOR_NONE) return;
    Rectangle(dc, figure.x0, figure.y0, figure.x1, figure.y1);
    if (figure.kind != XOR_MOVE_BOX) return;
    XorLine lines[2];
    MoveBoxDiagonals(figure, lines);
    for (const XorLine& line : lines) {
        MoveToEx(dc, line.x0, line.y0, nullptr);
        LineTo(dc, line.x1, line.y1);
    }
}

// Outlines go straight onto the window with a white XOR pen, so drawing a figure a second
// time takes it off again.
static void DrawXorFigures(HWND window, const XorFigure& erase, const XorFigure& draw)
{
    if (erase.kind == XOR_NONE && draw.kind == XOR_NONE) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ previousPen = SelectObject(dc, pen);
    int previousRop = SetROP2(dc, R2_XORPEN);
    HGDIOBJ previousBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    DrawXorFigure(dc, erase);
    DrawXorFigure(dc, draw);
    SelectObject(dc, previousBrush);
    SetROP2(dc, previousRop);
    SelectObject(dc, previousPen);
    DeleteObject(pen);
    ReleaseDC(window, dc);
}

static void ApplyMouseOutcome(HWND window, const MouseOutcome& outcome)
{
    DrawXorFigures(window, outcome.erase, outcome.draw);
    if (outcome.setStatus) SetStatusText(STATUS_MESSAGE, outcome.status);
    if (outcome.viewChanged) {
        SettleAnchor(&renderSettings);
        needsRecompute = 1;
        pushHistoryPending = 1;
        InvalidateMainWindow(window);
    }
    if (outcome.captureMouse) SetCapture(window);
    if (outcome.releaseMouse && GetCapture() == window) ReleaseCapture();
}

// The picture is drawn over the client area above the status bar: every pixel is mapped, and
// every band and box proportioned, in that area.

// While the mouse is captured it can be left of or above the client area: the coordinates are
// signed.
void OnMouseMove(HWND window, LPARAM lParam)
{
    MouseOutcome outcome = MouseMove(&navigationState, &renderSettings.view, mouseMode, GET_X_LPARAM(lParam),
                                     GET_Y_LPARAM(lParam), clientWidth, WindowImageHeight());
    ApplyMouseOutcome(window, outcome);
}

void OnLButtonDown(HWND window, LPARAM)
{
    MouseOutcome outcome = MouseDown(&navigationState, &renderSettings.view, mouseMode, clientWidth, WindowImageHeight());
    ApplyMouseOutcome(window, outcome);
}

void OnLButtonUp(HWND window, LPARAM)
{
    MouseOutcome outcome = MouseUp(&navigationState, &renderSettings.view, mouseMode, clientWidth, WindowImageHeight());
    ApplyMouseOutcome(window, outcome);
}

// Another window took the mouse in the middle of a drag: the drag ends and its outline goes.
void OnCaptureChanged(HWND window, LPARAM lParam)
{
    if (reinterpret_cast<HWND>(lParam) == window) return;
    ApplyMouseOutcome(window, MouseCaptureLost(&navigationState));
}

// The wheel message carries the pointer in screen coordinates and goes to the window with the
// focus, wherever the pointer is. Over the status bar there is no picture to zoom into.
void OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam)
{
    POINT pointer = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &pointer);
    HWND under = ChildWindowFromPointEx(window, pointer, CWP_SKIPINVISIBLE);
    if (under && under != window) return;
    ApplyMouseOutcome(window, MouseWheel(&navigationState, &renderSettings.view, GET_WHEEL_DELTA_WPARAM(wParam),
                                         pointer.x, pointer.y, clientWidth, WindowImageHeight()));
}
