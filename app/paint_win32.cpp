#include "app/shell_win32.h"

#include "app/shell.h"
#include "app/status_text.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/clock.h"
#include "render/frame_buffer.h"
#include "render/render_settings.h"

enum PaintRender { PAINT_RENDER_NONE, PAINT_RENDER_DONE, PAINT_RENDER_FAILED, PAINT_RENDER_CANCELLED };

// Writes the view and settings, renders, records the view when a navigation asked for it and
// shows the time. When the renderer could not make the frame or the user cancelled it, the old
// frame stays.
static PaintRender RenderForPaint()
{
    needsRecompute = 0;
    RenderingStatusTexts texts = RenderStartTexts(renderSettings);
    for (int part = 0; part < 8; ++part) SetStatusText(part, texts.parts[part]);
    frameHold.cancelled = false;
    int64_t start = MonotonicMilliseconds();
    bool rendered = shellServices.renderFrame();
    int64_t end = MonotonicMilliseconds();
    if (!rendered) {
        // The old frame stays, and with it everything the command that asked for the frame
        // changed: a view that never reached the screen is neither recorded nor navigated from.
        pushHistoryPending = 0;
        RestoreShownStatus();
        if (!frameHold.cancelled) return PAINT_RENDER_FAILED;
        SetProgressText(FrameCancelledText());
        return PAINT_RENDER_CANCELLED;
    }
    if (pushHistoryPending == 1) {
        PushHistory(&viewHistory, renderSettings);
        pushHistoryPending = 0;
    }
    shownState.timeText = ComputationTimeText(end - start);
    SetStatusText(STATUS_TIME, shownState.timeText);
    NoteShownFrame();
    return PAINT_RENDER_DONE;
}

// At its own size the frame is copied pixel for pixel. Shrunk, it is averaged: the default mode
// ANDs the pixels it drops, which draws dark contour lines over the picture. Enlarged, every
// pixel is repeated.
static void ShowFrame(HDC dc, int width, int height, HDC source, int sourceWidth, int sourceHeight)
{
    if (width == sourceWidth && height == sourceHeight) {
        BitBlt(dc, 0, 0, width, height, source, 0, 0, SRCCOPY);
        return;
    }
    bool shrinks = width < sourceWidth || height < sourceHeight;
    int previousMode = SetStretchBltMode(dc, shrinks ? HALFTONE : COLORONCOLOR);
    // HALFTONE leaves the brush origin undefined; it must be set again after the mode.
    POINT previousOrigin = {0, 0};
    if (shrinks) SetBrushOrgEx(dc, 0, 0, &previousOrigin);
    StretchBlt(dc, 0, 0, width, height, source, 0, 0, sourceWidth, sourceHeight, SRCCOPY);
    if (shrinks) SetBrushOrgEx(dc, previousOrigin.x, previousOrigin.y, nullptr);
    if (previousMode) SetStretchBltMode(dc, previousMode);
}

bool RestoreShownStatus()
{
    if (!RestoreShownFrame()) return false;
    RenderingStatusTexts shown = RenderStartTexts(renderSettings);
    for (int part = STATUS_XMIN; part <= STATUS_ITERATIONS; ++part) SetStatusText(part, shown.parts[part]);
    SetStatusText(STATUS_TIME, shownState.timeText);
    return true;
}

void StretchFrameBuffer(HDC dc)
{
    int imageHeight = WindowImageHeight();
    // The source is the bitmap's own size, so a size change that could not re-create the
    // bitmap never reads past it.
    const FrameBuffer& shown = FrameBufferInView();
    int sourceWidth = shown.header.biWidth;
    int sourceHeight = shown.header.biHeight;
    if (shown.memoryDC && clientWidth > 0 && imageHeight > 0 && sourceWidth > 0 && sourceHeight > 0)
        ShowFrame(dc, clientWidth, imageHeight, static_cast<HDC>(shown.memoryDC), sourceWidth, sourceHeight);
}

bool EraseAroundFrame(HWND window, HDC dc)
{
    // The frame is drawn over the whole image area straight after: painting it white first
    // only makes the picture flash. The status bar draws itself.
    RECT client = {};
    GetClientRect(window, &client);
    const int imageHeight = WindowImageHeight();
    const FrameBuffer& shown = FrameBufferInView();
    // Before the first frame the paint draws nothing until the frame is complete.
    const bool frameCovers =
        shownState.frameShown && shown.memoryDC && shown.header.biWidth > 0 && shown.header.biHeight > 0;
    const int saved = SaveDC(dc);
    if (frameCovers) ExcludeClipRect(dc, 0, 0, clientWidth, imageHeight);
    if (StatusBar && IsWindowVisible(StatusBar)) {
        RECT bar = {};
        GetWindowRect(StatusBar, &bar);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&bar), 2);
        ExcludeClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
    }
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (saved) RestoreDC(dc, saved);
    return true;
}

const FrameBuffer& PictureInView(HWND window)
{
    UpdateWindow(window);
    return FrameBufferInView();
}

void PaintFrameBuffer(HWND window)
{
    PAINTSTRUCT paint = {};
    HDC dc = BeginPaint(window, &paint);
    StretchFrameBuffer(dc);
    EndPaint(window, &paint);
}

void OnPaint(HWND window)
{
    PAINTSTRUCT paint = {};
    HDC dc = BeginPaint(window, &paint);
    PaintRender render = PAINT_RENDER_NONE;
    if (needsRecompute == 1) {
        // The previous frame stays in view while the next one is computed.
        if (shownState.frameShown) StretchFrameBuffer(dc);
        render = RenderForPaint();
    }
    UpdateHistoryMenu(window);
    StretchFrameBuffer(dc);
    EndPaint(window, &paint);
    SetStatusText(STATUS_MESSAGE, ModePrefix(mouseMode));
    // Told after the paint has ended, once: the flag is already clear, so the repaints the box
    // causes only show the previous frame.
    if (render == PAINT_RENDER_FAILED) ShowOutOfMemoryMessage(window);
}
