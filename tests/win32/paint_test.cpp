#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/shell.h"
#include "app/shell_win32.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "tests/win32/win32_test_support.h"

namespace {

using PaintTest = MainWindowFixture;

// Returns a copy in memory order, bottom row first, so a test can keep it and compare it after
// later paints. The casts need a positive biHeight; a negative one would turn into a huge count.
std::vector<uint32_t> FramePixels()
{
    size_t count = static_cast<size_t>(frameBuffer.header.biWidth) * static_cast<size_t>(frameBuffer.header.biHeight);
    return std::vector<uint32_t>(frameBuffer.pixels, frameBuffer.pixels + count);
}

// The frame the kernel of the current method makes of the whole view in one band.
std::vector<uint32_t> FrameOfTheKernel()
{
    const RenderSettings& s = renderSettings;
    std::vector<uint32_t> pixels(static_cast<size_t>(s.imageWidth) * static_cast<size_t>(s.imageHeight));
    KernelFunction kernel = KernelForMethod(s.method);
    EXPECT_NE(kernel, nullptr);
    if (kernel) {
        kernel(KernelBand{KernelFrameFor(s, renderFrameSkips), pixels.data(), s.imageWidth, s.imageHeight, s.view.xMin,
                          s.view.yMin, s.view.xMax, s.view.yMax});
    }
    return pixels;
}

size_t CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Vectors of unequal length count as wholly different. The sum cannot be zero here, since at
    // least one of them has elements, so a wrong size never passes for a match.
    if (a.size() != b.size()) return a.size() + b.size();
    size_t differences = 0;
    for (size_t i = 0; i < a.size(); ++i) differences += a[i] != b[i];
    return differences;
}

void InvalidateAndPaint(HWND window)
{
    // Invalidating the whole client area keeps the paint from being clipped to whatever part
    // happened to be dirty.
    InvalidateRect(window, nullptr, TRUE);
    Repaint(window);
}

TEST_F(PaintTest, FrameBufferHoldsTheRenderOfTheSettings)
{
    EXPECT_EQ(CountDifferences(FramePixels(), FrameOfTheKernel()), 0u);

    // Another view and palette, one more render, the same agreement.
    renderSettings.view = ViewRect{-0.9, -0.6, 0.1, 0.325};
    renderSettings.colorCount = 512;
    renderSettings.maxIterations = 512;
    needsRecompute = 1;
    InvalidateAndPaint(window);
    EXPECT_EQ(RenderCount(), 2);
    EXPECT_EQ(StatusText(4), L"512");
    EXPECT_EQ(CountDifferences(FramePixels(), FrameOfTheKernel()), 0u);
}

TEST_F(PaintTest, WindowShowsTheFrameOneToOneAboveTheStatusBar)
{
    ASSERT_TRUE(SetImageAreaSize(window, 800, 600));
    InvalidateAndPaint(window);
    EXPECT_EQ(RenderCount(), 1);
    // Memory row 0 is the bottom row of the picture, the row just above the status bar.
    size_t differences = 0;
    for (int y = 0; y < 600; y += 7) {
        for (int x = 0; x < 800; x += 5) {
            uint32_t shown = WindowPixelRgb(window, x, y);
            // Window rows run down and frame rows run up, so y = 0 reads row 599 and y = 595, the
            // last one sampled, reads row 4.
            uint32_t frame = frameBuffer.pixels[static_cast<size_t>(599 - y) * 800 + static_cast<size_t>(x)];
            differences += shown != frame;
        }
    }
    // The steps of 7 never reach y = 599, so the top and bottom rows are compared here in full. A
    // picture shifted by one row would show up at these edges.
    for (int x = 0; x < 800; ++x) {
        differences += WindowPixelRgb(window, x, 599) != frameBuffer.pixels[x];
        differences += WindowPixelRgb(window, x, 0) != frameBuffer.pixels[599 * 800 + static_cast<size_t>(x)];
    }
    EXPECT_EQ(differences, 0u);
}

