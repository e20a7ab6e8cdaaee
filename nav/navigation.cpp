#include "nav/navigation.h"

#include <cmath>
#include <cstdint>

#include "render/text.h"

NavigationState navigationState{};
int mouseMode = 0;

static constexpr size_t statusCapacity = 256;

// Pixel arithmetic is done in 64 bits and clamped, so that no position a message can carry
// overflows an int on the way to GDI.
static int ClampToInt(int64_t value)
{
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

static int TruncToInt(double value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(value);  // truncates toward zero
}

static bool ViewFinite(const ViewRect& view)
{
    return std::isfinite(view.xMin) && std::isfinite(view.xMax) && std::isfinite(view.yMin) &&
           std::isfinite(view.yMax);
}

static XorFigure NoFigure()
{
    return XorFigure{XOR_NONE, 0, 0, 0, 0};
}

static XorFigure BandFigure(PixelPos anchor, PixelPos corner)
{
    return XorFigure{XOR_RECTANGLE, anchor.x, anchor.y, corner.x, corner.y};
}

static MouseOutcome EmptyOutcome()
{
    MouseOutcome outcome{};
    outcome.erase = NoFigure();
    outcome.draw = NoFigure();
    return outcome;
}

static bool IsDragMode(int mode)
{
    return mode == MOUSE_ZOOMWINDOW || mode == MOUSE_MOVE;
}

// The figure on screen is erased by drawing it once more; afterwards nothing is shown.
static void EraseShown(NavigationState* nav, MouseOutcome* outcome)
{
    outcome->erase = nav->shownFigure;
    nav->shownFigure = NoFigure();
}

static void EndDrag(NavigationState* nav, MouseOutcome* outcome)
{
    nav->dragging = 0;
    nav->movedSincePress = false;
    outcome->releaseMouse = true;
}

PointD PixelToPoint(const ViewRect& view, int px, int py, int clientWidth, int clientHeight)
{
    // Division first, then the scale, as the renderer's own mapping does.
    double fx = clientWidth > 0 ? static_cast<double>(px) / clientWidth : 0.0;
    double fy = clientHeight > 0 ? static_cast<double>(py) / clientHeight : 0.0;
    PointD point;
    point.x = view.xMin + (view.xMax - view.xMin) * fx;
    point.y = view.yMin + (view.yMax - view.yMin) * fy;
    return point;
}

// The band's far corner for the pointer at column px. Its height follows its width in the
// client's proportions, and it stops at the image area's edges, the x extent shrinking with it,
// so that the view it selects is always one the user saw: at the left or right edge by the
// pointer, at the top or bottom edge by the proportions.
static void ZoomBandCorner(NavigationState* nav, const ViewRect& view, int px, int clientWidth, int clientHeight)
{
    // With no client area the band has no extent at all.
    if (clientWidth <= 0 || clientHeight <= 0) {
        nav->endPoint = nav->startPoint;
        nav->mousePixel = nav->anchorPixel;
        return;
    }
    const int64_t column = px < 0 ? 0 : (px > clientWidth ? clientWidth : px);
    int64_t dxPix = column - nav->anchorPixel.x;
    nav->endPoint.x = PixelToPoint(view, static_cast<int>(column), 0, clientWidth, clientHeight).x;
    nav->endPoint.y = nav->startPoint.y + (nav->endPoint.x - nav->startPoint.x) * clientHeight / clientWidth;
    int64_t cornerY =
        nav->anchorPixel.y + TruncToInt(static_cast<double>(clientHeight) * static_cast<double>(dxPix) / clientWidth);

    // The edge the band grows towards: the bottom for a band dragged rightwards, the top for one
    // dragged leftwards.
    const int edgeRow = dxPix > 0 ? clientHeight : 0;
    const double edgeY = PixelToPoint(view, 0, edgeRow, clientWidth, clientHeight).y;
    const bool pastInView = (nav->endPoint.y - edgeY) * (edgeY - nav->startPoint.y) > 0.0;
    const bool pastOnScreen = dxPix > 0 ? cornerY > clientHeight : cornerY < 0;
    if (pastInView) {
        nav->endPoint.y = edgeY;
        nav->endPoint.x = nav->startPoint.x + (edgeY - nav->startPoint.y) * clientWidth / clientHeight;
        // The corner drawn where the view's new edge is on screen.
        const double xSpan = view.xMax - view.xMin;
        if (xSpan != 0.0 && std::isfinite(xSpan)) {
            const double fx = (nav->endPoint.x - view.xMin) / xSpan;
            dxPix = TruncToInt(fx * clientWidth) - static_cast<int64_t>(nav->anchorPixel.x);
        }
        cornerY = edgeRow;
    } else if (pastOnScreen) {
        // Where the window's proportions differ from the view's, the outline can meet the edge
        // first: it stops there, and the view shrinks with it.
        int64_t room = dxPix > 0 ? static_cast<int64_t>(clientHeight) - nav->anchorPixel.y : nav->anchorPixel.y;
        if (room < 0) room = 0;  // an anchor left outside by a smaller window
        dxPix = (dxPix > 0 ? room : -room) * clientWidth / clientHeight;
        const int64_t edgeColumn = nav->anchorPixel.x + dxPix;
        nav->endPoint.x = PixelToPoint(view, ClampToInt(edgeColumn), 0, clientWidth, clientHeight).x;
        nav->endPoint.y = nav->startPoint.y + (nav->endPoint.x - nav->startPoint.x) * clientHeight / clientWidth;
        cornerY = edgeRow;
    }
    nav->mousePixel.x = ClampToInt(nav->anchorPixel.x + dxPix);
    nav->mousePixel.y = ClampToInt(cornerY);
}

std::u16string ModePrefix(int mode)
{
    if (mode == MOUSE_ZOOMWINDOW) return u"窓ズーム ";
    if (mode == MOUSE_MOVE) return u"移動 ";
    return std::u16string();
}

XorFigure MoveBoxAt(int cx, int cy, int clientWidth, int clientHeight)
{
    int64_t hw = clientWidth / 2;
    int64_t hh = clientHeight / 2;
    return XorFigure{XOR_MOVE_BOX, ClampToInt(cx - hw), ClampToInt(cy - hh), ClampToInt(cx + hw),
                     ClampToInt(cy + hh)};
}

void MoveBoxDiagonals(const XorFigure& box, XorLine lines[2])
{
    lines[0] = XorLine{box.x0, box.y0, box.x1, box.y1};
    lines[1] = XorLine{box.x0, box.y1, box.x1, box.y0};
}

MouseOutcome MouseMove(NavigationState* nav, const ViewRect* view, int mode, int px, int py,
                       int clientWidth, int clientHeight)
{
    MouseOutcome outcome = EmptyOutcome();
    outcome.setStatus = true;
    nav->mousePixel = PixelPos{px, py};
    nav->pointerPixel = nav->mousePixel;
    nav->mousePoint = PixelToPoint(*view, px, py, clientWidth, clientHeight);
    // A drag belongs to the mode it started in; after a mode change the old drag draws nothing.
    bool dragHere = nav->dragging && nav->dragMode == mode;

    if (mode == MOUSE_ZOOMWINDOW && dragHere) {
        ZoomBandCorner(nav, *view, px, clientWidth, clientHeight);
        nav->mousePoint = nav->endPoint;
        outcome.status = FormatText(statusCapacity, u"窓ズーム [%f,%f]-[%f,%f]", nav->startPoint.x,
                                    nav->startPoint.y, nav->endPoint.x, nav->endPoint.y);
        EraseShown(nav, &outcome);
        outcome.draw = BandFigure(nav->anchorPixel, nav->mousePixel);
        nav->shownFigure = outcome.draw;
        nav->cornerPixel = nav->mousePixel;
        nav->movedSincePress = true;
    } else if (mode == MOUSE_ZOOMWINDOW) {
        outcome.status = FormatText(statusCapacity, u"窓ズーム [%f,%f]", nav->mousePoint.x,
                                    nav->mousePoint.y);
    } else if (mode == MOUSE_MOVE) {
        outcome.status =
            FormatText(statusCapacity, u"移動 [%f,%f]", nav->mousePoint.x, nav->mousePoint.y);
        if (dragHere) {
            EraseShown(nav, &outcome);
            outcome.draw = MoveBoxAt(nav->mousePixel.x, nav->mousePixel.y, clientWidth, clientHeight);
            nav->shownFigure = outcome.draw;
            nav->anchorPixel = nav->mousePixel;
            nav->movedSincePress = true;
        }
    } else {
        outcome.status = ModePrefix(mode);
    }
    return outcome;
}

MouseOutcome MouseDown(NavigationState* nav, const ViewRect* view, int mode, int clientWidth,
                       int clientHeight)
{
    MouseOutcome outcome = EmptyOutcome();
    if (!IsDragMode(mode)) {
        outcome.setStatus = true;
        outcome.status = u"down";
        return outcome;
    }
    // A press while an earlier drag is still open (its release went elsewhere) starts afresh
    // and takes that drag's figure off the screen first.
    EraseShown(nav, &outcome);
    nav->dragging = 1;
    nav->dragMode = mode;
    nav->movedSincePress = false;
    outcome.captureMouse = true;
    if (mode == MOUSE_ZOOMWINDOW) {
        // The start is where the mouse is, in the view now shown: after a drag the stored y is the
        // locked corner, and after a view change without a move the stored point is stale.
        nav->anchorPixel = nav->pointerPixel;
        nav->startPoint = PixelToPoint(*view, nav->anchorPixel.x, nav->anchorPixel.y, clientWidth,
                                       clientHeight);
        nav->mousePixel = nav->anchorPixel;
        nav->mousePoint = nav->startPoint;
        nav->endPoint = nav->startPoint;
        nav->cornerPixel = PixelPos{-1, -1};
    } else {
        nav->anchorPixel = PixelPos{-1, -1};
    }
    return outcome;
}

MouseOutcome MouseUp(NavigationState* nav, ViewRect* view, int mode, int clientWidth, int clientHeight)
{
    MouseOutcome outcome = EmptyOutcome();
    if (!IsDragMode(mode)) {
        outcome.setStatus = true;
        outcome.status = u"up";
        // A drag left open by a mode change ends here, with its figure erased.
        if (nav->dragging) {
            EraseShown(nav, &outcome);
            EndDrag(nav, &outcome);
        }
        return outcome;
    }
    // A release without a press in this window (left over from a dialog, say) does nothing.
    if (!nav->dragging) return outcome;
    bool sameMode = nav->dragMode == mode;
    bool moved = nav->movedSincePress;
    EndDrag(nav, &outcome);
    if (!sameMode) {
        EraseShown(nav, &outcome);
        return outcome;
    }

    if (mode == MOUSE_ZOOMWINDOW) {
        if (!moved || nav->startPoint.x == nav->endPoint.x || nav->startPoint.y == nav->endPoint.y) {
            // No view change and no repaint: the band, if any, goes by hand.
            EraseShown(nav, &outcome);
            return outcome;
        }
        ViewRect next;
        next.xMin = std::fmin(nav->startPoint.x, nav->endPoint.x);
        next.xMax = std::fmax(nav->startPoint.x, nav->endPoint.x);
        next.yMin = std::fmin(nav->startPoint.y, nav->endPoint.y);
        next.yMax = std::fmax(nav->startPoint.y, nav->endPoint.y);
        if (!ViewFinite(next)) {
            EraseShown(nav, &outcome);
            return outcome;
        }
        // The band stays on screen; the repaint that follows covers it.
        nav->shownFigure = NoFigure();
        *view = next;
        outcome.viewChanged = true;
        return outcome;
    }

    // Move: erase the box, then centre the view on the last box centre, or on the clicked pixel
    // when the mouse did not move between press and release.
    EraseShown(nav, &outcome);
    PixelPos centre = moved ? nav->anchorPixel : nav->pointerPixel;
    nav->anchorPixel = PixelPos{-1, -1};
    // Without a client area there is no pixel to centre on.
    if (clientWidth <= 0 || clientHeight <= 0) return outcome;
    double dx = view->xMax - view->xMin;
    double dy = view->yMax - view->yMin;
    double cx = view->xMin + dx * (static_cast<double>(centre.x) / clientWidth);
    double cy = view->yMin + dy * (static_cast<double>(centre.y) / clientHeight);
    ViewRect next{cx - dx * 0.5, cx + dx * 0.5, cy - dy * 0.5, cy + dy * 0.5};
    if (!ViewFinite(next)) return outcome;
    nav->mousePoint = PointD{cx, cy};
    *view = next;
    outcome.viewChanged = true;
    return outcome;
}

// A view the renderer can work with: finite edges and finite, non-zero extents.
static bool ViewOpen(const ViewRect& view)
{
    double width = view.xMax - view.xMin;
    double height = view.yMax - view.yMin;
    return ViewFinite(view) && std::isfinite(width) && std::isfinite(height) && width != 0.0 && height != 0.0;
}

MouseOutcome MouseWheel(NavigationState* nav, ViewRect* view, int turn, int px, int py, int clientWidth,
                        int clientHeight)
{
    MouseOutcome outcome = EmptyOutcome();
    // A drag's outline is on screen and its start point belongs to the view now shown.
    if (nav->dragging) return outcome;
    if (px < 0 || py < 0 || px >= clientWidth || py >= clientHeight) return outcome;
    // A message carries a 16-bit delta; anything wider is taken as its largest.
    if (turn > 32767) turn = 32767;
    if (turn < -32768) turn = -32768;
    if ((turn > 0 && nav->wheelTurn < 0) || (turn < 0 && nav->wheelTurn > 0)) nav->wheelTurn = 0;
    int total = nav->wheelTurn + turn;
    int notches = total / wheelNotch;
    nav->wheelTurn = total - notches * wheelNotch;
    if (notches == 0) return outcome;

    PointD fixed = PixelToPoint(*view, px, py, clientWidth, clientHeight);
    double scale = std::ldexp(1.0, -notches);
    ViewRect next{fixed.x - (fixed.x - view->xMin) * scale, fixed.x + (view->xMax - fixed.x) * scale,
                  fixed.y - (fixed.y - view->yMin) * scale, fixed.y + (view->yMax - fixed.y) * scale};
    if (!ViewOpen(next)) return outcome;
    *view = next;
    outcome.viewChanged = true;
    return outcome;
}

MouseOutcome MouseCaptureLost(NavigationState* nav)
{
    MouseOutcome outcome = EmptyOutcome();
    if (!nav->dragging) return outcome;
    EraseShown(nav, &outcome);
    nav->dragging = 0;
    nav->movedSincePress = false;
    if (nav->dragMode == MOUSE_MOVE) nav->anchorPixel = PixelPos{-1, -1};
    return outcome;
}

bool ZoomOutView(ViewRect* view)
{
    double dx = view->xMax - view->xMin;
    double dy = view->yMax - view->yMin;
    ViewRect next{view->xMin - dx, view->xMax + dx, view->yMin - dy, view->yMax + dy};
    // Past the largest double the view, or its width or height that every pixel step is taken
    // from, would turn into infinities; it stays as it is then.
    if (!ViewOpen(next)) return false;
    *view = next;
    return true;
}
