#include "dialogs/options.h"

#include "render/frame_buffer.h"
#include "render/render_frame.h"

#include <cstring>

bool CommitOptions(const RenderSettings& stored, CreateFrameBufferFunction createFrameBuffer)
{
    RenderSettings next = stored;
    bool layoutChanged = WorkerLayoutChanged(renderSettings, next);
    next.imageWidth = RoundImageWidth(next.imageWidth);

    // The new frame buffer first: if it cannot be had, the old one, and everything else, stays.
    // A frame the window could never draw counts as one without memory.
    if (!FrameSizeShows(next.imageWidth, next.imageHeight)) return false;
    FrameBuffer created{};
    if (!createFrameBuffer(&created, next.imageWidth, next.imageHeight)) return false;
    // A frame of the same size stays in view until the next one is complete.
    if (frameBuffer.pixels && created.pixels && frameBuffer.header.biWidth == created.header.biWidth &&
        frameBuffer.header.biHeight == created.header.biHeight) {
        std::memcpy(created.pixels, frameBuffer.pixels,
                    static_cast<size_t>(created.header.biWidth) * static_cast<size_t>(created.header.biHeight) * 4u);
    }
    DestroyFrameBuffer(&frameBuffer);
    frameBuffer = created;

    int32_t oldWidth = renderSettings.imageWidth;
    int32_t oldHeight = renderSettings.imageHeight;
    if (layoutChanged) {
        // The buffers that exist were made for the old threads.
        FreeWorkerBuffers(renderSettings.threadCount);
        next.workerBuffersStale = true;
    }
    renderSettings = next;
    FitViewToImage(oldWidth, oldHeight);
    return true;
}