// Erasing the background leaves the picture alone (the frame is drawn over it at once, and
// white first would flash); only where no frame is shown yet does the white background go.
TEST_F(PaintTest, EraseLeavesWhatTheFrameCovers)
{
    ASSERT_TRUE(SetImageAreaSize(window, 800, 600));
    InvalidateAndPaint(window);
    const int points[][2] = {{0, 0}, {400, 300}, {799, 599}, {123, 456}};
    for (const auto& p : points) ASSERT_NE(WindowPixelRgb(window, p[0], p[1]), 0xFFFFFFu) << p[0] << "," << p[1];
    HDC dc = GetDC(window);
    EXPECT_NE(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    for (const auto& p : points) {
        const uint32_t frame = frameBuffer.pixels[static_cast<size_t>(599 - p[1]) * 800 + static_cast<size_t>(p[0])];
        EXPECT_EQ(WindowPixelRgb(window, p[0], p[1]), frame) << p[0] << "," << p[1];
    }
    shownState.frameShown = false;
    EXPECT_NE(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    shownState.frameShown = true;
    ReleaseDC(window, dc);
    for (const auto& p : points) EXPECT_EQ(WindowPixelRgb(window, p[0], p[1]), 0xFFFFFFu) << p[0] << "," << p[1];
}

TEST_F(PaintTest, FrameIsStretchedOverTheWholeImageArea)
{
    // A 400 x 300 frame in an 800 x 600 image area: every frame pixel covers 2 x 2 window pixels.
    DestroyFrameBuffer(&frameBuffer);
    ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 400, 300));
    // The settings must match the size of the new buffer, because the size of the rendered picture
    // is taken from them.
    renderSettings.imageWidth = 400;
    renderSettings.imageHeight = 300;
    renderSettings.workerBuffersStale = true;
    needsRecompute = 1;
    ASSERT_TRUE(SetImageAreaSize(window, 800, 600));
    InvalidateAndPaint(window);
    ASSERT_EQ(RenderCount(), 2);
    size_t differences = 0;
    // A step of 3 lands on even and odd coordinates in turn, so both halves of the doubled pixels
    // are sampled. For example x = 3, y = 3 must show column 1 of frame row 298.
    for (int y = 0; y < 600; y += 3) {
        for (int x = 0; x < 800; x += 3) {
            uint32_t frame = frameBuffer.pixels[static_cast<size_t>(299 - y / 2) * 400 + static_cast<size_t>(x / 2)];
            differences += WindowPixelRgb(window, x, y) != frame;
        }
    }
    EXPECT_EQ(differences, 0u);
}

// The pattern is written straight into the frame buffer with no recompute requested. The render
// count of 1 confirms that the paint did not replace it with a computed picture.
TEST_F(PaintTest, ShrunkFrameIsNeverDarkerThanItsPixels)
{
    // A checkerboard of light and dark grey shown at half its size: every window pixel covers
    // two of each. The default stretch mode ANDs the pixels it merges, 0xF0 & 0x0F = 0, and draws
    // black; an averaging mode gives a grey between the two (Wine's keeps one of them).
    const uint32_t light = 0x00F0F0F0u;
    const uint32_t dark = 0x000F0F0Fu;
    for (size_t i = 0; i < 600; ++i) {
        for (size_t j = 0; j < 800; ++j) frameBuffer.pixels[i * 800 + j] = (i + j) % 2 ? light : dark;
    }
    ASSERT_TRUE(SetImageAreaSize(window, 400, 300));
    InvalidateAndPaint(window);
    EXPECT_EQ(RenderCount(), 1);
    size_t outOfRange = 0;
    uint32_t example = 0;
    for (int y = 0; y < 300; y += 7) {
        for (int x = 0; x < 400; x += 5) {
            uint32_t shown = WindowPixelRgb(window, x, y);
            // Shifts 0, 8 and 16 visit the three colour channels. The bounds are inclusive because
            // a stretch that keeps one source pixel yields exactly 0x0F or 0xF0.
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t channel = (shown >> shift) & 0xFFu;
                if (channel >= 0x0F && channel <= 0xF0) continue;
                ++outOfRange;
                example = shown;
            }
        }
    }
    EXPECT_EQ(outOfRange, 0u) << std::hex << "for instance " << example;
}

TEST_F(PaintTest, ResizingStretchesWithoutRendering)
{
    std::wstring before[8];
    for (int part = 0; part < 8; ++part) before[part] = StatusText(part);
    std::vector<uint32_t> frame = FramePixels();

    ASSERT_TRUE(SetImageAreaSize(window, 500, 300));
    InvalidateAndPaint(window);
    EXPECT_EQ(clientWidth, 500);
    EXPECT_EQ(clientHeight, 300 + StatusBarHeight());
    ASSERT_TRUE(SetImageAreaSize(window, 640, 700));
    // Nothing is invalidated by hand this time, so only what the resize itself marked gets
    // painted.
    Repaint(window);

    EXPECT_EQ(RenderCount(), 1);
    EXPECT_EQ(needsRecompute, 0);
    for (int part = 0; part < 8; ++part) {
        if (part == STATUS_MESSAGE) continue;
        EXPECT_EQ(StatusText(part), before[part]) << "part " << part;
    }
    EXPECT_EQ(CountDifferences(FramePixels(), frame), 0u);
    // The status bar followed the new size.
    RECT bar;
    GetWindowRect(StatusBar, &bar);
    // A RECT is laid out as two POINTs, so a count of 2 converts both corners from screen to
    // client coordinates.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.bottom, clientHeight);
    EXPECT_EQ(bar.right, clientWidth);
}

