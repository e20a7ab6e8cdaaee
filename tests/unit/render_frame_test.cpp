#include "render/cpu.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/workers.h"
#include "tests/unit/kernel_table.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t sentinel = 0x5A5A5A5Au;  // has a top byte, so no kernel ever writes it

// What the services saw during a frame, and where they are told to fail.
struct ServiceLog {
    int allocations = 0;
    int failAllocationAt = -1;
    std::vector<size_t> sizes;
    int failStartAt = -1;
    bool realThreads = true;
    bool onlyFirstRuns = false;  // later "threads" are reported started but never run
    std::vector<int32_t> started;
    std::vector<int32_t> waited;
};
ServiceLog serviceLog;

void* LoggedAllocate(size_t bytes)
{
    const int call = serviceLog.allocations++;
    serviceLog.sizes.push_back(bytes);
    if (call == serviceLog.failAllocationAt) return nullptr;
    return AllocateBandBlock(bytes);
}

bool LoggedStart(WorkerJob* job)
{
    if (job->index == serviceLog.failStartAt) return false;
    serviceLog.started.push_back(job->index);
    if (serviceLog.onlyFirstRuns && job->index > 0) return true;
    if (serviceLog.realThreads) return StartWorker(job);
    WorkerMain(job);  // the band is done before its "thread" is reported started
    return true;
}

void LoggedWait(int32_t index)
{
    serviceLog.waited.push_back(index);
    if (serviceLog.realThreads) WaitForWorker(index);
}

const RenderFrameServices loggedServices = {LoggedAllocate, LoggedStart, LoggedWait};

class RenderFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings = renderSettings;
        savedFrame = frameBuffer;
        frameBuffer = FrameBuffer{};
        FreeWorkerBuffers(maxWorkers);
        serviceLog = ServiceLog{};
        renderFrameServices = loggedServices;
    }
    void TearDown() override
    {
        DestroyFrameBuffer(&frameBuffer);
        frameBuffer = savedFrame;
        FreeWorkerBuffers(maxWorkers);
        renderFrameServices = defaultRenderFrameServices;
        kernelProbes = defaultKernelProbes;
        renderSettings = savedSettings;
        renderSettings.workerBuffersStale = true;
    }
    // A fresh frame buffer filled with the sentinel and settings that the renderer accepts.
    void Configure(int32_t width, int32_t height, int32_t threads, int32_t method = METHOD_CPP, int32_t colors = 512,
                   ViewRect view = WindowStartView())
    {
        DestroyFrameBuffer(&frameBuffer);
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, width, height));
        FillFrame(sentinel);
        renderSettings.view = view;
        renderSettings.imageWidth = width;
        renderSettings.imageHeight = height;
        renderSettings.threadCount = threads;
        renderSettings.method = method;
        renderSettings.colorCount = colors;
        renderSettings.maxIterations = colors;
        renderSettings.bailout = 4;
        renderSettings.workerBuffersStale = true;
    }
    void FillFrame(uint32_t word)
    {
        const size_t n = FrameWords();
        for (size_t i = 0; i < n; ++i) frameBuffer.pixels[i] = word;
    }
    size_t FrameWords() const
    {
        return static_cast<size_t>(frameBuffer.header.biWidth) * static_cast<size_t>(frameBuffer.header.biHeight);
    }
    std::vector<uint32_t> Frame() const { return std::vector<uint32_t>(frameBuffer.pixels, frameBuffer.pixels + FrameWords()); }
    void ResetLog()
    {
        const ServiceLog fresh;
        serviceLog = fresh;
    }

    RenderSettings savedSettings;
    FrameBuffer savedFrame;
};

// The whole view as one band of the given kernel.
// Every method this processor has a kernel for.
std::vector<int32_t> MethodsWithKernels()
{
    std::vector<int32_t> methods;
    for (int32_t method = 0; method < methodCount; ++method) {
        if (KernelForMethod(method)) methods.push_back(method);
    }
    return methods;
}

// Reports the test skipped, naming them, when methods have no kernel on this processor; the
// test goes on with the others.
void SkipMethodsWithoutKernels()
{
    std::string missing;
    for (int32_t method = 0; method < methodCount; ++method) {
        if (!KernelForMethod(method)) missing += (missing.empty() ? "" : ", ") + std::to_string(method);
    }
    if (!missing.empty()) ReportNotRun("this processor has no kernel for method " + missing);
}

