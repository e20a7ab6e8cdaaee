#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_cores.h"
#include "bench/bench_views.h"

// Where a frame on every core spends its time beyond a share of the one-thread frame: what
// comes before the first worker start, the starting thread's thread starts, each worker's way
// to its first row, each worker's wait at the end for the last row to be handed out, the
// end of the last rows and the joins, and the copy of the band-buffer rows. The renderer is
// timed through its own seams (the worker start and wait services and the per-row hook), so
// the frame is the real one; the figures are medians over the frames.

namespace {

using Clock = std::chrono::steady_clock;

struct FrameMarks {
    Clock::time_point enter;
    Clock::time_point firstStart;              // when the first start was asked for
    Clock::time_point startEnd[maxWorkers];    // when each start returned
    double startSeconds[maxWorkers];           // how long each start took
    int32_t starts;
    Clock::time_point lastWait;                // when the last wait for a worker returned
    Clock::time_point leave;
    // Per worker thread, in the order they took their first row, in ns since enter.
    std::atomic<int64_t> firstRow[maxWorkers];
    std::atomic<int64_t> lastRow[maxWorkers];  // the look for a row that found none
    std::atomic<int32_t> threads;
    std::atomic<int64_t> allStartedAt;         // once every start has returned
    std::atomic<int32_t> earlyRows;            // rows begun before that
};
FrameMarks marks;
thread_local int32_t workerSlot = -1;

int64_t SinceEnter(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - marks.enter).count();
}

void MarkRow()
{
    const int64_t now = SinceEnter(Clock::now());
    if (workerSlot < 0) {
        workerSlot = std::min(marks.threads.fetch_add(1, std::memory_order_relaxed), maxWorkers - 1);
        marks.firstRow[workerSlot].store(now, std::memory_order_relaxed);
    }
    marks.lastRow[workerSlot].store(now, std::memory_order_relaxed);
    if (now < marks.allStartedAt.load(std::memory_order_relaxed)) marks.earlyRows.fetch_add(1, std::memory_order_relaxed);
}

bool TimedStart(WorkerJob* job)
{
    const Clock::time_point start = Clock::now();
    if (marks.starts == 0) marks.firstStart = start;
    const bool started = defaultRenderFrameServices.startWorker(job);
    const Clock::time_point end = Clock::now();
    if (marks.starts < maxWorkers) {
        marks.startEnd[marks.starts] = end;
        marks.startSeconds[marks.starts] = std::chrono::duration<double>(end - start).count();
        ++marks.starts;
        if (marks.starts == renderSettings.threadCount) marks.allStartedAt.store(SinceEnter(end), std::memory_order_relaxed);
    }
    return started;
}

