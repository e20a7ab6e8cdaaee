#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "render/kernels.h"

struct RenderSettings;

struct WorkerJob {
    double xMin;
    double yMin;
    double xMax;
    double yMax;
    int32_t width;
    int32_t rows;
    uint32_t* pixels;  // first 512 KiB boundary strictly above block
    void* block;
    int32_t index;
};

constexpr int maxWorkers = 64;
extern WorkerJob workerJobs[maxWorkers];

// Renders the view of renderSettings into frameBuffer with threadCount workers, pixel for
// pixel the frame of threadCount bands each computed by one kernel call. Returns false,
// leaving the frame buffer's previous contents untouched, when the settings break the
// renderer's invariants (see RenderSettingsUsable), there is no frame buffer, its header does
// not describe imageWidth x imageHeight, or a band buffer or worker thread cannot be obtained.
// Band buffers are allocated when workerBuffersStale is set (or a job's buffer does not fit
// the layout) and reused otherwise; workerBuffersStale is cleared once all bands have one.
bool RenderFrame();

// Why the last frame that failed did so, for a message that names the cause.
enum FrameFailure {
    FRAME_FAILURE_NONE,
    FRAME_FAILURE_SETTINGS,  // settings or a frame buffer the renderer cannot use
    FRAME_FAILURE_MEMORY,    // a band buffer could not be obtained
    FRAME_FAILURE_THREAD,    // a worker thread could not be started
};
extern FrameFailure lastFrameFailure;

enum FrameOutcome {
    FRAME_DONE,
    FRAME_FAILED,     // as RenderFrame's false: the frame buffer keeps its previous frame
    FRAME_CANCELLED,  // the serve asked to stop; the frame buffer keeps its previous frame
};

// How far the frame being rendered has come.
struct FrameProgress {
    int32_t rowsDone;  // rows completely written, 0..rows
    int32_t rows;      // imageHeight
    int64_t elapsedMilliseconds;
};

// What the rendering thread does while its workers run. Serve is called once right after the
// workers have started, then whenever the wait wakes: when a message waits for the thread
// (Windows) and at least every frameServeIntervalMs. A true answer cancels the frame. A DEEP
// frame's reference orbit, computed on this thread before the workers start, is served too,
// from its first steps and then about every frameServeIntervalMs, with no row done; a cancel
// then starts no worker.
struct FrameServe {
    void* context;
    bool (*Serve)(void* context, const FrameProgress& progress);
};
constexpr int32_t frameServeIntervalMs = 50;

// How far the frame being served has come at this moment, for a serving thread that is held up
// elsewhere (the system's loop that moves a window runs inside the serve). Rows 0 of 0 outside
// a served frame.
FrameProgress ServedFrameProgress();

// RenderFrame for a thread that must stay responsive. Every row goes to the band buffers and
// the frame buffer receives the frame only once it is complete, so whatever the serve shows of
// the frame buffer is the previous frame. A cancel stops the workers at their next row, waits
// for every worker that started and leaves the frame buffer as it was; a cancel asked during
// the frame counts even when the last rows were already done. A null serve, or a signal the
// system cannot give, waits blocking as RenderFrame does (Serve is then never called).
FrameOutcome RenderFrameServing(const FrameServe* serve);

// Releases the band buffers of jobs 0..count-1 (count is clamped to 0..maxWorkers) and
// sets their pixels and block to null.
void FreeWorkerBuffers(int count);

// Thread routine of a frame's worker, started by RenderFrame only. Each worker takes rows of
// any band from the frame's shared list until none is left, computing every row at the y the
// band layout gives it: into its band's buffer while workers are still being started (and
// throughout a served frame), straight into the frame buffer once all have been; a worker that
// ends after every start of a blocking frame copies its band-buffer rows into the frame
// buffer. A method without a kernel gives black rows. Then it signals that the worker is done.
int WorkerMain(WorkerJob* job);

// The exact skips RenderFrame lets its kernels take: both on in the program; tests and
// benchmarks switch them off to compare. Read once per frame on the rendering thread.
extern KernelSkips renderFrameSkips;

// Pixels the frames' kernels finished early (KernelCounts), added up by the workers of every
// frame, modulo 2^32: for the benchmarks and tests, which read how much they grow.
extern std::atomic<uint32_t> kernelCyclesFound;
extern std::atomic<uint32_t> kernelTrapsFound;

// The record every band of a frame of these settings is computed with.
KernelFrame KernelFrameFor(const RenderSettings& settings, KernelSkips skips);

// Where RenderFrame gets band memory and worker threads. The defaults are the real ones;
// tests swap in failing versions. Blocks must come from ::operator new, which
// FreeWorkerBuffers pairs with ::operator delete.
struct RenderFrameServices {
    void* (*allocateBlock)(size_t bytes);   // null when the memory cannot be had
    bool (*startWorker)(WorkerJob* job);    // false when no thread was started
    void (*waitForWorker)(int32_t index);   // only for bands whose start succeeded
};
extern RenderFrameServices renderFrameServices;
extern const RenderFrameServices defaultRenderFrameServices;

// Called on a worker's thread before each row of a frame it takes; null except in tests that
// need a frame to last.
extern void (*beforeFrameRow)();

// ::operator new without the exception.
void* AllocateBandBlock(size_t bytes);

// Bytes of a band buffer: one band of pixels plus 512 KiB of room to align it. False when the
// size does not fit size_t.
bool BandBlockBytes(int32_t rows, int32_t width, size_t* bytes);
