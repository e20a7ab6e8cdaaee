/*
 * Drives the main window with commands and mouse messages and checks what zooming, moving, wheel
 * turns and history steps do to the view, the status bar, the menu and the pixels on screen. A
 * message that changes the view writes renderSettings.view and raises needsRecompute; the Repaint
 * that follows renders the frame and brings history, menu and coordinate texts up to date, so
 * checks before and after a Repaint expect different things. This state is global, and the fixture
 * brings it to an 800 x 600 image area with one frame rendered and one history entry. Expected
 * views are worked out from pixel positions.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/shell.h"
#include "app/shell_win32.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/frame_buffer.h"
#include "render/render_settings.h"
#include "tests/win32/win32_test_support.h"

namespace {

// Builds the expected status text. A format with a single %f also goes through here with 0 as b,
// because printf-style functions evaluate surplus arguments and ignore them. The text and its
// terminator must fit 256 wide characters, which holds for coordinates of ordinary size.
std::wstring Format(const wchar_t* format, double a, double b)
{
    wchar_t text[256];
    std::swprintf(text, 256, format, a, b);
    return text;
}

std::wstring Format(const wchar_t* format, double a, double b, double c, double d)
{
    wchar_t text[256];
    std::swprintf(text, 256, format, a, b, c, d);
    return text;
}

// With a null rectangle and FALSE the call just reports whether something waits to be painted. It
// neither validates nor erases, so a test can ask before Repaint without disturbing the paint it
// is about to check.
bool HasUpdateRegion(HWND window)
{
    return GetUpdateRect(window, nullptr, FALSE) != 0;
}

// The main window with an image area of 800 x 600 and the start view on screen.
class NavigationTest : public MainWindowFixture {
protected:
    // The base class has to run first, because it provides the window that is resized here. A
    // failed ASSERT in SetUp makes the test body not run, so the pixel positions in the tests can
    // rely on exactly 800 x 600.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(SetImageAreaSize(window, 800, 600));
        // The whole window is painted once at the new size. Without it, pixels left from before
        // the resize could differ from the frame, and Untouched would fail for reasons that have
        // nothing to do with a band.
        InvalidateRect(window, nullptr, TRUE);
        Repaint(window);
        // The mouse points into the image area, the client area above the status bar.
        cw = clientWidth;
        ch = clientHeight - StatusBarHeight();
        ASSERT_EQ(cw, 800);
        ASSERT_EQ(ch, 600);
        // The client area must be taller than the image area. If both were 600 high, a mapping
        // that divides by the client height would give the same numbers as the right one and the
        // tests could not tell them apart.
        ASSERT_GT(clientHeight, 600);
    }

    // Maps a pixel of the image area to the start view, x from -4/3 to 4/3 and y from -1 to 1 with
    // y growing downwards: X(200) is -0.6667 and Y(150) is -0.5. Several tests compare the result
    // with EXPECT_EQ, so rearranging the arithmetic can break them in the last bit. It does not
    // follow a changed view.
    double X(int px) const { return -4.0 / 3.0 + (8.0 / 3.0) * (static_cast<double>(px) / cw); }
    double Y(int py) const { return -1.0 + 2.0 * (static_cast<double>(py) / ch); }

    // The window pixel and what the frame shows there: equal, or inverted by the XOR pen.
    uint32_t Frame(int x, int y) const
    {
        // The bitmap is stored bottom-up, so window row 0 is row 599 of the pixels and window row
        // 599 is row 0. The sizes are written out, which ties this to the 800 x 600 frame.
        return frameBuffer.pixels[static_cast<size_t>(599 - y) * 800 + static_cast<size_t>(x)];
    }
    // XOR with 0xFFFFFF flips all 24 colour bits, so an inverted pixel differs from the frame
    // whatever its colour. Inverted and Untouched can therefore not both hold for the same pixel,
    // and a pixel of some third colour fails both.
    bool Inverted(int x, int y) const { return WindowPixelRgb(window, x, y) == (Frame(x, y) ^ 0xFFFFFFu); }
    bool Untouched(int x, int y) const { return WindowPixelRgb(window, x, y) == Frame(x, y); }

    int cw = 0;
    int ch = 0;
};

// Follows one rectangle zoom from the command to the new history entry. The drag is made in two
// moves, so that erasing the first band can be seen as well as drawing the second.
TEST_F(NavigationTest, ZoomBandLocksItsProportionsAndBecomesTheView)
{
    SendCommand(window, IDM_ZOOMWINDOW);
    EXPECT_EQ(StatusText(6), L"窓ズーム");
    SendMouseMove(window, 200, 150);
    EXPECT_EQ(StatusText(6), Format(L"窓ズーム [%f,%f]", X(200), Y(150)));
    SendMouseDown(window, 200, 150);
    // The capture keeps mouse messages coming to this window when the pointer leaves it in the
    // middle of a drag. It must be gone again after the button is released.
    EXPECT_EQ(GetCapture(), window);

    // The vertical mouse position does not matter: the band's height follows its width.
    SendMouseMove(window, 400, 10);
    // The width of 200 pixels gives a height of 600 x 200 / 800 = 150, so the band ends at row 300
    // although the mouse is at row 10. In view coordinates that is -0.5 + 0.6667 x 0.75 = 0.
    int lockedY = 150 + static_cast<int>(static_cast<double>(ch) * 200 / cw);
    double endY = Y(150) + (X(400) - X(200)) * ch / cw;
    EXPECT_EQ(StatusText(6), Format(L"窓ズーム [%f,%f]-[%f,%f]", X(200), Y(150), X(400), endY));
    // One pixel on each edge is probed: top, left, right and bottom. Right and bottom lie one
    // pixel inside the end point, at 399 and 299, because GDI leaves out the last column and row
    // of a rectangle. The fifth probe shows that the inside is not filled.
    EXPECT_TRUE(Inverted(300, 150));
    EXPECT_TRUE(Inverted(200, 160));
    EXPECT_TRUE(Inverted(399, 160));
    EXPECT_TRUE(Inverted(300, lockedY - 1));
    EXPECT_TRUE(Untouched(300, 160));

    // The next move takes the old band off before it draws the new one.
    SendMouseMove(window, 450, 500);
    // The new band is 250 pixels wide and 187 high, so its right edge is column 449 and its bottom
    // edge row 336. Column 399 and row 299 belonged to the old band and must show the frame again;
    // a band XORed once too often or too seldom would fail here.
    EXPECT_TRUE(Untouched(399, 160));
    EXPECT_TRUE(Inverted(449, 160));
    EXPECT_TRUE(Inverted(420, 150));
    EXPECT_TRUE(Untouched(300, lockedY - 1));
    // Dragging alone must not ask for a render; the view changes on release.
    EXPECT_EQ(needsRecompute, 0);

    SendMouseUp(window, 450, 500);
    EXPECT_EQ(GetCapture(), nullptr);
    double endY2 = Y(150) + (X(450) - X(200)) * ch / cw;
    // The view starts at the pressed point and ends at x = 0.1667, y = -0.5 + 0.8333 x 0.75 =
    // 0.125. The fraction of a row that is cut off for the drawn band is kept here, since the
    // height comes from the width in view coordinates.
    EXPECT_EQ(renderSettings.view.xMin, X(200));
    EXPECT_EQ(renderSettings.view.xMax, X(450));
    EXPECT_EQ(renderSettings.view.yMin, Y(150));
    EXPECT_EQ(renderSettings.view.yMax, endY2);
    EXPECT_EQ(needsRecompute, 1);
    EXPECT_EQ(pushHistoryPending, 1);
    EXPECT_TRUE(HasUpdateRegion(window));

    Repaint(window);
    // The first frame was the start view, so this is the second. The coordinate texts, the history
    // entry and the menu state are checked after the paint because that is when they change.
    EXPECT_EQ(RenderCount(), 2);
    EXPECT_EQ(StatusText(0), Format(L"%f", X(200), 0));
    EXPECT_EQ(StatusText(1), Format(L"%f", Y(150), 0));
    EXPECT_EQ(StatusText(2), Format(L"%f", X(450), 0));
    EXPECT_EQ(StatusText(3), Format(L"%f", endY2, 0));
    EXPECT_EQ(StatusText(6), L"窓ズーム ");
    EXPECT_EQ(viewHistory.count, 2);
    EXPECT_EQ(viewHistory.head, 1);
    EXPECT_EQ(viewHistory.cursor, 1);
    EXPECT_FALSE(MenuGrayed(window, IDM_BACK));
    EXPECT_TRUE(MenuGrayed(window, IDM_FORWARD));
    // The repaint covered the band.
    EXPECT_TRUE(Untouched(420, 150));
}

// The signed width carries over to the height: from (600, 400) to x = 300 the width is -1 and the
// height -0.75, so the band runs up from y = 0.3333 to -0.4167. The edges must be swapped before
// they are stored, or the view would be mirrored.
TEST_F(NavigationTest, BandDraggedLeftwardsGivesASortedView)
{
    SendCommand(window, IDM_ZOOMWINDOW);
    SendMouseMove(window, 600, 400);
    SendMouseDown(window, 600, 400);
    SendMouseMove(window, 300, 100);
    SendMouseUp(window, 300, 100);
    double endY = Y(400) + (X(300) - X(600)) * ch / cw;
    EXPECT_EQ(renderSettings.view.xMin, X(300));
    EXPECT_EQ(renderSettings.view.xMax, X(600));
    EXPECT_EQ(renderSettings.view.yMin, endY);
    EXPECT_EQ(renderSettings.view.yMax, Y(400));
    EXPECT_LT(renderSettings.view.yMin, renderSettings.view.yMax);
}

// A band without width has no height either, since the height follows from the width. Releasing it
// must end the drag, leave the view alone and ask for neither a render nor a history entry.
TEST_F(NavigationTest, EmptyBandsChangeNothing)
{
    SendCommand(window, IDM_ZOOMWINDOW);
    ViewRect before = renderSettings.view;
    struct Drag {
        int x0, y0, x1, y1;
        bool move;
    };
    const Drag drags[] = {
        {300, 200, 300, 200, false},  // a click without a move
        {300, 200, 300, 450, true},   // same x: no width
    };
    for (const Drag& drag : drags) {
        // The second drag starts in the same mode as the first, without a new command, so this
        // also shows that an empty band leaves zoom mode usable.
        SendMouseMove(window, drag.x0, drag.y0);
        SendMouseDown(window, drag.x0, drag.y0);
        if (drag.move) SendMouseMove(window, drag.x1, drag.y1);
        SendMouseUp(window, drag.x1, drag.y1);
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(renderSettings.view.xMin, before.xMin);
        EXPECT_EQ(renderSettings.view.xMax, before.xMax);
        EXPECT_EQ(renderSettings.view.yMin, before.yMin);
        EXPECT_EQ(renderSettings.view.yMax, before.yMax);
        EXPECT_EQ(needsRecompute, 0);
        EXPECT_EQ(pushHistoryPending, 0);
        EXPECT_FALSE(HasUpdateRegion(window));
        // Whatever was drawn is gone again.
        EXPECT_TRUE(Untouched(300, 300));
        EXPECT_TRUE(Untouched(300, 200));
    }
    Repaint(window);
    // The forced repaint shows the frame that is already there: the count stays at the one render
    // of the start view.
    EXPECT_EQ(RenderCount(), 1);
    EXPECT_EQ(viewHistory.count, 1);
}

// In move mode the pressed point matters little: the box and the final view follow the current
// mouse position. The size of the view stays the same and just its centre changes.
TEST_F(NavigationTest, MoveRecentresOnTheLastBoxCentre)
{
    SendCommand(window, IDM_MOVE);
    EXPECT_EQ(StatusText(6), L"移動");
    SendMouseMove(window, 100, 100);
    EXPECT_EQ(StatusText(6), Format(L"移動 [%f,%f]", X(100), Y(100)));
    SendMouseDown(window, 100, 100);
    EXPECT_EQ(GetCapture(), window);
    SendMouseMove(window, 300, 200);
    EXPECT_EQ(StatusText(6), Format(L"移動 [%f,%f]", X(300), Y(200)));
    // A box as large as the image area, centred on the mouse.
    int right = 300 + cw / 2 - 1;
    int bottom = 200 + ch / 2 - 1;
    EXPECT_TRUE(Inverted(right, 250));
    EXPECT_TRUE(Inverted(500, bottom));
    EXPECT_TRUE(Untouched(right - 1, 250));
    // Column 500 crosses both diagonals (flatter than 45 degrees: one pixel each) and the
    // bottom edge.
    std::vector<int> crossings;
    for (int y = 0; y < 600; ++y) {
        if (Inverted(500, y)) crossings.push_back(y);
    }
    // Column 500 is 200 pixels right of the centre and the slope is 300 / 400 = 0.75, so the
    // diagonals are met at rows 50 and 350, give or take one for rounding. The third crossing is
    // the bottom edge at 499. The top edge is off screen and adds none.
    ASSERT_EQ(crossings.size(), 3u);
    double slope = static_cast<double>(ch / 2) / (cw / 2);
    EXPECT_NEAR(crossings[0], 200 - 200 * slope, 1.0);
    EXPECT_NEAR(crossings[1], 200 + 200 * slope, 1.0);
    EXPECT_EQ(crossings[2], bottom);

    SendMouseMove(window, 250, 220);
    // The centre is now (250, 220), which puts the right edge at column 649. Column 699 must be
    // back to the frame.
    EXPECT_TRUE(Untouched(right, 250));
    EXPECT_TRUE(Inverted(250 + cw / 2 - 1, 250));

    SendMouseUp(window, 250, 220);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(Untouched(250 + cw / 2 - 1, 250));
    double cx = X(250);
    double cy = Y(220);
    // Half the old extents on each side of the last centre (-0.5, -0.2667): x runs from -1.8333 to
    // 0.8333 and y from -1.2667 to 0.7333. The sums are written so that they match to the last
    // bit.
    EXPECT_EQ(renderSettings.view.xMin, cx - (8.0 / 3.0) * 0.5);
    EXPECT_EQ(renderSettings.view.xMax, cx + (8.0 / 3.0) * 0.5);
    EXPECT_EQ(renderSettings.view.yMin, cy - 1.0);
    EXPECT_EQ(renderSettings.view.yMax, cy + 1.0);
    EXPECT_EQ(needsRecompute, 1);
    EXPECT_EQ(pushHistoryPending, 1);
    EXPECT_TRUE(HasUpdateRegion(window));
    Repaint(window);
    EXPECT_EQ(viewHistory.count, 2);
    EXPECT_EQ(StatusText(6), L"移動 ");
}

// Unlike an empty zoom band, a press and release without a move counts here: the clicked point
// (0.6667, 0) becomes the centre, so the view starts at (-0.6667, -1).
TEST_F(NavigationTest, ClickInMoveModeRecentresOnTheClickedPoint)
{
    SendCommand(window, IDM_MOVE);
    SendMouseMove(window, 600, 300);
    SendMouseDown(window, 600, 300);
    SendMouseUp(window, 600, 300);
    EXPECT_EQ(renderSettings.view.xMin, X(600) - (8.0 / 3.0) * 0.5);
    EXPECT_EQ(renderSettings.view.yMin, Y(300) - 1.0);
    EXPECT_EQ(needsRecompute, 1);
    EXPECT_EQ(GetCapture(), nullptr);
}

// A button pressed elsewhere and released over the window sends an up without a down. In both
// modes that must leave the view, the pixels and even the status text as the last move left them.
TEST_F(NavigationTest, ReleaseWithoutPressDoesNothing)
{
    const UINT modes[] = {IDM_ZOOMWINDOW, IDM_MOVE};
    for (UINT mode : modes) {
        SendCommand(window, mode);
        SendMouseMove(window, 500, 300);
        std::wstring shown = StatusText(6);
        SendMouseUp(window, 500, 300);
        EXPECT_EQ(StatusText(6), shown);
        EXPECT_EQ(needsRecompute, 0);
        EXPECT_FALSE(HasUpdateRegion(window));
        EXPECT_EQ(renderSettings.view.xMin, -4.0 / 3.0);
        EXPECT_TRUE(Untouched(500, 300));
    }
}

// With no mode chosen the mouse leaves a trace in part 6 of the status bar and nowhere else. A
// move clears the text, which is why "down" is gone before "up" appears.
TEST_F(NavigationTest, WithoutModeTheMouseOnlyTalks)
{
    SendMouseMove(window, 100, 100);
    EXPECT_EQ(StatusText(6), L"");
    SendMouseDown(window, 100, 100);
    EXPECT_EQ(StatusText(6), L"down");
    EXPECT_EQ(GetCapture(), nullptr);
    SendMouseMove(window, 300, 200);
    EXPECT_EQ(StatusText(6), L"");
    SendMouseUp(window, 300, 200);
    EXPECT_EQ(StatusText(6), L"up");
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_EQ(renderSettings.view.xMin, -4.0 / 3.0);
}

TEST_F(NavigationTest, LostCaptureEndsTheDragAndErasesTheBand)
{
    SendCommand(window, IDM_ZOOMWINDOW);
    SendMouseMove(window, 200, 150);
    SendMouseDown(window, 200, 150);
    SendMouseMove(window, 400, 150);
    ASSERT_TRUE(Inverted(300, 150));
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    // Windows tells the old owner of the capture when another window takes it. That message alone
    // has to erase the band and end the drag, before any button message arrives.
    SetCapture(other);
    EXPECT_TRUE(Untouched(300, 150));
    EXPECT_EQ(navigationState.dragging, 0);
    ReleaseCapture();
    DestroyWindow(other);
    // The late release must find no drag in progress; otherwise it would zoom to the band that was
    // just given up.
    SendMouseUp(window, 400, 150);
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_EQ(renderSettings.view.xMin, -4.0 / 3.0);
}

// The extents grow threefold about the centre: 8/3 x 2 becomes 8 x 6, and a second step gives 24 x
// 18. The command acts at once and replaces zoom mode, so the mouse no longer draws bands
// afterwards.
TEST_F(NavigationTest, ZoomOutTriplesTheViewAndEndsTheMode)
{
    SendCommand(window, IDM_ZOOMWINDOW);
    SendCommand(window, IDM_ZOOMOUT);
    EXPECT_EQ(mouseMode, IDM_ZOOMOUT);
    EXPECT_EQ(StatusText(6), L"ズームアウト");
    EXPECT_EQ(renderSettings.view.xMin, -4.0);
    EXPECT_EQ(renderSettings.view.xMax, 4.0);
    EXPECT_EQ(renderSettings.view.yMin, -3.0);
    EXPECT_EQ(renderSettings.view.yMax, 3.0);
    EXPECT_EQ(needsRecompute, 1);
    EXPECT_EQ(pushHistoryPending, 1);
    EXPECT_TRUE(HasUpdateRegion(window));
    Repaint(window);
    EXPECT_EQ(StatusText(0), L"-4.000000");
    EXPECT_EQ(StatusText(1), L"-3.000000");
    EXPECT_EQ(StatusText(2), L"4.000000");
    EXPECT_EQ(StatusText(3), L"3.000000");
    // The label is cleared by the paint, so it is visible from the command until the new frame is
    // shown.
    EXPECT_EQ(StatusText(6), L"");

    SendCommand(window, IDM_ZOOMOUT);
    Repaint(window);
    EXPECT_EQ(StatusText(0), L"-12.000000");
    EXPECT_EQ(StatusText(1), L"-9.000000");
    EXPECT_EQ(StatusText(2), L"12.000000");
    EXPECT_EQ(StatusText(3), L"9.000000");
    EXPECT_EQ(viewHistory.count, 3);

    // No mouse mode any more.
    SendMouseMove(window, 100, 100);
    EXPECT_EQ(StatusText(6), L"");
    SendMouseDown(window, 100, 100);
    EXPECT_EQ(StatusText(6), L"down");
}

// At the edge of the doubles a zoom out has no view to go to: nothing is rendered or recorded,
// and the frame and its status texts stay.
TEST_F(NavigationTest, ZoomOutPastTheLargestViewChangesNothing)
{
    // The view is 1e308 wide and can still be rendered, but three times that is past the largest
    // double, about 1.8e308. It is put in place by hand with both flags set, so that it is
    // rendered and recorded like a view reached with the mouse.
    renderSettings.view = ViewRect{-0.5e308, 0.5e308, -1.0, 1.0};
    needsRecompute = 1;
    pushHistoryPending = 1;
    InvalidateRect(window, nullptr, FALSE);
    Repaint(window);
    const int entries = viewHistory.count;
    const std::wstring left = StatusText(0);
    ASSERT_EQ(entries, 2);
    // The left edge must differ from the start view's text. Otherwise the comparison at the end
    // could pass without this view ever having been shown.
    ASSERT_NE(left, L"-1.333333");

    SendCommand(window, IDM_ZOOMOUT);
    EXPECT_EQ(renderSettings.view.xMin, -0.5e308);
    EXPECT_EQ(renderSettings.view.xMax, 0.5e308);
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_EQ(pushHistoryPending, 0);
    EXPECT_FALSE(HasUpdateRegion(window));
    Repaint(window);
    EXPECT_EQ(viewHistory.count, entries);
    EXPECT_EQ(StatusText(0), left);
}

// Views are recorded when painted, not when commanded. The view at x = -4 in between is neither
// rendered nor stored, and Back would go straight from -12 to the start view.
TEST_F(NavigationTest, TwoChangesBeforeOnePaintGiveOneFrameAndOneEntry)
{
    SendCommand(window, IDM_ZOOMOUT);
    SendCommand(window, IDM_ZOOMOUT);
    Repaint(window);
    EXPECT_EQ(RenderCount(), 2);
    EXPECT_EQ(viewHistory.count, 2);
    EXPECT_EQ(StatusText(0), L"-12.000000");
}

TEST_F(NavigationTest, BackAndForwardWalkTheHistory)
{
    SendCommand(window, IDM_ZOOMOUT);
    Repaint(window);
    EXPECT_FALSE(MenuGrayed(window, IDM_BACK));
    EXPECT_TRUE(MenuGrayed(window, IDM_FORWARD));

    SendCommand(window, IDM_BACK);
    EXPECT_EQ(needsRecompute, 1);
    // A step through the history renders again but must not be recorded itself, or each Back would
    // add an entry and cut off the way forward.
    EXPECT_EQ(pushHistoryPending, 0);
    EXPECT_TRUE(HasUpdateRegion(window));
    // The menu changes with the next paint, not with the command.
    EXPECT_FALSE(MenuGrayed(window, IDM_BACK));
    Repaint(window);
    EXPECT_EQ(StatusText(0), L"-1.333333");
    EXPECT_EQ(viewHistory.count, 2);
    EXPECT_EQ(viewHistory.cursor, 0);
    EXPECT_TRUE(MenuGrayed(window, IDM_BACK));
    EXPECT_FALSE(MenuGrayed(window, IDM_FORWARD));

    SendCommand(window, IDM_FORWARD);
    Repaint(window);
    EXPECT_EQ(StatusText(0), L"-4.000000");
    EXPECT_EQ(viewHistory.count, 2);
    EXPECT_FALSE(MenuGrayed(window, IDM_BACK));
    EXPECT_TRUE(MenuGrayed(window, IDM_FORWARD));
    // Start view, zoom out, Back and Forward: each makes one frame, since history keeps views and
    // not pictures.
    EXPECT_EQ(RenderCount(), 4);
}

TEST_F(NavigationTest, HistoryCommandsThatCannotStepDoNothing)
{
    SendCommand(window, IDM_BACK);
    SendCommand(window, IDM_FORWARD);
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_FALSE(HasUpdateRegion(window));
    EXPECT_EQ(renderSettings.view.xMin, -4.0 / 3.0);
    Repaint(window);
    EXPECT_EQ(RenderCount(), 1);
    EXPECT_TRUE(MenuGrayed(window, IDM_BACK));
    EXPECT_TRUE(MenuGrayed(window, IDM_FORWARD));
}

// Five zoom outs plus the start view are six entries for a ring of five. The left edges left are
// -4, -12, -36, -108 and -324, so four steps back end at -4 and a fifth must do nothing.
TEST_F(NavigationTest, FullRingStepsBackFourTimes)
{
    for (int i = 0; i < 5; ++i) {
        SendCommand(window, IDM_ZOOMOUT);
        Repaint(window);
    }
    EXPECT_EQ(viewHistory.count, 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(MenuGrayed(window, IDM_BACK)) << i;
        SendCommand(window, IDM_BACK);
        Repaint(window);
    }
    // The start view was overwritten: the oldest entry is the first zoom out.
    EXPECT_EQ(StatusText(0), L"-4.000000");
    EXPECT_TRUE(MenuGrayed(window, IDM_BACK));
    SendCommand(window, IDM_BACK);
    EXPECT_EQ(needsRecompute, 0);
}

// An entry holds the colour and iteration counts along with the view. Changing them without
// pushHistoryPending adds no entry, so Back from 512 colours goes to the start entry and brings
// its 64 back.
TEST_F(NavigationTest, BackRestoresTheColourCountOfTheEntry)
{
    SendCommand(window, IDM_ZOOMOUT);
    Repaint(window);
    // As the options dialog would: other palette, a render, no entry.
    renderSettings.colorCount = 512;
    renderSettings.maxIterations = 512;
    needsRecompute = 1;
    InvalidateRect(window, nullptr, TRUE);
    Repaint(window);
    EXPECT_EQ(StatusText(4), L"512");
    EXPECT_EQ(viewHistory.count, 2);
    SendCommand(window, IDM_BACK);
    Repaint(window);
    EXPECT_EQ(StatusText(0), L"-1.333333");
    EXPECT_EQ(StatusText(4), L"64");
    EXPECT_EQ(StatusText(5), L"64");
}

TEST_F(NavigationTest, CopyAndUnknownCommandsEndTheMode)
{
    const UINT enders[] = {IDM_COPY, 4242, 0};
    for (UINT ender : enders) {
        SendCommand(window, IDM_ZOOMWINDOW);
        // Choosing the same mode twice keeps it; the command is not a toggle.
        SendCommand(window, IDM_ZOOMWINDOW);
        EXPECT_EQ(mouseMode, IDM_ZOOMWINDOW);
        EXPECT_EQ(StatusText(6), L"窓ズーム");
        SendCommand(window, ender);
        EXPECT_EQ(mouseMode, 0) << ender;
        // Ending the mode does not touch the text. It stays until the next mouse move, which
        // clears it because no mode is set.
        EXPECT_EQ(StatusText(6), L"窓ズーム");
        EXPECT_EQ(needsRecompute, 0);
        EXPECT_FALSE(HasUpdateRegion(window));
        SendMouseMove(window, 100, 100);
        EXPECT_EQ(StatusText(6), L"");
    }
    // The notification code in the high word does not matter.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_MOVE, 1), 0);
    EXPECT_EQ(mouseMode, IDM_MOVE);
}

// WM_MOUSEWHEEL as the system sends it: the delta in the high word, the pointer on the screen.
void SendWheel(HWND window, int delta, int clientX, int clientY)
{
    POINT pointer = {clientX, clientY};
    // Wheel messages carry screen coordinates, unlike the other mouse messages, which use client
    // coordinates.
    ClientToScreen(window, &pointer);
    // The cast to short and then to WORD keeps the sign bit in 16 bits: -120 becomes 0xFF88, which
    // the receiver reads back as -120.
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
                 MAKELPARAM(pointer.x, pointer.y));
}

// The view a wheel notch gives, from the rule: the point under the pointer stays, the extents
// are scaled by `scale`.
ViewRect WheelModel(const ViewRect& v, int px, int py, int cw, int ch, double scale)
{
    double x = v.xMin + (v.xMax - v.xMin) * (static_cast<double>(px) / cw);
    double y = v.yMin + (v.yMax - v.yMin) * (static_cast<double>(py) / ch);
    return ViewRect{x - (x - v.xMin) * scale, x + (v.xMax - x) * scale, y - (y - v.yMin) * scale,
                    y + (v.yMax - y) * scale};
}

bool SameView(const ViewRect& a, const ViewRect& b)
{
    return a.xMin == b.xMin && a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax;
}

// One notch up halves the extents and one notch down doubles them, each about its own pointer
// position. Because the two positions differ, the view after both is not the start view again, and
// Back has three distinct views to walk.
TEST_F(NavigationTest, WheelZoomsAboutThePointerAndRecordsEachNotch)
{
    const ViewRect start = renderSettings.view;
    ViewRect in = WheelModel(start, 200, 150, cw, ch, 0.5);
    SendWheel(window, WHEEL_DELTA, 200, 150);
    EXPECT_TRUE(SameView(renderSettings.view, in));
    EXPECT_EQ(needsRecompute, 1);
    EXPECT_EQ(pushHistoryPending, 1);
    EXPECT_TRUE(HasUpdateRegion(window));
    Repaint(window);
    EXPECT_EQ(RenderCount(), 2);
    EXPECT_EQ(viewHistory.count, 2);
    EXPECT_FALSE(MenuGrayed(window, IDM_BACK));

    ViewRect out = WheelModel(in, 600, 500, cw, ch, 2.0);
    SendWheel(window, -WHEEL_DELTA, 600, 500);
    EXPECT_TRUE(SameView(renderSettings.view, out));
    Repaint(window);
    EXPECT_EQ(RenderCount(), 3);
    EXPECT_EQ(viewHistory.count, 3);

    // Back walks the notches in reverse, as after rectangle zooms.
    SendCommand(window, IDM_BACK);
    Repaint(window);
    EXPECT_TRUE(SameView(renderSettings.view, in));
    SendCommand(window, IDM_BACK);
    Repaint(window);
    EXPECT_TRUE(SameView(renderSettings.view, start));
}

TEST_F(NavigationTest, WheelAddsUpSmallTurnsAndIgnoresWhatIsNotForIt)
{
    const ViewRect start = renderSettings.view;
    struct Ignored { const char* name; int delta, x, y; };
    const Ignored ignored[] = {
        {"half a notch", WHEEL_DELTA / 2, 400, 300},
        {"pointer left of the window", WHEEL_DELTA, -20, 300},
        {"pointer below the client area", WHEEL_DELTA, 400, clientHeight + 40},
        {"pointer over the status bar", WHEEL_DELTA, 400, clientHeight - 3},
        {"pointer on the status bar's top row", WHEEL_DELTA, 400, ch},
    };
    for (const Ignored& c : ignored) {
        SendWheel(window, c.delta, c.x, c.y);
        EXPECT_TRUE(SameView(renderSettings.view, start)) << c.name;
        EXPECT_EQ(needsRecompute, 0) << c.name;
        EXPECT_FALSE(HasUpdateRegion(window)) << c.name;
    }
    // The second half of the notch completes the one above.
    SendWheel(window, WHEEL_DELTA / 2, 400, 300);
    EXPECT_TRUE(SameView(renderSettings.view, WheelModel(start, 400, 300, cw, ch, 0.5)));
    Repaint(window);
    EXPECT_EQ(viewHistory.count, 2);

    // While a zoom band is dragged the wheel leaves the view alone.
    ViewRect before = renderSettings.view;
    SendCommand(window, IDM_ZOOMWINDOW);
    SendMouseMove(window, 100, 100);
    SendMouseDown(window, 100, 100);
    SendMouseMove(window, 300, 100);
    SendWheel(window, WHEEL_DELTA, 300, 200);
    EXPECT_TRUE(SameView(renderSettings.view, before));
    EXPECT_EQ(needsRecompute, 0);
    SendMouseUp(window, 300, 100);
}

}  // namespace

namespace {

// The point the picture shows under image pixel (px, py): the frame is drawn 1:1 over the
// 800 x 600 image area above the status bar.
PointD PointShown(const ViewRect& v, int px, int py)
{
    return PointD{v.xMin + (v.xMax - v.xMin) * px / 800.0, v.yMin + (v.yMax - v.yMin) * py / 600.0};
}

// Near the bottom edge, just above the status bar, where a mapping over the whole client
// height is the status bar's height off.
TEST_F(NavigationTest, ThePointerMeansThePointUnderItDownToTheStatusBar)
{
    ASSERT_TRUE(IsWindowVisible(StatusBar));
    ASSERT_GE(StatusBarHeight(), 10);

    // A wheel notch keeps the point under the pointer to within a pixel.
    const ViewRect start = renderSettings.view;
    const PointD before = PointShown(start, 300, 590);
    SendWheel(window, WHEEL_DELTA, 300, 590);
    ASSERT_EQ(needsRecompute, 1);
    const ViewRect in = renderSettings.view;
    const PointD after = PointShown(in, 300, 590);
    // The allowance is one pixel of the new view, which is half as large as a pixel of the old
    // one.
    EXPECT_LE(std::fabs(after.x - before.x), (in.xMax - in.xMin) / 800);
    EXPECT_LE(std::fabs(after.y - before.y), (in.yMax - in.yMin) / 600);
    Repaint(window);
    SendCommand(window, IDM_BACK);
    Repaint(window);
    ASSERT_TRUE(SameView(renderSettings.view, start));

    // Part 6 names the point under the pointer.
    SendCommand(window, IDM_ZOOMWINDOW);
    SendMouseMove(window, 500, 595);
    const PointD corner = PointShown(start, 500, 595);
    EXPECT_EQ(StatusText(6), Format(L"窓ズーム [%f,%f]", corner.x, corner.y));

    // A band dragged leftwards from there covers 200 x 150 pixels upwards, and becomes that region.
    SendMouseDown(window, 500, 595);
    SendMouseMove(window, 300, 595);
    // The band is 200 wide and therefore 150 high, from row 445 to the end point 595. The last
    // drawn row is 594, five rows above the status bar.
    EXPECT_TRUE(Inverted(400, 445));
    EXPECT_TRUE(Inverted(400, 594));
    SendMouseUp(window, 300, 595);
    ASSERT_EQ(needsRecompute, 1);
    const ViewRect band = renderSettings.view;
    const PointD topLeft = PointShown(start, 300, 445);
    const PointD bottomRight = PointShown(start, 500, 595);
    const double stepX = (start.xMax - start.xMin) / 800;
    const double stepY = (start.yMax - start.yMin) / 600;
    // Expected are x from -0.3333 to 0.3333 and y from 0.4833 to 0.9833, each edge within one
    // pixel of the start view.
    EXPECT_LE(std::fabs(band.xMin - topLeft.x), stepX);
    EXPECT_LE(std::fabs(band.xMax - bottomRight.x), stepX);
    EXPECT_LE(std::fabs(band.yMin - topLeft.y), stepY);
    EXPECT_LE(std::fabs(band.yMax - bottomRight.y), stepY);
    // Its proportions are the image area's.
    EXPECT_DOUBLE_EQ((band.yMax - band.yMin) / (band.xMax - band.xMin), 600.0 / 800.0);
}

}  // namespace