std::vector<uint32_t> WholeView(KernelFunction kernel)
{
    const RenderSettings& s = renderSettings;
    std::vector<uint32_t> out(static_cast<size_t>(s.imageWidth) * s.imageHeight);
    kernel(KernelBand{KernelFrameFor(s, renderFrameSkips), out.data(), s.imageWidth, s.imageHeight, s.view.xMin, s.view.yMin,
                      s.view.xMax, s.view.yMax});
    return out;
}

// Each band rendered on its own from the layout rules: equal bands with the remainder in the
// last, edges by a running difference of the band span, the last band ending at yMin.
std::vector<uint32_t> Banded(KernelFunction kernel)
{
    const RenderSettings& s = renderSettings;
    const int32_t w = s.imageWidth, h = s.imageHeight, t = s.threadCount;
    const int32_t rowsPerBand = h / t;
    const double span = ((s.view.yMax - s.view.yMin) / h) * rowsPerBand;
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    double top = s.view.yMax;
    for (int32_t i = 0; i < t; ++i) {
        const bool last = i == t - 1;
        const int32_t rows = last ? h - (t - 1) * rowsPerBand : rowsPerBand;
        const double bottom = last ? s.view.yMin : top - span;
        kernel(KernelBand{KernelFrameFor(s, renderFrameSkips), out.data() + static_cast<size_t>(i) * rowsPerBand * w, w, rows,
                          s.view.xMin, bottom, s.view.xMax, top});
        top = top - span;
    }
    return out;
}

TEST_F(RenderFrameTest, OneThreadRendersTheWholeViewAsOneBand)
{
    SkipMethodsWithoutKernels();
    for (int32_t method : MethodsWithKernels()) {
        SCOPED_TRACE(method);
        Configure(64, 48, 1, method);
        ASSERT_TRUE(RenderFrame());
        EXPECT_EQ(workerJobs[0].rows, 48);
        EXPECT_EQ(workerJobs[0].width, 64);
        EXPECT_EQ(workerJobs[0].yMax, renderSettings.view.yMax);
        EXPECT_EQ(workerJobs[0].yMin, renderSettings.view.yMin);
        EXPECT_EQ(workerJobs[0].xMin, renderSettings.view.xMin);
        EXPECT_EQ(workerJobs[0].xMax, renderSettings.view.xMax);
        EXPECT_EQ(Frame(), WholeView(KernelForMethod(method)));
    }
}

TEST_F(RenderFrameTest, SixHundredRowsInSevenBands)
{
    Configure(16, 600, 7);
    ASSERT_TRUE(RenderFrame());
    const ViewRect v = renderSettings.view;
    const double span = ((v.yMax - v.yMin) / 600) * 85;
    double top = v.yMax;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(workerJobs[i].rows, i < 6 ? 85 : 90);
        EXPECT_EQ(workerJobs[i].index, i);
        EXPECT_EQ(workerJobs[i].yMax, top);
        top = top - span;
        EXPECT_EQ(workerJobs[i].yMin, i < 6 ? top : v.yMin);
        EXPECT_EQ(serviceLog.sizes[i], static_cast<size_t>(workerJobs[i].rows) * 16 * 4 + 524288);
    }
    // The last band starts at memory row 510 and ends exactly at the view's yMin.
    std::vector<uint32_t> last(90 * 16);
    RunBandOf(IterateCpp, KernelFrameFor(renderSettings, renderFrameSkips), last.data(), 16, 90, v.xMin, v.yMin, v.xMax,
              workerJobs[6].yMax);
    EXPECT_EQ(std::vector<uint32_t>(frameBuffer.pixels + 510 * 16, frameBuffer.pixels + 600 * 16), last);
    EXPECT_EQ(Frame(), Banded(IterateCpp));
}

TEST_F(RenderFrameTest, MoreThreadsThanRowsPutsEveryRowInTheLastBand)
{
    Configure(8, 50, 64);
    ASSERT_TRUE(RenderFrame());
    const ViewRect v = renderSettings.view;
    ASSERT_EQ(serviceLog.allocations, 64);
    for (int i = 0; i < 63; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(workerJobs[i].rows, 0);
        EXPECT_EQ(workerJobs[i].yMax, v.yMax);
        EXPECT_EQ(workerJobs[i].yMin, v.yMax);
        EXPECT_EQ(serviceLog.sizes[i], 524288u);  // an empty band still gets its 512 KiB
        EXPECT_NE(workerJobs[i].block, nullptr);
    }
    EXPECT_EQ(workerJobs[63].rows, 50);
    EXPECT_EQ(workerJobs[63].yMax, v.yMax);
    EXPECT_EQ(workerJobs[63].yMin, v.yMin);
    EXPECT_EQ(Frame(), WholeView(IterateCpp));
}

