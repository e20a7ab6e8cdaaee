#include "render/render_frame.h"
#include "render/clock.h"
#include "render/deep.h"
#include "render/frame_buffer.h"
#include "render/frame_wait.h"
#include "render/kernels.h"
#include "render/palette.h"
#include "render/render_settings.h"
#include "render/workers.h"

#include <atomic>
#include <cstring>
#include <new>

WorkerJob workerJobs[maxWorkers] = {};
void (*beforeFrameRow)() = nullptr;
KernelSkips renderFrameSkips = {true, true};
std::atomic<uint32_t> kernelCyclesFound{0};
std::atomic<uint32_t> kernelTrapsFound{0};

KernelFrame KernelFrameFor(const RenderSettings& settings, KernelSkips skips)
{
    return KernelFrame{settings.maxIterations, settings.colorCount, settings.bailout, skips,
                       settings.method == METHOD_DEEP ? &deepReference : nullptr, KernelSchemeTable(settings)};
}

namespace {

// A run of consecutive rows of one band, starting at the y that the band's kernel reaches
// there by its own running sum.
struct RowRun {
    int32_t band;
    int32_t firstRow;
    int32_t rows;
    int32_t nextEarly;  // the worker's band-buffer run taken before this one, or -1
    double y;
    bool inFrame;  // written straight into the frame buffer rather than the band buffer
    bool copied;   // a band-buffer run its worker has already copied into the frame buffer
};

// At most this many runs per frame plus one per band: a run holds several rows when the
// frame is taller, so the table has a fixed size and a frame never allocates for it.
constexpr int32_t runsPerFrame = 4096;
constexpr int32_t maxRowRuns = runsPerFrame + maxWorkers;

// The rows of the frame being rendered, shared out among its workers: each takes the next
// run when it has used up its last, so all of them finish at about the same time. Every row
// is still computed for exactly the point it has in the band layout; only which worker
// computes it varies. Until every worker has been started a run goes into its band's buffer,
// so a frame abandoned for a worker that could not start leaves the frame buffer as it was;
// from then on runs go straight to their place in the frame buffer. A worker that ends once
// every worker has started copies its own band-buffer runs into the frame buffer, and
// RenderFrame copies whatever runs are left in band buffers after the workers.
struct FrameRows {
    MethodKernels kernels;
    KernelFrame kernelFrame;
    int32_t width;
    double xMin;
    double xMax;
    uint32_t* frame;
    int32_t rowsPerBand;
    RowWalk walks[maxWorkers];
    RowRun runs[maxRowRuns];
    int32_t runCount;
    alignas(64) std::atomic<int32_t> nextRun;
    alignas(64) std::atomic<bool> allStarted;
    // Workers still running plus one for the thread that starts them; whoever brings it to
    // zero raises the frame signal.
    alignas(64) std::atomic<int32_t> pending;
    alignas(64) std::atomic<int32_t> rowsDone;
    std::atomic<bool> cancelled;
};
FrameRows frameRows;

struct SharedRows {
    RowSource source;  // first, so the kernel's RowSource* is the SharedRows*
    RowCursor cursor;
    int32_t runRows;   // rows of the run being written, counted done when the next is taken
    int32_t earlyRuns; // the last band-buffer run this worker took, or -1
    bool ended;
};

// One run from its band buffer to its place in the frame buffer.
void CopyRun(const RowRun& run)
{
    const size_t width = static_cast<size_t>(frameRows.width);
    const size_t frameRow = static_cast<size_t>(run.band) * static_cast<size_t>(frameRows.rowsPerBand) + static_cast<size_t>(run.firstRow);
    std::memcpy(frameRows.frame + frameRow * width, workerJobs[run.band].pixels + static_cast<size_t>(run.firstRow) * width,
                static_cast<size_t>(run.rows) * width * 4u);
}

bool NextSharedRow(RowSource* source, KernelRow* row)
{
    SharedRows* shared = reinterpret_cast<SharedRows*>(source);
    if (shared->ended) return false;
    if (frameRows.cancelled.load(std::memory_order_relaxed)) {
        shared->ended = true;
        return false;
    }
    if (beforeFrameRow) beforeFrameRow();
    if (NextCursorRow(&shared->cursor, source->width, row)) return true;
    frameRows.rowsDone.fetch_add(shared->runRows, std::memory_order_relaxed);
    shared->runRows = 0;
    const int32_t next = frameRows.nextRun.fetch_add(1, std::memory_order_relaxed);
    if (next >= frameRows.runCount) {
        shared->ended = true;
        return false;
    }
    RowRun& run = frameRows.runs[next];
    shared->runRows = run.rows;
    run.inFrame = frameRows.allStarted.load(std::memory_order_acquire);
    const size_t width = static_cast<size_t>(source->width);
    if (run.inFrame) {
        const size_t frameRow = static_cast<size_t>(run.band) * static_cast<size_t>(frameRows.rowsPerBand) + static_cast<size_t>(run.firstRow);
        shared->cursor.pixels = frameRows.frame + frameRow * width;
    } else {
        shared->cursor.pixels = workerJobs[run.band].pixels + static_cast<size_t>(run.firstRow) * width;
        run.nextEarly = shared->earlyRuns;
        shared->earlyRuns = next;
    }
    shared->cursor.rowsLeft = run.rows;
    shared->cursor.y = run.y;
    shared->cursor.walk = frameRows.walks[run.band];
    return NextCursorRow(&shared->cursor, source->width, row);
}

// Cuts the bands into runs and records where each starts, walking every band's rows as its
// kernel would.
void ShareOutRows(const MethodKernels& kernels, const KernelFrame& kernelFrame, int32_t width, int32_t height, int32_t bands,
                  const ViewRect& view)
{
    frameRows.kernels = kernels;
    frameRows.kernelFrame = kernelFrame;
    frameRows.width = width;
    frameRows.frame = frameBuffer.pixels;
    frameRows.rowsPerBand = height / bands;
    frameRows.xMin = view.xMin;
    frameRows.xMax = view.xMax;
    const int32_t rowsPerRun = height / runsPerFrame + 1;
    int32_t count = 0;
    for (int32_t i = 0; i < bands; ++i) {
        const WorkerJob& job = workerJobs[i];
        if (job.rows <= 0) continue;
        const RowWalk walk = BandRowWalk(kernels.precision, job.rows, job.yMin, job.yMax);
        frameRows.walks[i] = walk;
        double y = walk.first;
        for (int32_t r = 0; r < job.rows; r += rowsPerRun) {
            RowRun& run = frameRows.runs[count++];
            run.band = i;
            run.firstRow = r;
            run.rows = job.rows - r < rowsPerRun ? job.rows - r : rowsPerRun;
            run.y = y;
            run.nextEarly = -1;
            run.inFrame = false;
            run.copied = false;
            for (int32_t k = 0; k < run.rows; ++k) y = NextRowY(walk, y);
        }
    }
    frameRows.runCount = count;
    frameRows.nextRun.store(0, std::memory_order_relaxed);
    frameRows.allStarted.store(false, std::memory_order_relaxed);
    frameRows.rowsDone.store(0, std::memory_order_relaxed);
    frameRows.cancelled.store(false, std::memory_order_relaxed);
}

// The kernels of a frame's method. Whether the processor has AVX, AVX2 and AVX-512 cannot
// change while the program runs, and where the processor's identification traps to a host (a
// virtual machine) asking costs a frame on every core measurably (docs/performance.md), so the
// answer is kept per method and asked again only when other probes are put in.
MethodKernels FrameKernels(int32_t method)
{
    static KernelProbes askedWith = {nullptr, nullptr, nullptr};
    static bool known[methodCount] = {};
    static MethodKernels kernels[methodCount];
    if (method < 0 || method >= methodCount) return KernelsForMethod(method);
    if (kernelProbes.hasAvx != askedWith.hasAvx || kernelProbes.hasAvx2 != askedWith.hasAvx2 ||
        kernelProbes.hasAvx512 != askedWith.hasAvx512) {
        askedWith = kernelProbes;
        for (bool& k : known) k = false;
    }
    if (!known[method]) {
        kernels[method] = KernelsForMethod(method);
        known[method] = true;
    }
    return kernels[method];
}

// A worker's share of the frame: runs until none is left.
void RenderSharedRows()
{
    SharedRows shared;
    shared.source = RowSource{frameRows.kernelFrame, frameRows.width, frameRows.xMin, frameRows.xMax, NextSharedRow};
    shared.cursor = RowCursor{nullptr, 0, 0.0, RowWalk{ROWS_IN_DOUBLE, 0.0, 0.0}};
    shared.runRows = 0;
    shared.earlyRuns = -1;
    shared.ended = false;
    if (frameRows.kernels.rows) {
        const KernelCounts counts = frameRows.kernels.rows(&shared.source);
        if (counts.cycles) kernelCyclesFound.fetch_add(counts.cycles, std::memory_order_relaxed);
        if (counts.traps) kernelTrapsFound.fetch_add(counts.traps, std::memory_order_relaxed);
    } else {
        // No kernel for this method: black rows rather than whatever the buffers held.
        KernelRow row;
        while (NextSharedRow(&shared.source, &row)) {
            std::memset(row.pixels, 0, static_cast<size_t>(frameRows.width) * 4u);
        }
    }
    // Once every worker has started the frame will be complete, and every row of this
    // worker's runs is written now that its kernel has returned: its band-buffer runs go to
    // the frame buffer here, alongside the other workers, rather than after the last of them.
    if (frameRows.allStarted.load(std::memory_order_acquire)) {
        for (int32_t k = shared.earlyRuns; k >= 0; k = frameRows.runs[k].nextEarly) {
            CopyRun(frameRows.runs[k]);
            frameRows.runs[k].copied = true;
        }
    }
}

}  // namespace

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