// With a client area of 0 x 0, scaling a mouse position by the window size would divide by zero. A
// drag in each mode and a zoom out are tried in that state.
TEST_F(PaintTest, MinimisedWindowNeverDivides)
{
    ShowWindow(window, SW_MINIMIZE);
    PumpMessages();
    EXPECT_EQ(clientWidth, 0);
    EXPECT_EQ(clientHeight, 0);
    const int modes[] = {IDM_ZOOMWINDOW, IDM_MOVE};
    for (int mode : modes) {
        SendCommand(window, static_cast<UINT>(mode));
        SendMouseMove(window, 10, 10);
        SendMouseDown(window, 10, 10);
        SendMouseMove(window, 30, 20);
        SendMouseUp(window, 30, 20);
    }
    SendCommand(window, IDM_ZOOMOUT);
    InvalidateAndPaint(window);
    // Floating-point division by zero gives infinity or NaN instead of stopping the program, so a
    // bad division would only be seen in the view's limits.
    EXPECT_TRUE(std::isfinite(renderSettings.view.xMin) && std::isfinite(renderSettings.view.xMax));
    EXPECT_TRUE(std::isfinite(renderSettings.view.yMin) && std::isfinite(renderSettings.view.yMax));
    ShowWindow(window, SW_RESTORE);
    PumpMessages();
    EXPECT_GT(clientWidth, 0);
    EXPECT_GT(clientHeight, 0);
}

// The render callback takes no arguments, so it hands the texts it saw to the test through this
// array.
std::wstring textsDuringRender[8];

bool RenderAndLook()
{
    // The texts are read before the render starts, while the paint is still waiting for it;
    // afterwards they would already be replaced.
    for (int part = 0; part < 8; ++part) textsDuringRender[part] = StatusText(part);
    return RenderAndNoteFrame();
}

TEST_F(PaintTest, StatusTextsWhileTheFrameIsComputed)
{
    shellServices.renderFrame = RenderAndLook;
    renderSettings.threadCount = 4;
    renderSettings.workerBuffersStale = true;
    renderSettings.view = ViewRect{-0.5, 0.25, -0.125, 0.5};
    needsRecompute = 1;
    SendCommand(window, IDM_ZOOMWINDOW);
    InvalidateAndPaint(window);

    EXPECT_EQ(textsDuringRender[0], L"-0.500000");
    // The status parts list the limits in another order than the ViewRect initialiser: its third
    // value, -0.125, appears in part 1 and its second, 0.25, in part 2.
    EXPECT_EQ(textsDuringRender[1], L"-0.125000");
    EXPECT_EQ(textsDuringRender[2], L"0.250000");
    EXPECT_EQ(textsDuringRender[3], L"0.500000");
    EXPECT_EQ(textsDuringRender[4], L"64");
    EXPECT_EQ(textsDuringRender[5], L"64");
    EXPECT_EQ(textsDuringRender[6], L"4スレッドで計算中");
    EXPECT_EQ(textsDuringRender[7], L"");
    // Once the paint is over: the mode label with its trailing blank, and the time.
    EXPECT_EQ(StatusText(6), L"窓ズーム ");
    // Only the five leading characters, four of the label and a blank, are compared, as the
    // measured time differs from run to run.
    EXPECT_EQ(StatusText(7).compare(0, 5, L"計算時間 "), 0);
}

TEST_F(PaintTest, PaintWithoutRecomputeOnlyCopies)
{
    SendCommand(window, IDM_MOVE);
    EXPECT_EQ(StatusText(6), L"移動");
    InvalidateAndPaint(window);
    EXPECT_EQ(RenderCount(), 1);
    EXPECT_EQ(StatusText(6), L"移動 ");
    EXPECT_FALSE(MenuGrayed(window, IDM_ZOOMOUT));
}

void* NoBandMemory(size_t)
{
    return nullptr;
}

TEST_F(PaintTest, FailedRenderTellsOnceAndKeepsTheShownFrame)
{
    std::vector<uint32_t> frame = FramePixels();
    ViewRect shown = renderSettings.view;
    // The renderer cannot get its band memory any more.
    renderFrameServices.allocateBlock = NoBandMemory;
    renderSettings.workerBuffersStale = true;
    SendCommand(window, IDM_ZOOMOUT);
    Repaint(window);

    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, L"メモリが不足しています。");
    EXPECT_EQ(RecordedMessageBoxes()[0].caption, L"Message");
    EXPECT_EQ(RecordedMessageBoxes()[0].owner, window);
    EXPECT_EQ(CountDifferences(FramePixels(), frame), 0u);
    // The view goes back to the one on screen; nothing was recorded.
    EXPECT_EQ(renderSettings.view.xMin, shown.xMin);
    EXPECT_EQ(renderSettings.view.yMax, shown.yMax);
    EXPECT_EQ(StatusText(0), L"-1.333333");
    EXPECT_EQ(viewHistory.count, 1);
    EXPECT_EQ(pushHistoryPending, 0);
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_TRUE(MenuGrayed(window, IDM_BACK));

    // Later paints do not try again and do not tell again.
    InvalidateAndPaint(window);
    InvalidateAndPaint(window);
    EXPECT_EQ(RecordedMessageBoxes().size(), 1u);

    // With memory back, the next navigation renders and records as usual.
    renderFrameServices = defaultRenderFrameServices;
    SendCommand(window, IDM_ZOOMOUT);
    Repaint(window);
    EXPECT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(renderSettings.view.xMin, -4.0);
    EXPECT_EQ(StatusText(0), L"-4.000000");
    EXPECT_EQ(viewHistory.count, 2);
    EXPECT_EQ(CountDifferences(FramePixels(), FrameOfTheKernel()), 0u);
}

}  // namespace