TEST_F(RenderFrameTest, EveryThreadCountAndMethodMatchesItsBandsRenderedAlone)
{
    SkipMethodsWithoutKernels();
    const int32_t threadCounts[] = {1, 2, 3, 8, 13, 29, 30, 31, 64};
    for (int32_t method : MethodsWithKernels()) {
        for (int32_t threads : threadCounts) {
            SCOPED_TRACE(::testing::Message() << "method " << method << ", " << threads << " threads");
            Configure(40, 30, threads, method, 64, ViewRect{-1.0, 2.0, -1.5, 1.5});
            ASSERT_TRUE(RenderFrame());
            EXPECT_EQ(Frame(), Banded(KernelForMethod(method)));
            EXPECT_FALSE(renderSettings.workerBuffersStale);
        }
    }
}

// Rows are shared out among the workers, but each is computed at its band's y: the frame is
// the one of the bands rendered alone, for every method, with 600 rows in 1, 2, 7 and 64
// bands (rounding of the band edges and of the float kernels' row steps differs per band).
TEST_F(RenderFrameTest, SharedRowsGiveTheFrameOfTheBandsRenderedAlone)
{
    SkipMethodsWithoutKernels();
    for (int32_t method : MethodsWithKernels()) {
        for (int32_t threads : {1, 2, 7, 64}) {
            SCOPED_TRACE(::testing::Message() << "method " << method << ", " << threads << " threads");
            Configure(12, 600, threads, method, 512, ViewRect{-0.6, 1.9, -1.05, 1.3});
            ASSERT_TRUE(RenderFrame());
            EXPECT_EQ(Frame(), Banded(KernelForMethod(method)));
        }
    }
}

// Taller than the renderer's list of row runs: runs of several rows, each continuing the
// band's running sum of y from the row before it.
TEST_F(RenderFrameTest, ATallFrameSharesRunsOfSeveralRows)
{
    SkipMethodsWithoutKernels();
    for (int32_t method : MethodsWithKernels()) {
        SCOPED_TRACE(method);
        Configure(4, 9001, 7, method, 64, ViewRect{-1.0, 2.0, -1.5, 1.5});
        ASSERT_TRUE(RenderFrame());
        EXPECT_EQ(Frame(), Banded(KernelForMethod(method)));
    }
}

// A worker that gets going takes rows of every band, not just its own: with only the first
// worker running at all, the whole frame is still there.
TEST_F(RenderFrameTest, OneRunningWorkerComputesEveryBand)
{
    for (int32_t method : {METHOD_CPP, METHOD_SSE, METHOD_FPU}) {
        SCOPED_TRACE(method);
        Configure(16, 30, 5, method);
        ResetLog();
        serviceLog.realThreads = false;
        serviceLog.onlyFirstRuns = true;
        ASSERT_TRUE(RenderFrame());
        EXPECT_EQ(serviceLog.started, (std::vector<int32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(Frame(), Banded(KernelForMethod(method)));
    }
}

// Workers are started, and waited for, in band order; the frame is the banded one.
TEST_F(RenderFrameTest, WorkersStartInBandOrder)
{
    for (bool realThreads : {false, true}) {
        for (int32_t threads : {1, 2, 6, 40, 64}) {
            SCOPED_TRACE(::testing::Message() << (realThreads ? "threads" : "inline") << ", " << threads << " threads");
            Configure(16, 80, threads);
            ResetLog();
            serviceLog.realThreads = realThreads;
            ASSERT_TRUE(RenderFrame());
            std::vector<int32_t> order;
            for (int32_t i = 0; i < threads; ++i) order.push_back(i);
            EXPECT_EQ(serviceLog.started, order);
            EXPECT_EQ(serviceLog.waited, order);
            EXPECT_EQ(Frame(), Banded(IterateCpp));
        }
    }
}

#ifndef _WIN32
// The processors each thread of this process may run on, by thread id.
std::vector<std::pair<pid_t, cpu_set_t>> ThreadAffinities()
{
    std::vector<std::pair<pid_t, cpu_set_t>> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return threads;
    while (dirent* entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0) continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(tid, sizeof set, &set) == 0) threads.emplace_back(tid, set);
    }
    closedir(tasks);
    return threads;
}

