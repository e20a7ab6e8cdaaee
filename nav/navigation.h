#pragma once
#include <cstdint>
#include <string>

#include "render/render_settings.h"

struct PixelPos {
    int x;
    int y;
};

struct PointD {
    double x;
    double y;
};

// An outline the window draws with the XOR pen; drawing it twice restores the pixels.
enum XorFigureKind { XOR_NONE = 0, XOR_RECTANGLE = 1, XOR_MOVE_BOX = 2 };
struct XorFigure {
    int kind;
    int x0, y0, x1, y1;  // rectangle: anchor then moving corner, unsorted; move box: its outline corners
};

struct NavigationState {
    PixelPos mousePixel;
    PointD mousePoint;
    PixelPos anchorPixel;
    PixelPos cornerPixel;
    PointD startPoint;
    PointD endPoint;
    int dragging;
    bool movedSincePress;  // a release right after a press (a click) must not use stale points
    PixelPos pointerPixel;  // where the mouse really was at the last move (mousePixel.y may be locked)
    int dragMode;           // the mode the press started the drag in
    XorFigure shownFigure;  // the figure now on screen; erasing redraws exactly this one
    int wheelTurn;          // wheel turning short of a whole notch, kept for the next message
};

extern NavigationState navigationState;

// Mouse modes. They carry the numbers of the menu commands that choose them, so the window
// stores the command's identifier as the mode.
enum MouseModeValue {
    MOUSE_MODE_NONE = 0,
    MOUSE_ZOOMWINDOW = 1220,
    MOUSE_MOVE = 1230,
    MOUSE_ZOOMOUT = 1240,
};
// The last mode command: one of MouseModeValue.
extern int mouseMode;

// The complex point of a client pixel; a zero-sized client area maps everything to the view's
// top-left corner instead of dividing by zero.
PointD PixelToPoint(const ViewRect& view, int px, int py, int clientWidth, int clientHeight);

// What one mouse message asks of the window. The window erases, then draws, then sets the
// status text; viewChanged means: needsRecompute, pushHistoryPending and invalidate.
struct MouseOutcome {
    bool setStatus;
    std::u16string status;  // text for status part 6
    XorFigure erase;
    XorFigure draw;
    bool viewChanged;
    bool captureMouse;  // press: capture until the release
    bool releaseMouse;
};

MouseOutcome MouseMove(NavigationState* nav, const ViewRect* view, int mode, int px, int py,
                       int clientWidth, int clientHeight);
MouseOutcome MouseDown(NavigationState* nav, const ViewRect* view, int mode,
                       int clientWidth, int clientHeight);
MouseOutcome MouseUp(NavigationState* nav, ViewRect* view, int mode, int clientWidth, int clientHeight);

// The mouse wheel over client pixel (px, py); turn is the message's signed wheel delta. Every
// wheelNotch of turning forward halves the view's extent, every one back doubles it, about the
// complex point under the pointer. Turning short of a notch (high-resolution wheels) is kept
// until it adds up to one; turning the other way starts afresh. Nothing changes during a drag,
// with the pointer outside the client area, or when the view would not stay finite and open.
constexpr int wheelNotch = 120;
MouseOutcome MouseWheel(NavigationState* nav, ViewRect* view, int turn, int px, int py, int clientWidth,
                        int clientHeight);

// What a lost capture (another window took the mouse mid-drag) asks of the window: the drag ends
// and its figure is erased.
MouseOutcome MouseCaptureLost(NavigationState* nav);

// Mode label of status part 6: "窓ズーム " or "移動 " (trailing blank) for the two drag modes,
// empty for every other mode.
std::u16string ModePrefix(int mode);

// The move box centred on (cx, cy): as large as the client area, half sizes by integer division.
XorFigure MoveBoxAt(int cx, int cy, int clientWidth, int clientHeight);

// The two diagonals of a move box, each as x0, y0, x1, y1: top-left to bottom-right, then
// bottom-left to top-right.
struct XorLine {
    int x0, y0, x1, y1;
};
void MoveBoxDiagonals(const XorFigure& box, XorLine lines[2]);

// Each side moves outward by the full extent: three times the width and height. False, with
// the view unchanged, where the new view or its width or height would not be finite (or its
// width or height is zero).
bool ZoomOutView(ViewRect* view);
