/*
 * Two records share the work: one is rendered into, the other keeps the older picture through a
 * size change. Ownership of pixels and handles moves between them by struct copy, so the record
 * copied from is then overwritten or cleared without a destroy.
 */
#include "render/frame_buffer.h"

FrameBuffer frameBuffer = {};
FrameBuffer replacedFrameBuffer = {};

const FrameBuffer& FrameBufferInView()
{
    return replacedFrameBuffer.pixels ? replacedFrameBuffer : frameBuffer;
}

void ReplaceFrameBuffer(const FrameBuffer& created, bool keepInView)
{
    // Two size changes before a frame: the first new buffer never held a frame.
    if (keepInView && !replacedFrameBuffer.pixels) {
        replacedFrameBuffer = frameBuffer;
    } else {
        DestroyFrameBuffer(&frameBuffer);
    }
    frameBuffer = created;
}

void DropReplacedFrameBuffer()
{
    if (replacedFrameBuffer.pixels) DestroyFrameBuffer(&replacedFrameBuffer);
    // DestroyFrameBuffer leaves the header in place, so this clears the old size as well.
    replacedFrameBuffer = FrameBuffer{};
}

void RestoreReplacedFrameBuffer()
{
    if (!replacedFrameBuffer.pixels) return;
    DestroyFrameBuffer(&frameBuffer);
    frameBuffer = replacedFrameBuffer;
    // Cleared, not destroyed: frameBuffer owns this memory now.
    replacedFrameBuffer = FrameBuffer{};
}

void FillFrameHeader(BitmapInfoHeader* header, int32_t width, int32_t height)
{
    *header = BitmapInfoHeader{};
    header->biSize = 40;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = 0;
}