// Every worker may run on every processor the process may: none is bound to one, so renders
// running side by side do not pile onto one processor, and a process limited to some
// processors keeps its workers within them. Watched from another thread while frames run,
// under the process's own set and under a sparse one (its first and last processors).
TEST_F(RenderFrameTest, WorkersMayRunOnEveryProcessorOfTheProcess)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    if (CPU_COUNT(&original) < 2) GTEST_SKIP() << "one processor: no binding could narrow it";
    cpu_set_t sparse;
    CPU_ZERO(&sparse);
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < CPU_SETSIZE; ++i) {
        if (!CPU_ISSET(i, &original)) continue;
        if (first < 0) first = i;
        last = i;
    }
    CPU_SET(first, &sparse);
    CPU_SET(last, &sparse);

    for (const cpu_set_t* allowed : {&original, &sparse}) {
        ASSERT_EQ(sched_setaffinity(0, sizeof *allowed, allowed), 0);
        for (int32_t threads : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << CPU_COUNT(allowed) << " processors");
            // A slow method and many colours: the workers live long enough to be seen.
            Configure(64, 48, threads, METHOD_FPU, 32768);
            std::atomic<bool> done{false};
            std::atomic<bool> watching{false};
            std::atomic<int> narrowed{0};
            std::atomic<int> seen{0};
            const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
            std::thread watcher([&] {
                while (!done.load()) {
                    for (const auto& thread : ThreadAffinities()) {
                        if (thread.first == self || thread.first == static_cast<pid_t>(syscall(SYS_gettid))) continue;
                        ++seen;
                        if (!CPU_EQUAL(&thread.second, allowed)) ++narrowed;
                    }
                    watching = true;
                }
            });
            // The frame starts once the watcher looks, and its rows are held up, so that a loaded
            // machine cannot let the workers come and go unseen.
            while (!watching.load()) std::this_thread::yield();
            beforeFrameRow = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
            const bool rendered = RenderFrame();
            beforeFrameRow = nullptr;
            done = true;
            watcher.join();
            EXPECT_TRUE(rendered);
            EXPECT_GT(seen.load(), 0);
            EXPECT_EQ(narrowed.load(), 0);
        }
    }
    sched_setaffinity(0, sizeof original, &original);
}
#endif

