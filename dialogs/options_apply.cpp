#include "dialogs/options.h"

#include "render/frame_buffer.h"
#include "render/render_frame.h"

#include <cstring>

bool CommitOptions(const RenderSettings& stored, CreateFrameBufferFunction createFrameBuffer, bool keepFrameInView)
{
    RenderSettings next = stored;
    bool layoutChanged = WorkerLayoutChanged(renderSettings, next);
    next.imageWidth = RoundImageWidth(next.imageWidth);

    // The new frame buffer first: if it cannot be had, the old one, and everything else, stays.
    // A frame the window could never draw counts as one without memory.
    if (!FrameSizeShows(next.imageWidth, next.imageHeight)) return false;
    FrameBuffer created{};
    if (!createFrameBuffer(&created, next.imageWidth, next.imageHeight)) return false;
    // Until the next frame is complete the one in view stays: copied into a buffer of the same
    // size, kept in its own buffer after a size change.
    const FrameBuffer& inView = FrameBufferInView();
    const bool sameSize = inView.pixels && created.pixels && inView.header.biWidth == created.header.biWidth &&
                          inView.header.biHeight == created.header.biHeight;
    if (sameSize) {
        std::memcpy(created.pixels, inView.pixels,
                    static_cast<size_t>(created.header.biWidth) * static_cast<size_t>(created.header.biHeight) * 4u);
        DropReplacedFrameBuffer();
    }
    ReplaceFrameBuffer(created, keepFrameInView && !sameSize);

    int32_t oldWidth = renderSettings.imageWidth;
    int32_t oldHeight = renderSettings.imageHeight;
    if (layoutChanged) {
        // The buffers that exist were made for the old threads.
        FreeWorkerBuffers(renderSettings.threadCount);
        next.workerBuffersStale = true;
    }
    renderSettings = next;
    FitViewToImage(oldWidth, oldHeight);
    SettleAnchor(&renderSettings);
    return true;
}
