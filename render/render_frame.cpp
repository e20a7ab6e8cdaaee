#include "render/render_frame.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_settings.h"
#include "render/workers.h"

#include <cstring>
#include <new>

WorkerJob workerJobs[maxWorkers] = {};

static constexpr uintptr_t bandAlignment = 524288;

void* AllocateBandBlock(size_t bytes)
{
    return ::operator new(bytes, std::nothrow);
}

const RenderFrameServices defaultRenderFrameServices = {AllocateBandBlock, StartWorker, WaitForWorker};
RenderFrameServices renderFrameServices = defaultRenderFrameServices;

bool BandBlockBytes(int32_t rows, int32_t width, size_t* bytes)
{
    if (rows < 0 || width < 0) return false;
    const uint64_t total = static_cast<uint64_t>(rows) * static_cast<uint64_t>(width) * 4u + bandAlignment;
    if (total > SIZE_MAX) return false;
    *bytes = static_cast<size_t>(total);
    return true;
}

// Gives the job a fresh buffer for rows x width pixels, releasing whatever it held.
static bool AllocateBand(WorkerJob* job, int32_t width, int32_t rows)
{
    ::operator delete(job->block);
    job->block = nullptr;
    job->pixels = nullptr;
    job->width = width;
    job->rows = rows;
    size_t bytes = 0;
    if (!BandBlockBytes(rows, width, &bytes)) return false;
    void* block = renderFrameServices.allocateBlock(bytes);
    if (!block) return false;
    job->block = block;
    // The first boundary strictly above the block, so the band starts there even when the
    // block itself is aligned; the 512 KiB of slack always leave room for the band.
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    job->pixels = reinterpret_cast<uint32_t*>((address / bandAlignment + 1) * bandAlignment);
    return true;
}

bool RenderFrame()
{
    if (!RenderSettingsUsable(renderSettings)) return false;
    if (!frameBuffer.pixels) return false;
    const ViewRect view = renderSettings.view;
    const int32_t width = renderSettings.imageWidth;
    const int32_t height = renderSettings.imageHeight;
    const int32_t bands = renderSettings.threadCount;
    if (frameBuffer.header.biWidth != width || frameBuffer.header.biHeight != height) return false;

    const int32_t rowsPerBand = height / bands;
    const double bandSpan = ((view.yMax - view.yMin) / height) * rowsPerBand;

    // Every band gets its edges and a buffer before any worker starts, so a failed allocation
    // leaves no thread to wait for.
    double bandTop = view.yMax;
    for (int32_t i = 0; i < bands; ++i) {
        WorkerJob* job = &workerJobs[i];
        const bool last = (i == bands - 1);
        const int32_t rows = last ? height - (bands - 1) * rowsPerBand : rowsPerBand;
        job->xMin = view.xMin;
        job->xMax = view.xMax;
        job->yMax = bandTop;
        bandTop = bandTop - bandSpan;
        job->yMin = last ? view.yMin : bandTop;
        job->index = i;
        // A buffer that does not fit the layout is never reused, even if nobody marked the
        // buffers stale: the copy below would otherwise run past the frame buffer.
        const bool fits = job->block && job->width == width && job->rows == rows;
        if (renderSettings.workerBuffersStale || !fits) {
            if (!AllocateBand(job, width, rows)) {
                renderSettings.workerBuffersStale = true;
                return false;
            }
        }
    }
    renderSettings.workerBuffersStale = false;

    int32_t started = 0;
    while (started < bands && renderFrameServices.startWorker(&workerJobs[started])) ++started;
    for (int32_t i = 0; i < started; ++i) renderFrameServices.waitForWorker(i);
    if (started < bands) return false;  // abandoned: the frame buffer keeps its last frame

    for (int32_t i = 0; i < bands; ++i) {
        const WorkerJob& job = workerJobs[i];
        const size_t offset = static_cast<size_t>(i) * static_cast<size_t>(rowsPerBand) * static_cast<size_t>(width);
        const size_t bytes = static_cast<size_t>(job.rows) * static_cast<size_t>(width) * 4u;
        std::memcpy(frameBuffer.pixels + offset, job.pixels, bytes);
    }
    return true;
}

void FreeWorkerBuffers(int count)
{
    if (count > maxWorkers) count = maxWorkers;
    for (int i = 0; i < count; ++i) {
        ::operator delete(workerJobs[i].block);
        workerJobs[i].block = nullptr;
        workerJobs[i].pixels = nullptr;
    }
}

int WorkerMain(WorkerJob* job)
{
    const KernelFunction kernel = KernelForMethod(renderSettings.method);
    if (job->pixels && job->width > 0 && job->rows > 0) {
        if (kernel) {
            kernel(job->pixels, job->width, job->rows, job->xMin, job->yMin, job->xMax, job->yMax);
        } else {
            // No kernel for this method: a black band rather than whatever the buffer held.
            std::memset(job->pixels, 0, static_cast<size_t>(job->rows) * static_cast<size_t>(job->width) * 4u);
        }
    }
    SignalWorkerDone(job->index);
    return 0;
}
