/*
 * Backs a frame buffer with zeroed heap memory; the handle fields stay null here.
 */
#include "render/frame_buffer.h"
#include "render/render_settings.h"

#include <cstdlib>
#include <cstring>

bool CreateFrameBuffer(FrameBuffer* buffer, int32_t width, int32_t height)
{
    *buffer = FrameBuffer{};
    FillFrameHeader(&buffer->header, width, height);
    if (!FrameSizeFits(width, height)) return false;
    // Widened before multiplying: 40000 x 20000 x 4 is 3,200,000,000, too large for int32_t.
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Page-aligned like a DIB section, so the four-pixel kernels may store aligned.
    void* memory = nullptr;
    if (posix_memalign(&memory, 4096, bytes) != 0) return false;
    std::memset(memory, 0, bytes);
    buffer->pixels = static_cast<uint32_t*>(memory);
    return true;
}

void DestroyFrameBuffer(FrameBuffer* buffer)
{
    // free accepts null, so an empty record passes through; its header survives.
    std::free(buffer->pixels);
    BitmapInfoHeader header = buffer->header;
    *buffer = FrameBuffer{};
    buffer->header = header;
}