// A worker counted in the frame's pending count before it starts, so that it cannot finish
// before being counted.
static bool StartCountedWorker(WorkerJob* job)
{
    frameRows.pending.fetch_add(1, std::memory_order_relaxed);
    if (renderFrameServices.startWorker(job)) return true;
    frameRows.pending.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

// Waits for the frame's workers while serving: Serve once at once, then at every wake until the
// last worker has raised the signal. Cancels stay asked for; the workers see them at their
// next row.
// The served frame's start and height while it runs, for ServedFrameProgress.
static int64_t servedStart = 0;
static int32_t servedRows = 0;

FrameProgress ServedFrameProgress()
{
    if (servedRows == 0) return FrameProgress{0, 0, 0};
    return FrameProgress{frameRows.rowsDone.load(std::memory_order_relaxed), servedRows,
                         MonotonicMilliseconds() - servedStart};
}

static void ServeUntilFrameEnds(const FrameServe& serve, int64_t startTime, int32_t rows)
{
    servedStart = startTime;
    servedRows = rows;
    bool cancel = false;
    for (bool first = true;; first = false) {
        if (!first && AwaitFrameSignal(frameServeIntervalMs)) {
            servedRows = 0;
            return;
        }
        const FrameProgress progress = ServedFrameProgress();
        if (serve.Serve(serve.context, progress) && !cancel) {
            cancel = true;
            frameRows.cancelled.store(true, std::memory_order_relaxed);
        }
    }
}

// The serve of a frame while its deep reference orbit is computed, every frameServeIntervalMs.
struct ReferenceServe {
    const FrameServe* serve;
    int64_t startTime;
    int64_t lastServed;
    int32_t rows;
};

static bool ServeDuringReference(void* context)
{
    ReferenceServe* watched = static_cast<ReferenceServe*>(context);
    const int64_t now = MonotonicMilliseconds();
    if (now - watched->lastServed < frameServeIntervalMs) return false;
    watched->lastServed = now;
    return watched->serve->Serve(watched->serve->context, FrameProgress{0, watched->rows, now - watched->startTime});
}

FrameFailure lastFrameFailure = FRAME_FAILURE_NONE;

static FrameOutcome Failed(FrameFailure why)
{
    lastFrameFailure = why;
    return FRAME_FAILED;
}

static FrameOutcome RenderFrameWith(const FrameServe* serve)
{
    const int64_t startTime = MonotonicMilliseconds();
    if (!RenderSettingsUsable(renderSettings)) return Failed(FRAME_FAILURE_SETTINGS);
    if (!frameBuffer.pixels) return Failed(FRAME_FAILURE_SETTINGS);
    const ViewRect view = renderSettings.view;
    const int32_t width = renderSettings.imageWidth;
    const int32_t height = renderSettings.imageHeight;
    const int32_t bands = renderSettings.threadCount;
    if (frameBuffer.header.biWidth != width || frameBuffer.header.biHeight != height)
        return Failed(FRAME_FAILURE_SETTINGS);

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
                return Failed(FRAME_FAILURE_MEMORY);
            }
        }
    }
    renderSettings.workerBuffersStale = false;
    if (renderSettings.method == METHOD_DEEP) {
        // The orbit comes before any worker, on this thread: a served frame is served meanwhile,
        // from its first steps on.
        ReferenceServe watched{serve, startTime, startTime - frameServeIntervalMs, height};
        const DeepOrbitWatch watch{&watched, ServeDuringReference};
        const DeepOrbitOutcome orbit = PrepareDeepFrame(renderSettings, serve && serve->Serve ? &watch : nullptr);
        if (orbit == DEEP_ORBIT_STOPPED) return FRAME_CANCELLED;
        if (orbit != DEEP_ORBIT_DONE) return Failed(FRAME_FAILURE_MEMORY);
    }

    // Rows go to whichever worker is free, so a band full of slow pixels does not keep the
    // frame waiting while the others idle. A worker that cannot be started leaves its share
    // to the ones that did start, which still complete every row before the frame is
    // abandoned.
    ShareOutRows(FrameKernels(renderSettings.method), KernelFrameFor(renderSettings, renderFrameSkips), width, height,
                 bands, view);
    // A served frame keeps every row in the band buffers until the end: the frame buffer is
    // shown meanwhile, and must hold the previous frame whole.
    const bool serving = serve && serve->Serve && ArmFrameSignal();
    frameRows.pending.store(1, std::memory_order_relaxed);
    int32_t started = 0;
    while (started < bands && StartCountedWorker(&workerJobs[started])) ++started;
    if (started == bands && !serving) frameRows.allStarted.store(true, std::memory_order_release);
    if (serving) {
        // Every worker may have finished before this thread let go of its own count.
        if (frameRows.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) RaiseFrameSignal();
        ServeUntilFrameEnds(*serve, startTime, height);
    }
    for (int32_t i = 0; i < started; ++i) renderFrameServices.waitForWorker(i);
    if (started < bands) return Failed(FRAME_FAILURE_THREAD);  // abandoned: the frame buffer keeps its last frame
    if (frameRows.cancelled.load(std::memory_order_relaxed)) return FRAME_CANCELLED;

    // The runs computed before the last worker started that their workers did not copy.
    for (int32_t k = 0; k < frameRows.runCount; ++k) {
        const RowRun& run = frameRows.runs[k];
        if (!run.inFrame && !run.copied) CopyRun(run);
    }
    return FRAME_DONE;
}

bool RenderFrame()
{
    return RenderFrameWith(nullptr) == FRAME_DONE;
}

FrameOutcome RenderFrameServing(const FrameServe* serve)
{
    return RenderFrameWith(serve);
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
    RenderSharedRows();
    if (frameRows.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) RaiseFrameSignal();
    SignalWorkerDone(job->index);
    return 0;
}