// A start that fails late still waits for exactly the workers that started.
TEST_F(RenderFrameTest, AFailedLateStartAbandonsTheFrame)
{
    Configure(16, 30, 4);
    ResetLog();
    serviceLog.failStartAt = 3;
    EXPECT_FALSE(RenderFrame());
    EXPECT_EQ(serviceLog.started, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(serviceLog.waited, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Frame(), std::vector<uint32_t>(FrameWords(), sentinel));
}

// Rows taken before the last worker started go to band buffers: the first worker takes a few
// before any other starts, and every worker then holds until the starting thread waits.
std::atomic<int32_t> rowsTaken{0};
std::atomic<bool> frameWaited{false};
constexpr int32_t earlyRowCount = 4;

void HoldAfterEarlyRows()
{
    if (rowsTaken.fetch_add(1) < earlyRowCount) return;
    while (!frameWaited.load()) std::this_thread::yield();
}

bool StartAfterEarlyRows(WorkerJob* job)
{
    if (job->index > 0) {
        while (rowsTaken.load() < earlyRowCount) std::this_thread::yield();
    }
    return LoggedStart(job);
}

void WaitAfterEarlyRows(int32_t index)
{
    frameWaited.store(true);
    LoggedWait(index);
}

// The band-buffer rows reach their places in the frame whoever copies them, and nowhere when a
// later worker could not start.
TEST_F(RenderFrameTest, RowsTakenBeforeTheLastStartReachTheFrameOnlyWhenEveryWorkerStarted)
{
    for (int failAt : {-1, 2}) {
        SCOPED_TRACE(::testing::Message() << "failing at " << failAt);
        Configure(16, 30, 3);
        ResetLog();
        serviceLog.failStartAt = failAt;
        rowsTaken.store(0);
        frameWaited.store(false);
        renderFrameServices.startWorker = StartAfterEarlyRows;
        renderFrameServices.waitForWorker = WaitAfterEarlyRows;
        beforeFrameRow = HoldAfterEarlyRows;
        const bool done = RenderFrame();
        beforeFrameRow = nullptr;
        renderFrameServices = loggedServices;
        EXPECT_GE(rowsTaken.load(), earlyRowCount);
        if (failAt < 0) {
            EXPECT_TRUE(done);
            EXPECT_EQ(Frame(), Banded(IterateCpp));
        } else {
            EXPECT_FALSE(done);
            EXPECT_EQ(Frame(), std::vector<uint32_t>(FrameWords(), sentinel));
            EXPECT_EQ(serviceLog.waited, (std::vector<int32_t>{0, 1}));
        }
    }
}

TEST_F(RenderFrameTest, BandBuffersAreReusedUntilTheyGoStale)
{
    Configure(24, 40, 3);
    ASSERT_TRUE(RenderFrame());
    EXPECT_FALSE(renderSettings.workerBuffersStale);
    ASSERT_EQ(serviceLog.allocations, 3);
    void* blocks[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const WorkerJob& job = workerJobs[i];
        blocks[i] = job.block;
        const uintptr_t block = reinterpret_cast<uintptr_t>(job.block);
        const uintptr_t pixels = reinterpret_cast<uintptr_t>(job.pixels);
        EXPECT_EQ(pixels % 524288, 0u);
        EXPECT_GT(pixels, block);
        EXPECT_LE(pixels - block, 524288u);
        EXPECT_LE(pixels + static_cast<size_t>(job.rows) * job.width * 4, block + serviceLog.sizes[i]);
    }

    // A new view, colour count or method keeps the buffers.
    serviceLog.allocations = 0;
    renderSettings.view = ViewRect{0.7445, 0.7475, 0.1, 0.10225};
    renderSettings.colorCount = renderSettings.maxIterations = 4096;
    renderSettings.method = METHOD_SSE2;
    ASSERT_TRUE(RenderFrame());
    EXPECT_EQ(serviceLog.allocations, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(workerJobs[i].block, blocks[i]);
    EXPECT_EQ(Frame(), Banded(IterateSse2));

    // Marked stale (as after a change of size or thread count), they are allocated again.
    renderSettings.workerBuffersStale = true;
    ASSERT_TRUE(RenderFrame());
    EXPECT_EQ(serviceLog.allocations, 3);
    EXPECT_FALSE(renderSettings.workerBuffersStale);
    EXPECT_EQ(Frame(), Banded(IterateSse2));
}

TEST_F(RenderFrameTest, BuffersThatDoNotFitTheLayoutAreNeverReused)
{
    Configure(16, 20, 2);
    ASSERT_TRUE(RenderFrame());
    // A bigger frame and more bands, but nobody marked the buffers stale.
    Configure(32, 30, 3);
    renderSettings.workerBuffersStale = false;
    serviceLog.allocations = 0;
    ASSERT_TRUE(RenderFrame());
    EXPECT_EQ(serviceLog.allocations, 3);
    EXPECT_EQ(Frame(), Banded(IterateCpp));
    // Back to fewer, smaller bands: band 0's old buffer is too large for its new row count.
    Configure(32, 10, 2);
    renderSettings.workerBuffersStale = false;
    serviceLog.allocations = 0;
    ASSERT_TRUE(RenderFrame());
    EXPECT_EQ(serviceLog.allocations, 2);
    EXPECT_EQ(Frame(), Banded(IterateCpp));
}

unsigned char* alignedPoolBlock = nullptr;
void* AlignedAllocate(size_t) { return alignedPoolBlock; }

// A block that already lies on a 512 KiB boundary: the band starts on the next one.
TEST_F(RenderFrameTest, AnAlignedBlockStillPutsThePixelsOnTheNextBoundary)
{
    const size_t poolBytes = 3 * 524288;
    unsigned char* pool = static_cast<unsigned char*>(::operator new(poolBytes));
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(pool) + 524287) / 524288 * 524288;
    alignedPoolBlock = reinterpret_cast<unsigned char*>(aligned);
    renderFrameServices.allocateBlock = AlignedAllocate;
    Configure(4, 4, 1);
    ASSERT_TRUE(RenderFrame());
    EXPECT_EQ(workerJobs[0].block, alignedPoolBlock);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(workerJobs[0].pixels), alignedPoolBlock + 524288);
    EXPECT_EQ(Frame(), WholeView(IterateCpp));
    workerJobs[0].block = nullptr;  // not ours to release through FreeWorkerBuffers
    workerJobs[0].pixels = nullptr;
    ::operator delete(pool);
}

