/*
 * Checks how pixels turn into points of the view, how the view zooms out, and how mouse moves,
 * presses, releases and wheel turns change it. The drag tests share a fixture holding one
 * navigation record, one view, a client size and a mode, and feed events to it in message order. A
 * press or release carries no position of its own, so a move has to come first to put the
 * pointer's pixel into the record. Each event returns an outcome saying which outline to erase or
 * draw, what the status text is, whether the mouse is captured or released and whether the view
 * changed. The tests compare that outcome with the record and view left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/commands.h"
#include "nav/navigation.h"
#include "render/render_settings.h"
#include "render/text.h"

namespace {

// Converting to UTF-8 lets the tests compare with plain string literals and makes a failed
// comparison print readable text.
std::string Utf8(const std::u16string& text) { return ToUtf8(text); }

// Compares with == and no tolerance, because a view that was to be left alone must keep the very
// same doubles. A NaN edge makes the answer false even for a view compared with itself.
bool SameView(const ViewRect& a, const ViewRect& b)
{
    return a.xMin == b.xMin && a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax;
}

bool Finite(const ViewRect& v)
{
    return std::isfinite(v.xMin) && std::isfinite(v.xMax) && std::isfinite(v.yMin) &&
           std::isfinite(v.yMax);
}

// Compares the corners only when a figure is expected. With XOR_NONE the coordinates are ignored,
// so callers may pass zeros or whatever a previous outcome held.
void ExpectFigure(const XorFigure& f, int kind, int x0, int y0, int x1, int y1)
{
    EXPECT_EQ(f.kind, kind);
    if (kind == XOR_NONE) return;
    EXPECT_EQ(f.x0, x0);
    EXPECT_EQ(f.y0, y0);
    EXPECT_EQ(f.x1, x1);
    EXPECT_EQ(f.y1, y1);
}

// One window: its view, its client size and the navigation record, driven like WndProc does.
struct NavFixture : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so the record starts zeroed every time. Tests
    // that loop over cases within one body have to reset it themselves.
    NavigationState nav{};
    ViewRect view = WindowStartView();
    // 800 x 600 has the 4:3 proportions of the start view, which is 8/3 wide and 2 high, so one
    // pixel is 1/300 in both directions.
    int width = 800;
    int height = 600;
    int mode = 0;

    MouseOutcome Move(int px, int py) { return MouseMove(&nav, &view, mode, px, py, width, height); }
    // Takes no pixel: the press happens where the last Move left the pointer in the record.
    MouseOutcome Down() { return MouseDown(&nav, &view, mode, width, height); }
    MouseOutcome Up() { return MouseUp(&nav, &view, mode, width, height); }
    PointD Point(int px, int py) const { return PixelToPoint(view, px, py, width, height); }
};

TEST(PixelToPoint, DividesBeforeScaling)
{
    // Scaling first would give 0.006000000000000001 and 0.0020000000000000005.
    ViewRect v{0.0, 0.1, 0.0, 0.1};
    // 48 / 800 is 0.06, and 0.06 of the extent 0.1 is 0.006; 12 / 600 is 0.02, which gives 0.002.
    // The exact comparison is what makes the order of the operations visible.
    PointD p = PixelToPoint(v, 48, 12, 800, 600);
    EXPECT_EQ(p.x, 0.006);
    EXPECT_EQ(p.y, 0.002);
}

TEST(PixelToPoint, EdgesAndCentreOfTheStartView)
{
    ViewRect v = WindowStartView();
    PointD topLeft = PixelToPoint(v, 0, 0, 800, 600);
    EXPECT_EQ(topLeft.x, v.xMin);
    EXPECT_EQ(topLeft.y, v.yMin);  // row 0 is yMin
    // Column 800 and row 600 lie one past the last pixel. Their ratio is exactly 1, so they must
    // give the far edges without a rounding error.
    PointD far = PixelToPoint(v, 800, 600, 800, 600);
    EXPECT_EQ(far.x, v.xMax);
    EXPECT_EQ(far.y, v.yMax);
    PointD centre = PixelToPoint(v, 400, 300, 800, 600);
    EXPECT_EQ(centre.x, 0.0);
    EXPECT_EQ(centre.y, 0.0);
}

TEST(PixelToPoint, ZeroOrNegativeClientSizeMapsToTheViewEdge)
{
    ViewRect v{-2.0, 3.0, -1.5, 4.5};
    // The mixed sizes show that the axes are guarded separately: with {0, 600} x falls back to
    // xMin while y is still scaled.
    const int sizes[][2] = {{0, 0}, {0, 600}, {800, 0}, {-5, -7}};
    for (const auto& s : sizes) {
        PointD p = PixelToPoint(v, 123, 45, s[0], s[1]);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << s[0] << "x" << s[1];
        // 5.0 and 6.0 are the extents of the view. At width 800, x is -2 + 5 * (123 / 800) =
        // -1.23125; at height 600, y is -1.5 + 6 * (45 / 600) = -1.05.
        EXPECT_EQ(p.x, s[0] > 0 ? -2.0 + 5.0 * (123.0 / s[0]) : -2.0);
        EXPECT_EQ(p.y, s[1] > 0 ? -1.5 + 6.0 * (45.0 / s[1]) : -1.5);
    }
}

TEST(ZoomOutView, TriplesTheExtentsAboutTheCentre)
{
    // The half extents start at 4/3 and 1 and triple with each call: 4 and 3, then 12 and 9. The
    // centre stays at zero.
    ViewRect v = WindowStartView();
    ZoomOutView(&v);
    EXPECT_DOUBLE_EQ(v.xMin, -4.0);
    EXPECT_DOUBLE_EQ(v.xMax, 4.0);
    EXPECT_DOUBLE_EQ(v.yMin, -3.0);
    EXPECT_DOUBLE_EQ(v.yMax, 3.0);
    ZoomOutView(&v);
    EXPECT_DOUBLE_EQ(v.xMin, -12.0);
    EXPECT_DOUBLE_EQ(v.xMax, 12.0);
    EXPECT_DOUBLE_EQ(v.yMin, -9.0);
    EXPECT_DOUBLE_EQ(v.yMax, 9.0);

    // A centre away from zero shows that the edges move about it and are not simply multiplied.
    // The width 1 about 1.5 becomes 0 to 3, and the height 4 about 12 becomes 6 to 18.
    ViewRect offCentre{1.0, 2.0, 10.0, 14.0};
    ZoomOutView(&offCentre);
    EXPECT_EQ(offCentre.xMin, 0.0);
    EXPECT_EQ(offCentre.xMax, 3.0);
    EXPECT_EQ(offCentre.yMin, 6.0);
    EXPECT_EQ(offCentre.yMax, 18.0);
}

TEST(ZoomOutView, KeepsAViewThatWouldOverflow)
{
    // The x extent, 2e308, is already beyond the largest double, about 1.8e308. The y range could
    // be tripled without trouble, but the view has to stay unchanged as a whole.
    ViewRect huge{-1e308, 1e308, -1.0, 1.0};
    ViewRect before = huge;
    ZoomOutView(&huge);
    EXPECT_TRUE(SameView(huge, before));
}

// Only a view that stays finite, edges and extents, is taken; the answer says which.
TEST(ZoomOutView, TellsWhetherTheViewChanged)
{
    struct Case { ViewRect view; bool grows; };
    // The rows that grow stay below about 1.8e308 even when tripled: x edges of 1e307 give a width
    // of 6e307, and y edges of 2e307 give a height of 1.2e308.
    const Case cases[] = {
        {{-4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0}, true},
        {{-1e307, 1e307, -1.0, 1.0}, true},
        {{-1.0, 1.0, -2e307, 2e307}, true},
        {{-1e308, 1e308, -1.0, 1.0}, false},              // the edges overflow
        {{-1.0, 1.0, 1.7e308, 1.79e308}, false},          // one edge overflows
        {{-0.5e308, 0.5e308, -1.0, 1.0}, false},          // edges finite, width 3e308 not
        {{-1.0, 1.0, -0.4e308, 0.4e308}, false},          // edges finite, height 2.4e308 not
    };
    for (const Case& c : cases) {
        ViewRect v = c.view;
        EXPECT_EQ(ZoomOutView(&v), c.grows) << c.view.xMin << " " << c.view.yMin;
        if (c.grows) {
            EXPECT_DOUBLE_EQ(v.xMax - v.xMin, 3.0 * (c.view.xMax - c.view.xMin));
        } else {
            EXPECT_TRUE(SameView(v, c.view));
        }
    }
}

TEST(ModePrefix, LabelsOfTheModes)
{
    // The trailing blank belongs to the prefix, since the status text appends the bracketed
    // coordinates directly to it.
    EXPECT_EQ(Utf8(ModePrefix(IDM_ZOOMWINDOW)), "窓ズーム ");
    EXPECT_EQ(Utf8(ModePrefix(IDM_MOVE)), "移動 ");
    // Commands that are no drag mode, the value 0 and a negative value all give an empty prefix
    // rather than an error.
    for (int other : {0, IDM_ZOOMOUT, IDM_COPY, IDM_BACK, -1}) {
        EXPECT_TRUE(ModePrefix(other).empty()) << other;
    }
}

TEST(MoveBox, AsLargeAsTheClientWithBothDiagonals)
{
    // Odd sizes: the half sizes truncate, so the box is one pixel short of the client.
    XorFigure box = MoveBoxAt(100, 50, 801, 601);
    ExpectFigure(box, XOR_MOVE_BOX, 100 - 400, 50 - 300, 100 + 400, 50 + 300);
    // The first line runs from the top left corner to the bottom right, the second from the bottom
    // left to the top right. That is why y0 and y1 of the second are exchanged.
    XorLine lines[2];
    MoveBoxDiagonals(box, lines);
    EXPECT_EQ(lines[0].x0, -300);
    EXPECT_EQ(lines[0].y0, -250);
    EXPECT_EQ(lines[0].x1, 500);
    EXPECT_EQ(lines[0].y1, 350);
    EXPECT_EQ(lines[1].x0, -300);
    EXPECT_EQ(lines[1].y0, 350);
    EXPECT_EQ(lines[1].x1, 500);
    EXPECT_EQ(lines[1].y1, -250);
}

TEST_F(NavFixture, StatusTextsOfEachMode)
{
    struct Case {
        int mode;
        bool pressed;
        const char* text;
    };
    const Case cases[] = {
        {IDM_ZOOMWINDOW, false, "窓ズーム [0.000000,0.000000]"},
        {IDM_MOVE, false, "移動 [0.000000,0.000000]"},
        {IDM_MOVE, true, "移動 [0.000000,0.000000]"},
        {0, false, ""},
        {0, true, ""},
        {IDM_ZOOMOUT, false, ""},
    };
    for (const Case& c : cases) {
        // Without this reset a drag opened by a pressed case would still be open in the next one
        // and change its text.
        nav = NavigationState{};
        mode = c.mode;
        // Pixel (400, 300) is the centre of the start view and so the point (0, 0). The press that
        // may follow takes its position from this move.
        Move(400, 300);
        if (c.pressed) Down();
        MouseOutcome out = Move(400, 300);
        // The status is set even where the text is empty, so leaving a mode also clears what the
        // status bar showed.
        EXPECT_TRUE(out.setStatus) << c.mode;
        EXPECT_EQ(Utf8(out.status), c.text) << c.mode;
    }
}

TEST_F(NavFixture, StatusTextOfADraggedBand)
{
    mode = IDM_ZOOMWINDOW;
    Move(0, 0);
    Down();
    // The pointer's row, 555, plays no part. 400 columns give 400 * 600 / 800 = 300 rows, so the
    // band ends in row 300, where y is 0.
    MouseOutcome out = Move(400, 555);
    // From (-4/3, -1) to x 0; the band's height is three quarters of its width.
    EXPECT_EQ(Utf8(out.status), "窓ズーム [-1.333333,-1.000000]-[0.000000,0.000000]");
}

TEST_F(NavFixture, PressAndReleaseWithoutModeShowDownAndUp)
{
    ViewRect before = view;
    Move(10, 10);
    MouseOutcome down = Down();
    EXPECT_TRUE(down.setStatus);
    EXPECT_EQ(Utf8(down.status), "down");
    // Without a mode there is no drag to follow outside the window, so the mouse is not captured
    // and the release has nothing to erase.
    EXPECT_FALSE(down.captureMouse);
    MouseOutcome up = Up();
    EXPECT_TRUE(up.setStatus);
    EXPECT_EQ(Utf8(up.status), "up");
    EXPECT_FALSE(up.viewChanged);
    EXPECT_EQ(up.erase.kind, XOR_NONE);
    EXPECT_TRUE(SameView(view, before));
}

TEST_F(NavFixture, BandHeightFollowsTheClientProportionsNotTheView)
{
    width = 1000;
    height = 500;
    view = ViewRect{0.0, 1.0, 0.0, 10.0};  // ten times as tall as wide
    mode = IDM_ZOOMWINDOW;
    Move(100, 100);
    MouseOutcome down = Down();
    EXPECT_TRUE(down.captureMouse);
    MouseOutcome out = Move(500, 7);  // the vertical mouse position does not matter
    // 400 of 1000 columns are 0.4 of the view's width 1, and 0.4 * 500 / 1000 gives the height
    // 0.2. In this stretched view 0.2 is just 10 rows, while the outline drawn is 200 rows high:
    // the outline follows the pixels, the end point the x extent.
    EXPECT_NEAR(nav.endPoint.x - nav.startPoint.x, 0.4, 1e-12);
    EXPECT_NEAR(nav.endPoint.y - nav.startPoint.y, 0.2, 1e-12);
    EXPECT_EQ(nav.mousePoint.y, nav.endPoint.y);
    // 500 * 400 / 1000 = 200 pixels below the anchor.
    EXPECT_EQ(nav.mousePixel.y, 300);
    ExpectFigure(out.draw, XOR_RECTANGLE, 100, 100, 500, 300);
    EXPECT_EQ(out.erase.kind, XOR_NONE);

    MouseOutcome up = Up();
    EXPECT_TRUE(up.viewChanged);
    EXPECT_TRUE(up.releaseMouse);
    EXPECT_EQ(up.erase.kind, XOR_NONE);  // the repaint covers the band
    // The selected view has the client's proportions, 2 to 1, although the view before it was ten
    // times as tall as wide.
    EXPECT_NEAR(view.xMax - view.xMin, 0.4, 1e-12);
    EXPECT_NEAR(view.yMax - view.yMin, 0.2, 1e-12);
    EXPECT_EQ(nav.dragging, 0);
}

TEST_F(NavFixture, BandErasesThePreviousOutlineOnEachMove)
{
    mode = IDM_ZOOMWINDOW;
    Move(200, 100);
    Down();
    MouseOutcome first = Move(280, 0);
    ExpectFigure(first.erase, XOR_NONE, 0, 0, 0, 0);
    ExpectFigure(first.draw, XOR_RECTANGLE, 200, 100, 280, 160);
    MouseOutcome second = Move(360, 400);
    // Drawing the same XOR figure twice restores the pixels below it, so the erase must repeat the
    // corners drawn last exactly. 80 columns gave 60 rows and the corner (280, 160); 160 columns
    // now give 120 rows and (360, 220).
    ExpectFigure(second.erase, XOR_RECTANGLE, 200, 100, 280, 160);
    ExpectFigure(second.draw, XOR_RECTANGLE, 200, 100, 360, 220);
    // The corner is kept in the record because the next move needs it to erase this outline.
    EXPECT_EQ(nav.cornerPixel.x, 360);
    EXPECT_EQ(nav.cornerPixel.y, 220);
}

TEST_F(NavFixture, LockedCornerTruncatesTowardZero)
{
    width = 1000;
    height = 500;
    mode = IDM_ZOOMWINDOW;
    Move(500, 250);
    Down();
    // 500 * -3 / 1000 = -1.5: toward zero is -1 (flooring would give -2).
    Move(497, 0);
    // 250 - 1 is 249 here, and 250 + 1 is 251 for three columns to the right. Truncating gives
    // bands of equal size on both sides of the anchor.
    EXPECT_EQ(nav.mousePixel.y, 249);
    Move(503, 0);
    EXPECT_EQ(nav.mousePixel.y, 251);
}

TEST_F(NavFixture, RightToLeftBandIsSorted)
{
    mode = IDM_ZOOMWINDOW;
    Move(600, 300);
    Down();
    PointD start = nav.startPoint;
    // 400 columns to the left give 300 rows upwards, so the locked corner lands in row 0.
    Move(200, 300);  // leftwards: the band grows upwards
    EXPECT_LT(nav.mousePixel.y, 300);
    PointD end = nav.endPoint;
    ASSERT_TRUE(Up().viewChanged);
    // The start and end points are exchanged but not recomputed, hence the exact comparison.
    // Without the sorting, the new view would have its minimum above its maximum.
    EXPECT_EQ(view.xMin, end.x);
    EXPECT_EQ(view.xMax, start.x);
    EXPECT_EQ(view.yMin, end.y);
    EXPECT_EQ(view.yMax, start.y);
    EXPECT_LT(view.xMin, view.xMax);
    EXPECT_LT(view.yMin, view.yMax);
}

// A band dragged past the image area stops at its edge with its proportions: the outline stays
// on screen and the view it selects lies inside the view shown. Past the top or bottom edge the
// x extent shrinks with it; a pointer past the left or right edge counts as on that edge.
TEST_F(NavFixture, BandStopsAtTheImageAreaEdges)
{
    struct Case {
        const char* name;
        int width, height;
        ViewRect view;
        int ax, ay, px;   // press, then the pointer's column
        int cornerX, cornerY;
        double endX, endY;  // exact where the edge decides, NAN where the pointer does
    };
    const ViewRect start = WindowStartView();
    const ViewRect tall{0.0, 1.0, 0.0, 10.0};
    // Corners in pixels are truncated: 100 rows at the bottom allow 133.33 columns, so the corner
    // is at 400 + 133. At the right edge the pointer in column 900 counts as 800, which leaves 100
    // columns and 75 rows, from 100 to 175.
    const Case cases[] = {
        // 800 x 600, from (400, 500) towards the status bar: 100 rows left, 133 columns.
        {"bottom edge", 800, 600, start, 400, 500, 700, 533, 600, 0.0 + (1.0 - (-1.0 + 2.0 * (500.0 / 600))) * 800 / 600, 1.0},
        // Leftwards the band grows upwards, to row 0.
        {"top edge", 800, 600, start, 200, 50, 0, 133, 0,
         (-4.0 / 3 + (8.0 / 3) * (200.0 / 800)) + (-1.0 - (-1.0 + 2.0 * (50.0 / 600))) * 800 / 600, -1.0},
        {"right edge", 800, 600, start, 700, 100, 900, 800, 175, 4.0 / 3, NAN},
        {"left edge", 800, 600, start, 100, 300, -50, 0, 225, -4.0 / 3, NAN},
        // A window taller than the view: the view's bottom comes before the outline's.
        {"tall window, view edge first", 800, 1000, start, 0, 0, 800, 480, 1000, -4.0 / 3 + 2.0 * 800 / 1000, 1.0},
        // A window wider than the view: the outline's bottom comes first, and the view shrinks
        // to its 800 columns.
        {"wide window, outline edge first", 1000, 500, tall, 100, 100, 1000, 900, 500, 0.9, 2.0 + 0.8 * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav = NavigationState{};
        width = c.width;
        height = c.height;
        view = c.view;
        const ViewRect before = view;
        mode = IDM_ZOOMWINDOW;
        Move(c.ax, c.ay);
        Down();
        MouseOutcome out = Move(c.px, c.ay);
        ExpectFigure(out.draw, XOR_RECTANGLE, c.ax, c.ay, c.cornerX, c.cornerY);
        // A NAN in the table marks the cases stopped by the left or right edge. There x must be
        // exactly that edge, and y follows from it with the client's proportions.
        if (std::isnan(c.endY)) {
            EXPECT_EQ(nav.endPoint.x, c.endX);
            EXPECT_EQ(nav.endPoint.y, nav.startPoint.y + (c.endX - nav.startPoint.x) * height / width);
        } else {
            EXPECT_DOUBLE_EQ(nav.endPoint.x, c.endX);
            EXPECT_EQ(nav.endPoint.y, c.endY);
        }
        ASSERT_TRUE(Up().viewChanged);
        // No tolerance is allowed here: an end point rounded even one step past the old edge would
        // select something outside the view shown.
        EXPECT_GE(view.xMin, before.xMin);
        EXPECT_LE(view.xMax, before.xMax);
        EXPECT_GE(view.yMin, before.yMin);
        EXPECT_LE(view.yMax, before.yMax);
    }
}

TEST_F(NavFixture, BandWithEqualXIsIgnoredAndErased)
{
    mode = IDM_ZOOMWINDOW;
    ViewRect before = view;
    Move(300, 200);
    Down();
    // The column has not changed, so the locked height is zero as well, however far the pointer
    // moved down. A view of no width cannot be used, and the release has to drop it.
    MouseOutcome moved = Move(300, 500);
    MouseOutcome up = Up();
    EXPECT_FALSE(up.viewChanged);
    EXPECT_TRUE(up.releaseMouse);
    EXPECT_TRUE(SameView(view, before));
    // Nothing repaints, so the outline drawn goes by hand.
    ExpectFigure(up.erase, moved.draw.kind, moved.draw.x0, moved.draw.y0, moved.draw.x1, moved.draw.y1);
    EXPECT_EQ(nav.dragging, 0);
}

TEST_F(NavFixture, BandWithEqualYIsIgnoredAndErased)
{
    // Far from zero the band's tiny height is lost in the sum: equal y, yet a visible outline.
    view = ViewRect{0.0, 1e-3, 1e17, 2e17};
    mode = IDM_ZOOMWINDOW;
    ViewRect before = view;
    Move(0, 0);
    Down();
    // 80 of 800 columns are 1e-4 wide, so the height is 7.5e-5. Doubles near 1e17 are 16 apart,
    // and the sum falls back to the start value.
    MouseOutcome moved = Move(80, 0);
    ASSERT_EQ(nav.startPoint.y, nav.endPoint.y);
    // The outline is computed in pixels, 80 * 600 / 800 = 60 rows, and so stays visible where the
    // points coincide.
    ASSERT_NE(moved.draw.y0, moved.draw.y1);
    MouseOutcome up = Up();
    EXPECT_FALSE(up.viewChanged);
    EXPECT_TRUE(SameView(view, before));
    ExpectFigure(up.erase, XOR_RECTANGLE, 0, 0, 80, 60);
}

TEST_F(NavFixture, MoveDrawsTheBoxAndRecentresOnItsLastCentre)
{
    mode = IDM_MOVE;
    ViewRect old = view;
    Move(100, 100);
    MouseOutcome down = Down();
    EXPECT_TRUE(down.captureMouse);
    // Moving the view uses no anchor corner, and -1 marks it as unset.
    EXPECT_EQ(nav.anchorPixel.x, -1);
    MouseOutcome first = Move(500, 200);
    EXPECT_EQ(first.erase.kind, XOR_NONE);
    // The box reaches half the client size, 400 and 300, to each side of the pointer, so it may
    // extend beyond the client area and have negative coordinates.
    ExpectFigure(first.draw, XOR_MOVE_BOX, 100, -100, 900, 500);
    MouseOutcome second = Move(600, 450);
    ExpectFigure(second.erase, XOR_MOVE_BOX, 100, -100, 900, 500);
    ExpectFigure(second.draw, XOR_MOVE_BOX, 200, 150, 1000, 750);
    // The target is measured in the view before the release. (600, 450) is three quarters across
    // and down, the point (2/3, 0.5), which becomes the centre of the new view.
    PointD target = PixelToPoint(old, 600, 450, width, height);

    MouseOutcome up = Up();
    EXPECT_TRUE(up.viewChanged);
    EXPECT_TRUE(up.releaseMouse);
    // Unlike the zoom band, the box is erased by hand even though the view changes.
    ExpectFigure(up.erase, XOR_MOVE_BOX, 200, 150, 1000, 750);
    EXPECT_EQ(up.draw.kind, XOR_NONE);
    // The extents must come out bit for bit the same, so that moving the view again and again does
    // not slowly change its size.
    EXPECT_EQ(view.xMax - view.xMin, old.xMax - old.xMin);
    EXPECT_EQ(view.yMax - view.yMin, old.yMax - old.yMin);
    EXPECT_DOUBLE_EQ((view.xMin + view.xMax) * 0.5, target.x);
    EXPECT_DOUBLE_EQ((view.yMin + view.yMax) * 0.5, target.y);
    EXPECT_EQ(nav.mousePoint.x, target.x);
    EXPECT_EQ(nav.mousePoint.y, target.y);
    EXPECT_EQ(nav.anchorPixel.x, -1);
    EXPECT_EQ(nav.anchorPixel.y, -1);
    EXPECT_EQ(nav.dragging, 0);
}

TEST_F(NavFixture, ZoomClickWithoutMoveChangesNothing)
{
    mode = IDM_ZOOMWINDOW;
    // An earlier drag leaves its end point behind.
    Move(100, 100);
    Down();
    Move(500, 0);
    ASSERT_TRUE(Up().viewChanged);
    ViewRect zoomed = view;

    // The press follows the finished drag with no move between, so the record still holds the old
    // end point. Taking that point for the end of this drag would select a band nobody drew.
    MouseOutcome down = Down();
    MouseOutcome up = Up();
    EXPECT_TRUE(down.captureMouse);
    EXPECT_TRUE(up.releaseMouse);
    EXPECT_FALSE(up.viewChanged);
    EXPECT_EQ(up.erase.kind, XOR_NONE);
    EXPECT_TRUE(SameView(view, zoomed));
}

TEST_F(NavFixture, MoveClickWithoutMoveRecentresOnTheClickedPixel)
{
    mode = IDM_MOVE;
    ViewRect old = view;
    Move(200, 150);
    Down();
    MouseOutcome up = Up();
    // A click without a move still counts as a move of the view: the clicked pixel, a quarter
    // across and down, becomes the centre.
    EXPECT_TRUE(up.viewChanged);
    EXPECT_EQ(up.erase.kind, XOR_NONE);  // no box was drawn
    PointD target = PixelToPoint(old, 200, 150, width, height);
    EXPECT_DOUBLE_EQ((view.xMin + view.xMax) * 0.5, target.x);
    EXPECT_DOUBLE_EQ((view.yMin + view.yMax) * 0.5, target.y);
    EXPECT_EQ(view.xMax - view.xMin, old.xMax - old.xMin);
    EXPECT_EQ(view.yMax - view.yMin, old.yMax - old.yMin);
}

TEST_F(NavFixture, ReleaseWithoutPressDoesNothing)
{
    for (int m : {IDM_ZOOMWINDOW, IDM_MOVE}) {
        nav = NavigationState{};
        view = WindowStartView();
        mode = m;
        Move(300, 300);
        MouseOutcome up = Up();
        EXPECT_FALSE(up.setStatus) << m;
        EXPECT_FALSE(up.viewChanged) << m;
        EXPECT_FALSE(up.releaseMouse) << m;
        EXPECT_EQ(up.erase.kind, XOR_NONE) << m;
        EXPECT_TRUE(SameView(view, WindowStartView())) << m;

        // Nor does a second release after a finished drag.
        Down();
        Move(500, 400);
        ASSERT_TRUE(Up().viewChanged) << m;
        ViewRect after = view;
        // The first release closed the drag, so this one must neither select the same band again
        // in the new view nor recentre a second time.
        MouseOutcome again = Up();
        EXPECT_FALSE(again.viewChanged) << m;
        EXPECT_EQ(again.erase.kind, XOR_NONE) << m;
        EXPECT_TRUE(SameView(view, after)) << m;
    }
}

TEST_F(NavFixture, ZeroClientSizesNeverChangeTheViewOrMakeNonNumbers)
{
    // Each size takes away both directions or just one, since a single zero is enough to make the
    // proportions unusable.
    const int sizes[][2] = {{0, 0}, {0, 600}, {800, 0}};
    for (int m : {IDM_ZOOMWINDOW, IDM_MOVE}) {
        for (const auto& s : sizes) {
            nav = NavigationState{};
            view = WindowStartView();
            width = s[0];
            height = s[1];
            mode = m;
            Move(10, 10);
            Down();
            MouseOutcome moved = Move(300, 200);
            // The status text is searched as well, because a value that is no number could be
            // printed there even if the record ends up finite.
            EXPECT_EQ(Utf8(moved.status).find("nan"), std::string::npos);
            EXPECT_EQ(Utf8(moved.status).find("inf"), std::string::npos);
            MouseOutcome up = Up();
            EXPECT_FALSE(up.viewChanged) << m << " " << s[0] << "x" << s[1];
            EXPECT_TRUE(SameView(view, WindowStartView())) << m << " " << s[0] << "x" << s[1];
            EXPECT_TRUE(std::isfinite(nav.mousePoint.x) && std::isfinite(nav.mousePoint.y));
            EXPECT_TRUE(std::isfinite(nav.endPoint.x) && std::isfinite(nav.endPoint.y));
            EXPECT_TRUE(Finite(view));
            // Nothing repaints, so whatever was drawn is taken off again.
            ExpectFigure(up.erase, moved.draw.kind, moved.draw.x0, moved.draw.y0, moved.draw.x1,
                         moved.draw.y1);
        }
    }
}

TEST_F(NavFixture, CaptureLostEndsTheDragAndErasesItsFigure)
{
    mode = IDM_MOVE;
    Move(100, 100);
    Down();
    MouseOutcome moved = Move(400, 300);
    MouseOutcome lost = MouseCaptureLost(&nav);
    ExpectFigure(lost.erase, XOR_MOVE_BOX, moved.draw.x0, moved.draw.y0, moved.draw.x1, moved.draw.y1);
    EXPECT_EQ(nav.dragging, 0);
    ViewRect before = view;
    // The button may still be released after the capture is gone. With the drag closed, this
    // release must leave the view as it was.
    MouseOutcome up = Up();
    EXPECT_FALSE(up.viewChanged);
    EXPECT_TRUE(SameView(view, before));
    // Our own ReleaseCapture after a normal release reports a lost capture too: nothing to do.
    EXPECT_EQ(MouseCaptureLost(&nav).erase.kind, XOR_NONE);
}

TEST_F(NavFixture, SecondPressErasesTheOpenDragsFigure)
{
    mode = IDM_ZOOMWINDOW;
    Move(100, 100);
    Down();
    MouseOutcome moved = Move(300, 0);
    MouseOutcome again = Down();
    ExpectFigure(again.erase, XOR_RECTANGLE, moved.draw.x0, moved.draw.y0, moved.draw.x1, moved.draw.y1);
    // -1 says that no outline is on screen. The next move therefore erases nothing; otherwise XOR
    // would draw the old outline back in.
    EXPECT_EQ(nav.cornerPixel.x, -1);
    MouseOutcome next = Move(400, 0);
    EXPECT_EQ(next.erase.kind, XOR_NONE);
}

TEST_F(NavFixture, PressStartsWhereTheMouseIsInTheViewNowShown)
{
    mode = IDM_ZOOMWINDOW;
    Move(100, 100);
    Down();
    Move(500, 590);  // the band's corner locks to y 400
    ASSERT_TRUE(Up().viewChanged);
    // Pressed again at once, before any move reports the new view.
    Down();
    // The anchor is the pointer's true row, 590, and not row 400, to which the previous band's
    // corner was locked.
    EXPECT_EQ(nav.anchorPixel.x, 500);
    EXPECT_EQ(nav.anchorPixel.y, 590);
    // The point must be computed anew from the pixel, since the point noted by the last move
    // belongs to the view before the zoom.
    PointD expected = PixelToPoint(view, 500, 590, width, height);
    EXPECT_EQ(nav.startPoint.x, expected.x);
    EXPECT_EQ(nav.startPoint.y, expected.y);
}

TEST_F(NavFixture, ReleaseAfterTheModeChangedEndsTheDrag)
{
    mode = IDM_MOVE;
    Move(100, 100);
    Down();
    MouseOutcome moved = Move(200, 200);
    ViewRect before = view;
    mode = 0;
    MouseOutcome up = Up();
    // The mode alone decides the status text, while the open drag decides about the capture and
    // the erasing. Both are dealt with even though the mode is no longer a drag mode.
    EXPECT_EQ(Utf8(up.status), "up");
    EXPECT_TRUE(up.releaseMouse);
    EXPECT_EQ(up.erase.kind, moved.draw.kind);
    EXPECT_FALSE(up.viewChanged);
    EXPECT_TRUE(SameView(view, before));
    EXPECT_EQ(nav.dragging, 0);

    // A drag begun in one drag mode is not finished by the other.
    mode = IDM_MOVE;
    Down();
    Move(300, 300);
    mode = IDM_ZOOMWINDOW;
    MouseOutcome other = Up();
    EXPECT_FALSE(other.viewChanged);
    // The erased figure is the one that was drawn, a box, and not the rectangle of the mode now
    // set. Erasing the wrong shape would leave both on screen.
    EXPECT_EQ(other.erase.kind, XOR_MOVE_BOX);
    EXPECT_TRUE(SameView(view, before));
}

// Wheel turning as messages bring it: each entry is one WM_MOUSEWHEEL delta over one pixel.
struct WheelCase {
    const char* name;
    ViewRect view;
    int px, py;
    // Deltas in the units of the message: 120 is one notch, positive forward. Smaller parts are
    // collected in the record until they make a whole notch.
    std::vector<int> turns;
    int changes;  // messages that changed the view
    ViewRect expected;
};

TEST(MouseWheel, NotchesHalveOrDoubleAboutThePointer)
{
    // Over 800 x 600, pixel (200, 150) is a quarter across and down: (-1, -0.75) in this view,
    // and every value below is exact in binary.
    const ViewRect wide{-2.0, 2.0, -1.5, 1.5};
    // One notch halves the distances to the point under the pointer: from -1 the left edge goes
    // from 1 to 0.5 away, to -1.5, and the right edge from 3 to 1.5, to 0.5. Turning back drops a
    // part collected the other way, so 60, -60, -60 is one notch back, where a plain sum would
    // stay at -60. Five turns of 30 give one notch and keep 30.
    const WheelCase cases[] = {
        {"one notch forward", wide, 200, 150, {120}, 1, {-1.5, 0.5, -1.125, 0.375}},
        {"one notch back", wide, 200, 150, {-120}, 1, {-3.0, 5.0, -2.25, 3.75}},
        {"two notches in one message", wide, 200, 150, {240}, 1, {-1.25, -0.25, -0.9375, -0.1875}},
        {"about the centre", wide, 400, 300, {120}, 1, {-1.0, 1.0, -0.75, 0.75}},
        {"top-left pixel", wide, 0, 0, {120}, 1, {-2.0, 0.0, -1.5, 0.0}},
        {"two messages, two notches", wide, 400, 300, {120, 120}, 2, {-0.5, 0.5, -0.375, 0.375}},
        {"in and out again", wide, 200, 150, {120, -120}, 2, wide},
        {"half notches add up", wide, 400, 300, {60, 60}, 1, {-1.0, 1.0, -0.75, 0.75}},
        {"high-resolution wheel", wide, 400, 300, {30, 30, 30, 30, 30}, 1, {-1.0, 1.0, -0.75, 0.75}},
        {"short of a notch", wide, 400, 300, {119}, 0, wide},
        {"a turn back starts afresh", wide, 400, 300, {60, -60, -60}, 1, {-4.0, 4.0, -3.0, 3.0}},
        {"a notch and a half keeps the half", wide, 400, 300, {180, 60}, 2, {-0.5, 0.5, -0.375, 0.375}},
        {"pointer left of the client", wide, -1, 10, {120}, 0, wide},
        {"pointer right of the client", wide, 800, 10, {120}, 0, wide},
        {"pointer below the client", wide, 10, 600, {120}, 0, wide},
        {"out past the largest double", {-1e307, 1e307, -1e307, 1e307}, 400, 300, {-960}, 0,
         {-1e307, 1e307, -1e307, 1e307}},
        {"in to a view of no width", {1.0, std::nextafter(1.0, 2.0), -1.0, 1.0}, 0, 300, {120}, 0,
         {1.0, std::nextafter(1.0, 2.0), -1.0, 1.0}},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps part of a notch from being carried into the next one.
        NavigationState nav{};
        ViewRect view = c.view;
        int changes = 0;
        for (int turn : c.turns) {
            MouseOutcome outcome = MouseWheel(&nav, &view, turn, c.px, c.py, 800, 600);
            // The flag counts as 0 or 1. A message that merely collects a part, or whose new view
            // is refused, adds nothing.
            changes += outcome.viewChanged;
            EXPECT_FALSE(outcome.setStatus);
            EXPECT_EQ(outcome.erase.kind, XOR_NONE);
            EXPECT_EQ(outcome.draw.kind, XOR_NONE);
        }
        EXPECT_EQ(changes, c.changes);
        EXPECT_TRUE(SameView(view, c.expected))
            << view.xMin << " " << view.xMax << " " << view.yMin << " " << view.yMax;
    }
}

TEST(MouseWheel, ThePointUnderThePointerStays)
{
    const int pixels[][2] = {{0, 0}, {123, 456}, {799, 599}, {400, 1}, {617, 300}};
    for (const auto& pixel : pixels) {
        for (int turn : {120, -120, 360, -360}) {
            NavigationState nav{};
            ViewRect view = WindowStartView();
            PointD before = PixelToPoint(view, pixel[0], pixel[1], 800, 600);
            ASSERT_TRUE(MouseWheel(&nav, &view, turn, pixel[0], pixel[1], 800, 600).viewChanged);
            PointD after = PixelToPoint(view, pixel[0], pixel[1], 800, 600);
            // The view grows by this factor: 0.5 for 120, and 8 for -360, three notches back. The
            // tolerance below grows with it, as larger edges have larger rounding errors.
            double factor = std::ldexp(1.0, -turn / wheelNotch);
            // A few roundings of the new view's edges, no more.
            double tolerance = 1e-15 * std::fmax(1.0, factor);
            EXPECT_NEAR(after.x, before.x, tolerance) << pixel[0] << "," << pixel[1] << " turn " << turn;
            EXPECT_NEAR(after.y, before.y, tolerance) << pixel[0] << "," << pixel[1] << " turn " << turn;
            EXPECT_NEAR(view.xMax - view.xMin, 8.0 / 3.0 * factor, 1e-14);
            EXPECT_NEAR(view.yMax - view.yMin, 2.0 * factor, 1e-14);
        }
    }
}

TEST(MouseWheel, NothingDuringADragOrWithoutAClientArea)
{
    NavigationState nav{};
    ViewRect view = WindowStartView();
    const ViewRect before = view;
    MouseMove(&nav, &view, IDM_ZOOMWINDOW, 100, 100, 800, 600);
    MouseDown(&nav, &view, IDM_ZOOMWINDOW, 800, 600);
    EXPECT_FALSE(MouseWheel(&nav, &view, 120, 100, 100, 800, 600).viewChanged);
    EXPECT_TRUE(SameView(view, before));
    // A turn during a drag is dropped rather than collected, so it cannot complete a notch after
    // the button is released.
    EXPECT_EQ(nav.wheelTurn, 0);

    NavigationState idle{};
    EXPECT_FALSE(MouseWheel(&idle, &view, 120, 0, 0, 0, 0).viewChanged);
    EXPECT_FALSE(MouseWheel(&idle, &view, -120, 0, 0, -5, -5).viewChanged);
    EXPECT_TRUE(SameView(view, before));

    // The largest deltas a message can carry still give a usable view.
    EXPECT_TRUE(MouseWheel(&idle, &view, 32767, 400, 300, 800, 600).viewChanged);
    EXPECT_TRUE(Finite(view));
    // 32767 holds 273 whole notches. About the centre, which is zero, the edges can be halved that
    // often and still differ; the same number of doublings leads to about 1e82, far from the
    // largest double.
    EXPECT_LT(view.xMin, view.xMax);
    view = before;
    EXPECT_TRUE(MouseWheel(&idle, &view, -32768, 400, 300, 800, 600).viewChanged);
    EXPECT_TRUE(Finite(view));
    EXPECT_LT(view.yMin, view.yMax);
}

}  // namespace