void TimedWait(int32_t index)
{
    defaultRenderFrameServices.waitForWorker(index);
    marks.lastWait = Clock::now();
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The figures of one frame, in seconds (rows for earlyRows).
enum Figure {
    FRAME,
    PREPARE,         // from entering RenderFrame to the first start
    START_ALL,       // from entering RenderFrame until the last start returned
    START_EACH,      // one start on the starting thread, the mean of the frame's
    FIRST_ROW,       // from entering RenderFrame to a worker's first row, the mean of the workers
    LAST_FIRST_ROW,  // the same for the last worker to begin
    IDLE,            // a worker's end of rows to the last worker's, the mean of the workers
    LAST_ROWS,       // from then until the last wait returned: the last rows' end and the joins
    COPY,            // from then until RenderFrame returned: the band-buffer copy
    EARLY_ROWS,      // rows begun before every worker had started
    figureCount
};

bool CostedFrame(double* figures)
{
    marks.starts = 0;
    marks.threads.store(0);
    marks.earlyRows.store(0);
    marks.allStartedAt.store(INT64_MAX);
    for (int32_t i = 0; i < maxWorkers; ++i) {
        marks.firstRow[i].store(0);
        marks.lastRow[i].store(0);
    }
    renderFrameServices.startWorker = TimedStart;
    renderFrameServices.waitForWorker = TimedWait;
    beforeFrameRow = MarkRow;
    marks.enter = Clock::now();
    const bool done = RenderFrame();
    marks.leave = Clock::now();
    beforeFrameRow = nullptr;
    renderFrameServices = defaultRenderFrameServices;
    const int32_t threads = std::min(marks.threads.load(), maxWorkers);
    if (!done || marks.starts == 0 || threads == 0) return false;
    figures[FRAME] = Seconds(marks.enter, marks.leave);
    figures[PREPARE] = Seconds(marks.enter, marks.firstStart);
    figures[START_ALL] = Seconds(marks.enter, marks.startEnd[marks.starts - 1]);
    double each = 0;
    for (int32_t i = 0; i < marks.starts; ++i) each += marks.startSeconds[i];
    figures[START_EACH] = each / marks.starts;
    int64_t lastOfAll = 0;
    double firstSum = 0, firstMax = 0;
    for (int32_t k = 0; k < threads; ++k) {
        lastOfAll = std::max(lastOfAll, marks.lastRow[k].load());
        const double first = static_cast<double>(marks.firstRow[k].load()) * 1e-9;
        firstSum += first;
        firstMax = std::max(firstMax, first);
    }
    double idle = 0;
    for (int32_t k = 0; k < threads; ++k) idle += static_cast<double>(lastOfAll - marks.lastRow[k].load()) * 1e-9;
    figures[FIRST_ROW] = firstSum / threads;
    figures[LAST_FIRST_ROW] = firstMax;
    figures[IDLE] = idle / threads;
    figures[LAST_ROWS] = Seconds(marks.enter, marks.lastWait) - static_cast<double>(lastOfAll) * 1e-9;
    figures[COPY] = Seconds(marks.lastWait, marks.leave);
    figures[EARLY_ROWS] = marks.earlyRows.load();
    return true;
}

// One frame through RenderFrame, timed as a whole; false when it failed.
bool PlainFrame(double* seconds)
{
    const Clock::time_point start = Clock::now();
    const bool done = RenderFrame();
    *seconds = Seconds(start, Clock::now());
    return done;
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// View and palette from the arguments; a one-thread frame and one with a thread per
// processor, alternately, each timed after an untimed one of the same layout.
void BM_FrameCosts(benchmark::State& state, int32_t method)
{
    if (!KernelForMethod(method)) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    const BenchView& v = benchViews[state.range(0)];
    const int32_t palette = static_cast<int32_t>(state.range(1));
    const int32_t cores = BenchCores();
    std::vector<double> one;
    std::vector<std::vector<double>> figures(figureCount);
    for (auto _ : state) {
        double oneSeconds = 0, warm = 0;
        double f[figureCount];
        if (!UseBenchFrame(v, palette, 1, method) || !RenderFrame() || !PlainFrame(&oneSeconds) ||
            !UseBenchFrame(v, palette, cores, method) || !PlainFrame(&warm) || !CostedFrame(f)) {
            state.SkipWithError("frame could not be rendered");
            return;
        }
        one.push_back(oneSeconds);
        for (int32_t i = 0; i < figureCount; ++i) figures[i].push_back(f[i]);
        state.SetIterationTime(f[FRAME]);
    }
    const double oneMedian = Median(one);
    const double frame = Median(figures[FRAME]);
    auto us = [&](Figure f) { return Median(figures[f]) * 1e6; };
    state.counters["threads"] = cores;
    state.counters["1 thread ms"] = oneMedian * 1e3;
    state.counters["frame ms"] = frame * 1e3;
    state.counters["x cores"] = frame > 0 ? oneMedian / frame / cores : 0;
    state.counters["extra us"] = (frame - oneMedian / cores) * 1e6;
    state.counters["prepare us"] = us(PREPARE);
    state.counters["start all us"] = us(START_ALL);
    state.counters["start each us"] = us(START_EACH);
    state.counters["first row us"] = us(FIRST_ROW);
    state.counters["last first us"] = us(LAST_FIRST_ROW);
    state.counters["idle us"] = us(IDLE);
    state.counters["last rows us"] = us(LAST_ROWS);
    state.counters["copy us"] = us(COPY);
    state.counters["early rows"] = Median(figures[EARLY_ROWS]);
    state.SetLabel(std::string(v.name) + " " + std::to_string(palette) + " " + benchMethodLabels[method]);
}

void RegisterFrameCosts()
{
    for (int32_t method = 0; method < methodCount; ++method) {
        if (method == METHOD_FPU || method == METHOD_CPP) continue;
        const std::string name = std::string("FrameCosts/") + benchMethodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_FrameCosts, method)
            ->ArgsProduct({{0, 1}, {4096, 32768}})
            ->Iterations(30)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

const int registered = (RegisterFrameCosts(), 0);

}  // namespace