TEST_F(RenderFrameTest, UnusableSettingsOrFrameBufferAreRefusedWithoutTouchingAnything)
{
    struct Case {
        const char* what;
        void (*breakIt)(RenderSettings* s, FrameBuffer* f);
    };
    const Case cases[] = {
        {"no threads", [](RenderSettings* s, FrameBuffer*) { s->threadCount = 0; }},
        {"negative threads", [](RenderSettings* s, FrameBuffer*) { s->threadCount = -3; }},
        {"65 threads", [](RenderSettings* s, FrameBuffer*) { s->threadCount = 65; }},
        {"width 0", [](RenderSettings* s, FrameBuffer*) { s->imageWidth = 0; }},
        {"width not a multiple of 4", [](RenderSettings* s, FrameBuffer*) { s->imageWidth = 6; }},
        {"negative width", [](RenderSettings* s, FrameBuffer*) { s->imageWidth = -8; }},
        {"height 0", [](RenderSettings* s, FrameBuffer*) { s->imageHeight = 0; }},
        {"negative height", [](RenderSettings* s, FrameBuffer*) { s->imageHeight = -1; }},
        {"not a palette size", [](RenderSettings* s, FrameBuffer*) { s->colorCount = s->maxIterations = 100; }},
        {"limit differs from colours", [](RenderSettings* s, FrameBuffer*) { s->maxIterations = 4096; }},
        {"method -1", [](RenderSettings* s, FrameBuffer*) { s->method = -1; }},
        {"method 7", [](RenderSettings* s, FrameBuffer*) { s->method = 7; }},
        {"frame buffer narrower", [](RenderSettings* s, FrameBuffer*) { s->imageWidth += 4; }},
        {"frame buffer lower", [](RenderSettings* s, FrameBuffer*) { s->imageHeight += 1; }},
        {"header says otherwise", [](RenderSettings*, FrameBuffer* f) { f->header.biHeight = 7; }},
    };
    for (const Case& c : cases) {
        for (bool stale : {true, false}) {
            SCOPED_TRACE(c.what);
            Configure(16, 12, 2);
            ASSERT_TRUE(RenderFrame());
            FillFrame(sentinel);
            renderSettings.workerBuffersStale = stale;
            const BitmapInfoHeader header = frameBuffer.header;
            c.breakIt(&renderSettings, &frameBuffer);
            ResetLog();
            EXPECT_FALSE(RenderFrame());
            EXPECT_EQ(serviceLog.allocations, 0);
            EXPECT_TRUE(serviceLog.started.empty());
            EXPECT_EQ(renderSettings.workerBuffersStale, stale);
            frameBuffer.header = header;
            EXPECT_EQ(Frame(), std::vector<uint32_t>(FrameWords(), sentinel));
        }
    }
    Configure(16, 12, 2);
    uint32_t* pixels = frameBuffer.pixels;
    frameBuffer.pixels = nullptr;
    EXPECT_FALSE(RenderFrame());
    EXPECT_EQ(serviceLog.allocations, 0);
    frameBuffer.pixels = pixels;
}

TEST_F(RenderFrameTest, ABandBufferThatCannotBeHadAbandonsTheFrame)
{
    for (int failAt : {0, 2, 4}) {
        SCOPED_TRACE(failAt);
        Configure(16, 25, 5);
        ResetLog();
        serviceLog.failAllocationAt = failAt;
        EXPECT_FALSE(RenderFrame());
        EXPECT_EQ(serviceLog.allocations, failAt + 1);  // nothing tried after the failure
        EXPECT_TRUE(serviceLog.started.empty());        // no worker started, none to wait for
        EXPECT_TRUE(serviceLog.waited.empty());
        EXPECT_TRUE(renderSettings.workerBuffersStale);
        EXPECT_EQ(workerJobs[failAt].block, nullptr);
        EXPECT_EQ(Frame(), std::vector<uint32_t>(FrameWords(), sentinel));

        // Once memory is there again, the next frame completes.
        ResetLog();
        EXPECT_TRUE(RenderFrame());
        EXPECT_EQ(serviceLog.allocations, 5);
        EXPECT_FALSE(renderSettings.workerBuffersStale);
        EXPECT_EQ(Frame(), Banded(IterateCpp));
    }
}

