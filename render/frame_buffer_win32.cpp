/*
 * Backs a frame buffer with a DIB section kept selected in its own memory context, so GDI drawing
 * and direct writes through pixels reach the same memory. Creation stores the handles only after
 * both bitmap and context exist, and release takes them apart in reverse order.
 */
#include "render/frame_buffer.h"
#include "render/render_settings.h"

#include <windows.h>

bool CreateFrameBuffer(FrameBuffer* buffer, int32_t width, int32_t height)
{
    *buffer = FrameBuffer{};
    FillFrameHeader(&buffer->header, width, height);
    if (!FrameSizeFits(width, height)) return false;
    BITMAPINFO info = {};
    static_assert(sizeof(BITMAPINFOHEADER) == sizeof(BitmapInfoHeader), "header layout");
    memcpy(&info.bmiHeader, &buffer->header, sizeof(BITMAPINFOHEADER));
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return false;
    }
    // A memory context compatible with the screen, which is what the main window's is.
    HDC memoryDC = CreateCompatibleDC(nullptr);
    if (!memoryDC) {
        DeleteObject(bitmap);
        return false;
    }
    buffer->displacedBitmap = SelectObject(memoryDC, bitmap);
    buffer->pixels = static_cast<uint32_t*>(bits);
    buffer->bitmap = bitmap;
    buffer->memoryDC = memoryDC;
    return true;
}

void DestroyFrameBuffer(FrameBuffer* buffer)
{
    if (buffer->memoryDC) {
        // The bitmap has to leave the context first, since GDI does not delete a bitmap that is
        // still selected.
        SelectObject(static_cast<HDC>(buffer->memoryDC), static_cast<HGDIOBJ>(buffer->displacedBitmap));
        DeleteDC(static_cast<HDC>(buffer->memoryDC));
    }
    // This frees the pixel memory too, which belongs to the DIB section.
    if (buffer->bitmap) DeleteObject(static_cast<HGDIOBJ>(buffer->bitmap));
    BitmapInfoHeader header = buffer->header;
    *buffer = FrameBuffer{};
    buffer->header = header;
}