TEST_F(RenderFrameTest, ABufferFailingWhileReusingMarksTheBuffersStale)
{
    Configure(16, 25, 5);
    ASSERT_TRUE(RenderFrame());
    FillFrame(sentinel);
    FreeWorkerBuffers(5);  // released but, wrongly, not marked stale
    ResetLog();
    serviceLog.failAllocationAt = 1;
    EXPECT_FALSE(RenderFrame());
    EXPECT_TRUE(renderSettings.workerBuffersStale);
    EXPECT_EQ(Frame(), std::vector<uint32_t>(FrameWords(), sentinel));
}

TEST_F(RenderFrameTest, AWorkerThatCannotStartAbandonsTheFrameAfterTheStartedOnesFinish)
{
    for (bool realThreads : {false, true}) {
        for (int failAt : {0, 3, 5}) {
            SCOPED_TRACE(::testing::Message() << (realThreads ? "threads" : "inline") << ", failing at " << failAt);
            Configure(16, 30, 6);
            ResetLog();
            serviceLog.realThreads = realThreads;
            serviceLog.failStartAt = failAt;
            EXPECT_FALSE(RenderFrame());
            std::vector<int32_t> expected;
            for (int32_t i = 0; i < failAt; ++i) expected.push_back(i);
            EXPECT_EQ(serviceLog.started, expected);  // nothing started after the failure
            EXPECT_EQ(serviceLog.waited, expected);   // every started one waited for, in order
            EXPECT_EQ(Frame(), std::vector<uint32_t>(FrameWords(), sentinel));
            // The buffers were all allocated, so they are current.
            EXPECT_FALSE(renderSettings.workerBuffersStale);
            // The bands that did run are complete.
            const std::vector<uint32_t> banded = Banded(IterateCpp);
            for (int32_t i = 0; i < failAt; ++i) {
                const WorkerJob& job = workerJobs[i];
                const uint32_t* expectedBand = banded.data() + static_cast<size_t>(i) * 5 * 16;
                EXPECT_EQ(std::memcmp(job.pixels, expectedBand, 5 * 16 * 4), 0) << "band " << i;
            }

            ResetLog();
            EXPECT_TRUE(RenderFrame());
            EXPECT_EQ(serviceLog.allocations, 0);
            EXPECT_EQ(Frame(), banded);
        }
    }
}

bool NoAvx() { return false; }

// On a processor without AVX the methods AVX and AVX2 have no kernel: the frame is black,
// whatever the band buffers held before.
TEST_F(RenderFrameTest, AvxMethodsWithoutTheInstructionsGiveABlackFrame)
{
    kernelProbes = KernelProbes{NoAvx, NoAvx, NoAvx};
    for (int32_t method : {METHOD_AVX, METHOD_AVX2}) {
        SCOPED_TRACE(method);
        Configure(16, 12, 3);
        ASSERT_TRUE(RenderFrame());  // the band buffers now hold a coloured frame
        ASSERT_NE(Frame(), std::vector<uint32_t>(FrameWords(), 0u));
        renderSettings.method = method;
        ASSERT_TRUE(RenderFrame());
        EXPECT_EQ(Frame(), std::vector<uint32_t>(FrameWords(), 0u));
    }
}

int avxAsked = 0;
int avx2Asked = 0;
int avx512Asked = 0;
bool CountedAvx()
{
    ++avxAsked;
    return HasAvx();
}
bool CountedAvx2()
{
    ++avx2Asked;
    return HasAvx2();
}
bool CountedAvx512()
{
    ++avx512Asked;
    return HasAvx512();
}

// The processor is asked whether it has AVX, AVX2 and AVX-512 once, not for every frame; probes
// put in place later are asked afresh, so a frame never runs a kernel they deny.
TEST_F(RenderFrameTest, FramesAskTheProcessorForItsKernelsOnce)
{
    for (int32_t method : {METHOD_AVX, METHOD_AVX2}) {
        SCOPED_TRACE(method);
        Configure(16, 12, 3, method);
        const KernelFunction kernel = KernelForMethod(method);
        const std::vector<uint32_t> expected = kernel ? Banded(kernel) : std::vector<uint32_t>(FrameWords(), 0u);
        avxAsked = 0;
        avx2Asked = 0;
        avx512Asked = 0;
        kernelProbes = KernelProbes{CountedAvx, CountedAvx2, CountedAvx512};
        for (int frame = 0; frame < 3; ++frame) {
            FillFrame(sentinel);
            ASSERT_TRUE(RenderFrame());
            EXPECT_EQ(Frame(), expected) << "frame " << frame;
        }
        EXPECT_EQ(avxAsked + avx2Asked, 1);
        // The width only where the method can run at all.
        EXPECT_EQ(avx512Asked, kernel ? 1 : 0);
        kernelProbes = KernelProbes{NoAvx, NoAvx, NoAvx};
        ASSERT_TRUE(RenderFrame());
        EXPECT_EQ(Frame(), std::vector<uint32_t>(FrameWords(), 0u));
        kernelProbes = defaultKernelProbes;
    }
}

// At 512 bits where the processor has AVX-512, at 256 where the probe says it has not: the
// same frame either way.
TEST_F(RenderFrameTest, AvxMethodsRenderWithTheirKernelsWhereTheProcessorHasThem)
{
    struct Case { int32_t method; bool present; bool (*wide)(); KernelFunction kernel; KernelFunction reference; };
    const Case cases[] = {
        {METHOD_AVX, HasAvx(), NoAvx, IterateAvx, IterateSse},
        {METHOD_AVX2, HasAvx2(), NoAvx, IterateAvx2, IterateCpp},
        {METHOD_AVX, HasAvx512(), HasAvx512, IterateAvxWide, IterateSse},
        {METHOD_AVX2, HasAvx512(), HasAvx512, IterateAvx2Wide, IterateCpp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.method << (c.wide == NoAvx ? " at 256 bits" : " at 512 bits"));
        if (!c.present) {
            ReportNotRun("this processor cannot run method " + std::to_string(c.method) +
                         (c.wide == NoAvx ? " at 256 bits" : " at 512 bits"));
            continue;
        }
        kernelProbes = KernelProbes{HasAvx, HasAvx2, c.wide};
        Configure(48, 40, 3, c.method, 4096, ViewRect{-1.0, 2.0, -1.5, 1.5});
        ASSERT_EQ(KernelForMethod(c.method), c.kernel);
        ASSERT_TRUE(RenderFrame());
        EXPECT_EQ(Frame(), Banded(c.kernel));
        EXPECT_EQ(Frame(), Banded(c.reference));
    }
    kernelProbes = defaultKernelProbes;
}

TEST_F(RenderFrameTest, FreeWorkerBuffersReleasesTheFirstCountJobs)
{
    Configure(16, 12, 4);
    ASSERT_TRUE(RenderFrame());
    FreeWorkerBuffers(0);
    FreeWorkerBuffers(-5);
    for (int i = 0; i < 4; ++i) EXPECT_NE(workerJobs[i].block, nullptr);
    FreeWorkerBuffers(2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(workerJobs[i].block, nullptr);
        EXPECT_EQ(workerJobs[i].pixels, nullptr);
    }
    for (int i = 2; i < 4; ++i) EXPECT_NE(workerJobs[i].block, nullptr);
    FreeWorkerBuffers(2);     // released twice is harmless
    FreeWorkerBuffers(1000);  // more than there are jobs: all of them
    for (int i = 0; i < maxWorkers; ++i) EXPECT_EQ(workerJobs[i].block, nullptr);
}

TEST(BandBlockBytes, AddsTheAlignmentRoomAndRefusesWhatDoesNotFit)
{
    size_t bytes = 0;
    ASSERT_TRUE(BandBlockBytes(85, 800, &bytes));
    EXPECT_EQ(bytes, 85u * 800u * 4u + 524288u);
    ASSERT_TRUE(BandBlockBytes(0, 800, &bytes));
    EXPECT_EQ(bytes, 524288u);
    EXPECT_FALSE(BandBlockBytes(-1, 800, &bytes));
    EXPECT_FALSE(BandBlockBytes(1, -800, &bytes));
    // 4 GiB of pixels plus the room: more than a 32-bit address space holds.
    const bool fits = BandBlockBytes(1024, 1048576, &bytes);
    if (sizeof(size_t) == 4) {
        EXPECT_FALSE(fits);
    } else {
        EXPECT_TRUE(fits);
        EXPECT_EQ(static_cast<uint64_t>(bytes), 4294967296ull + 524288ull);
    }
}

}  // namespace
