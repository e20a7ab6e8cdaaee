#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/trap_disks.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Kernel speed against a naive loop, frame speed on every core against one thread, and what
// the machine offers on every core at all. Each ratio is taken from frames timed alternately
// in the same iteration, so both sides see the same machine; run with
// --benchmark_repetitions and read the medians.

#include "bench/bench_clock.h"
#include "bench/bench_cores.h"
#include "bench/bench_views.h"
#include "bench/plain_loop.h"

namespace {

constexpr int32_t frameWidth = benchFrameWidth;
constexpr int32_t frameHeight = benchFrameHeight;
constexpr int32_t colors = 4096;
const BenchView* const views = benchViews;
const char* const* const methodLabels = benchMethodLabels;

void UseBenchSettings()
{
    UseBenchPalette(colors);
}

bool NoWideLanes() { return false; }

// The probes that give AVX and AVX2 on 256-bit vectors even where the processor has AVX-512.
const KernelProbes narrowProbes = {defaultKernelProbes.hasAvx, defaultKernelProbes.hasAvx2, NoWideLanes};

// --kernel_width=256 (read by main): every benchmark of the run takes AVX and AVX2 on 256-bit
// vectors; otherwise they run as wide as the processor allows. Widths compares the two itself.
bool narrowRun = false;

std::string WidthLabel()
{
    return narrowRun ? " (256 bits)" : "";
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of every thread of the process so far.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Binds the calling thread to processor (none for a negative one).
void PinThread(int processor)
{
    if (processor < 0 || processor >= CPU_SETSIZE) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// A frame-sized band buffer on a 16-byte boundary.
struct Buffer {
    Buffer() : words(static_cast<size_t>(frameWidth) * frameHeight + 4)
    {
        first = words.data();
        while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
    }
    std::vector<uint32_t> words;
    uint32_t* first;
};

// The count a pixel of a palette stands for; black is a point that ran the whole limit.
uint32_t CountOf(uint32_t pixel, int32_t palette = colors)
{
    const uint32_t k = palette == 32768 ? 5 : palette == 4096 ? 4 : palette == 512 ? 3 : 2;
    const uint32_t m = (1u << k) - 1;
    const uint32_t count = ((pixel >> (8 - k)) & m) | (((pixel >> (16 - k)) & m) << k) | (((pixel >> (24 - k)) & m) << (2 * k));
    return count == 0 ? static_cast<uint32_t>(palette) : count;
}

// The useful iterations of a frame: the sum of its pixels' counts.
double IterationsIn(const uint32_t* pixels, int32_t palette = colors, size_t count = static_cast<size_t>(frameWidth) * frameHeight)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += CountOf(pixels[i], palette);
    return sum;
}


// One kernel on one view, a whole frame as one band. Every iteration times a naive frame and
// a kernel frame; the reported time is the kernel's. The speed of the steps themselves, so
// without the cycle checks, which skip steps (BM_Cycles times those).
void BM_Kernel(benchmark::State& state, int32_t method)
{
    UseBenchSettings();
    const BenchView& v = views[state.range(0)];
    const KernelFunction kernel = KernelForMethod(method);
    if (!kernel) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    renderFrameSkips.cycleChecks = false;
    Buffer naive, frame;
    RunBenchBand(kernel, frame.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
    const double iterations = IterationsIn(frame.first);
    double naiveIterations = 0, naiveSeconds = 0, kernelSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        naiveIterations = NaiveFrame(v, colors, naive.first);
        naiveSeconds += Seconds(start);
        benchmark::DoNotOptimize(naive.first);
        start = std::chrono::steady_clock::now();
        RunBenchBand(kernel, frame.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
        const double seconds = Seconds(start);
        benchmark::ClobberMemory();
        kernelSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    renderFrameSkips.cycleChecks = true;
    const double n = static_cast<double>(state.iterations());
    const double rate = iterations * n / kernelSeconds;
    const double naiveRate = naiveIterations * n / naiveSeconds;
    state.counters["iter/s"] = rate;
    state.counters["naive iter/s"] = naiveRate;
    state.counters["x naive"] = rate / naiveRate;
    state.SetLabel(std::string(v.name) + " " + methodLabels[method] + WidthLabel());
}

// Times one RenderFrame of view v with palette colours, scale times the bench frame's width and
// height, after an untimed one (which allocates the band buffers) unless the method is slow
// enough for the allocation not to matter; negative when it failed. cpuSeconds, when given,
// receives the processor time all threads of the process spent on the timed frame.
double TimedFrame(const BenchView& v, int32_t palette, int32_t method, int32_t threads, bool warm, double* cpuSeconds = nullptr,
                  int32_t scale = 1)
{
    if (!UseBenchFrame(v, palette, threads, method, frameWidth * scale, frameHeight * scale)) return -1;
    if (warm && !RenderFrame()) return -1;
    const double cpuStart = ProcessSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!RenderFrame()) return -1;
    const double wall = Seconds(start);
    if (cpuSeconds) *cpuSeconds = ProcessSeconds() - cpuStart;
    return wall;
}

// Steps of the plain loop between two looks at the clock: well under a millisecond.
constexpr uint64_t plainChunkSteps = 1 << 14;
// Dependent additions of one clock probe (x 100): about 12 microseconds.
constexpr uint64_t clockProbeRounds = 500;
// Chunks between two probes: the probes take a few per cent of a worker's time, so the vector
// units stay as busy as the kernels keep them.
constexpr int32_t chunksPerProbe = 8;

// What one thread of the plain loop did in its window.
struct PlainWorker {
    double laneSteps = 0;
    double loopSeconds = 0;
    double hzSum = 0;   // of its clock probes
    int32_t probes = 0;
    bool exact = true;  // every chunk took all its steps, no lane escaped
};

// Runs the plain loop for window seconds, pinned to processor pin unless it is negative, with
// a clock probe after every chunksPerProbe chunks, so that the clock is read while the other
// threads run.
void RunPlainWorker(PlainLoopFunction loop, int32_t lanes, double window, int32_t pin, PlainWorker* worker)
{
    if (pin >= 0) PinThread(pin);
    const auto start = std::chrono::steady_clock::now();
    int32_t chunks = 0;
    while (Seconds(start) < window) {
        const auto chunk = std::chrono::steady_clock::now();
        const PlainLoopRun run = loop(plainChunkSteps, nullptr, nullptr);
        worker->loopSeconds += Seconds(chunk);
        worker->laneSteps += static_cast<double>(run.steps) * lanes;
        if (run.escaped || run.steps != plainChunkSteps) worker->exact = false;
        if (++chunks % chunksPerProbe == 0) {
            worker->hzSum += DependentAddHz(clockProbeRounds);
            ++worker->probes;
        }
    }
}

// The plain loop alone on one thread (on a processor of its own choosing), then on cores
// threads pinned to distinct processors, in one call.
struct PlainCapacity {
    double loneRate = 0;  // lane-steps/s
    double loneHz = 0;
    double allRate = 0;   // lane-steps/s of all threads together
    double allHz = 0;     // the mean of the threads' clocks
    double minRatio = 0;  // the slowest thread against the lone one
    bool exact = false;
};

double Rate(const PlainWorker& w)
{
    return w.loopSeconds > 0 ? w.laneSteps / w.loopSeconds : 0;
}

double Hz(const PlainWorker& w)
{
    return w.probes > 0 ? w.hzSum / w.probes : 0;
}

PlainCapacity MeasurePlainCapacity(PlainVector vector, int32_t cores, double window)
{
    PlainCapacity result;
    const PlainLoopFunction loop = PlainLoopFor(vector);
    const int32_t lanes = PlainLoopLanes(vector);
    if (!loop || cores < 1) return result;
    PlainWorker lone;
    std::thread alone(RunPlainWorker, loop, lanes, window, -1, &lone);
    alone.join();
    std::vector<PlainWorker> workers(static_cast<size_t>(cores));
    std::vector<std::thread> all;
    for (int32_t core = 0; core < cores; ++core) {
        all.emplace_back(RunPlainWorker, loop, lanes, window, BenchProcessor(core), &workers[core]);
    }
    for (std::thread& t : all) t.join();
    result.loneRate = Rate(lone);
    result.loneHz = Hz(lone);
    result.exact = lone.exact && result.loneRate > 0;
    double slowest = 0, hz = 0;
    for (int32_t core = 0; core < cores; ++core) {
        const double rate = Rate(workers[core]);
        result.allRate += rate;
        hz += Hz(workers[core]);
        if (core == 0 || rate < slowest) slowest = rate;
        result.exact = result.exact && workers[core].exact;
    }
    result.allHz = hz / cores;
    result.minRatio = result.loneRate > 0 ? slowest / result.loneRate : 0;
    return result;
}

double PlainCoresFigure(const PlainCapacity& c, int32_t cores)
{
    return c.loneRate > 0 && cores > 0 ? c.allRate / c.loneRate / cores : 0;
}

// Steps whose end states the benchmarks compare with the scalar model before they time the loop.
constexpr uint64_t plainCheckSteps = 5000;

// Whether the plain loop of vector can run here and matches its scalar model; skips the
// benchmark with the reason when not.
bool UsablePlainLoop(benchmark::State& state, PlainVector vector)
{
    if (!PlainLoopFor(vector)) {
        state.SkipWithError("no such vectors on this processor");
        return false;
    }
    if (!PlainLoopExact(vector, plainCheckSteps)) {
        state.SkipWithError("the plain loop does not match its scalar model");
        return false;
    }
    return true;
}

// Steps of the plain loop in a chunk of a burst: a few microseconds, about a row of a frame.
constexpr uint64_t burstChunkSteps = 1 << 11;

// chunks chunks of the plain loop done by workers fresh threads (each pinned to a processor of
// its own where pinned), each taking the next chunk from a shared count when done with its
// last, as the renderer's workers take rows; the seconds from the first start to the last
// join, or a negative figure where a lane escaped.
double PlainBurst(PlainLoopFunction loop, int64_t chunks, int32_t workers, bool pinned)
{
    std::vector<int32_t> escaped(static_cast<size_t>(workers));
    std::atomic<int64_t> next{0};
    auto share = [&](int32_t worker) {
        if (pinned) PinThread(BenchProcessor(worker));
        while (next.fetch_add(1, std::memory_order_relaxed) < chunks) {
            const PlainLoopRun run = loop(burstChunkSteps, nullptr, nullptr);
            if (run.escaped || run.steps != burstChunkSteps) escaped[worker] = 1;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> all;
    for (int32_t w = 0; w < workers; ++w) all.emplace_back(share, w);
    for (std::thread& t : all) t.join();
    const double seconds = Seconds(start);
    for (int32_t e : escaped) {
        if (e) return -1;
    }
    return seconds;
}

// Chunks of a burst in about seconds of one thread's work.
int64_t PlainBurstChunks(PlainLoopFunction loop, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 64; ++k) loop(burstChunkSteps, nullptr, nullptr);
    const double chunkSeconds = Seconds(start) / 64;
    return std::max<int64_t>(1, static_cast<int64_t>(seconds / chunkSeconds));
}

// One frame of view v at palette colours through RenderFrame with one thread and with one per
// core, alternately, and for the four vector methods the plain loop of the same vector type on
// one thread and on every core right after, so both ratios come from the same minutes.
// "x plain" is the frame's "x cores" over the plain loop's. "x burst" is the same over a burst
// of the plain loop as long as the one-thread frame, done by one fresh thread and then shared
// among one fresh unpinned thread per processor after an untimed shared one, as the renderer
// starts its workers for every frame: what the frame loses beyond what starting threads and
// waking processors for a frame of that length cost on this machine.
void BM_Threads(benchmark::State& state, int32_t method)
{
    if (!KernelForMethod(method)) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    const BenchView& v = views[state.range(0)];
    const int32_t palette = static_cast<int32_t>(state.range(1));
    const int32_t scale = static_cast<int32_t>(state.range(2));
    const int32_t plain = PlainVectorOfMethod(method);
    if (plain >= 0 && !UsablePlainLoop(state, static_cast<PlainVector>(plain))) return;
    const int32_t cores = BenchCores();
    const bool slow = method == METHOD_FPU || method == METHOD_CPP;
    double oneSeconds = 0, allSeconds = 0, allCpuSeconds = 0, plainFigure = 0, burstFigure = 0;
    for (auto _ : state) {
        const double one = TimedFrame(v, palette, method, 1, !slow, nullptr, scale);
        double cpu = 0;
        const double all = TimedFrame(v, palette, method, cores, true, &cpu, scale);
        allCpuSeconds += cpu;
        if (one < 0 || all < 0) {
            state.SkipWithError("frame could not be rendered");
            return;
        }
        oneSeconds += one;
        allSeconds += all;
        state.SetIterationTime(all);
        if (plain >= 0) {
            const PlainCapacity c = MeasurePlainCapacity(static_cast<PlainVector>(plain), cores, 0.1);
            if (!c.exact) {
                state.SkipWithError("a plain loop lane escaped");
                return;
            }
            plainFigure += PlainCoresFigure(c, cores);
            const PlainLoopFunction loop = PlainLoopFor(static_cast<PlainVector>(plain));
            const int64_t chunks = std::max<int64_t>(cores, PlainBurstChunks(loop, one));
            const double lone = PlainBurst(loop, chunks, 1, false);
            const double warm = PlainBurst(loop, chunks, cores, false);
            const double shared = PlainBurst(loop, chunks, cores, false);
            if (lone < 0 || warm < 0 || shared < 0) {
                state.SkipWithError("a plain loop lane escaped");
                return;
            }
            burstFigure += lone / shared / cores;
        }
    }
    if (allSeconds <= 0) return;
    const double iterations = IterationsIn(frameBuffer.pixels, palette, static_cast<size_t>(frameWidth) * frameHeight * scale * scale);
    const double n = static_cast<double>(state.iterations());
    const double xCores = oneSeconds / allSeconds / cores;
    state.counters["threads"] = cores;
    state.counters["iter/s"] = iterations * n / allSeconds;
    state.counters["1 thread ms"] = oneSeconds * 1000 / n;
    state.counters["speedup"] = oneSeconds / allSeconds;
    state.counters["x cores"] = xCores;
    // How much of the frame its workers were running: what the renderer leaves idle, apart
    // from how fast the machine runs each of them.
    state.counters["busy"] = allCpuSeconds / (allSeconds * cores);
    if (plain >= 0 && plainFigure > 0) {
        state.counters["plain x cores"] = plainFigure / n;
        state.counters["x plain"] = xCores / (plainFigure / n);
        state.counters["burst x cores"] = burstFigure / n;
        state.counters["x burst"] = xCores / (burstFigure / n);
    }
    state.SetLabel(std::string(v.name) + " " + std::to_string(frameWidth * scale) + "x" + std::to_string(frameHeight * scale) + " " +
                   std::to_string(palette) + " " + methodLabels[method] + WidthLabel());
}

// What the machine itself offers on every core: the plain loop of one vector type on one
// thread alone (unpinned), then on one pinned thread per processor, for a fixed time each, in
// every iteration. "lane/cycle" is the lone thread's lane-steps per cycle of the clock its
// probes measured; "all GHz" the clock the pinned threads measured while all of them ran.
void BM_Capacity(benchmark::State& state, PlainVector vector)
{
    static const char* const labels[plainVectorCount] = {"SSE float x4",  "SSE2 double x2",  "AVX float x8",
                                                         "AVX2 double x4", "AVX float x16", "AVX2 double x8"};
    if (!UsablePlainLoop(state, vector)) return;
    const int32_t cores = BenchCores();
    const double window = 0.5;
    double capacity = 0, lowest = 1e300, loneRate = 0, loneHz = 0, allHz = 0;
    for (auto _ : state) {
        const PlainCapacity c = MeasurePlainCapacity(vector, cores, window);
        if (!c.exact || c.loneHz <= 0) {
            state.SkipWithError("a plain loop lane escaped");
            return;
        }
        capacity += c.allRate / c.loneRate;
        lowest = std::min(lowest, c.minRatio);
        loneRate += c.loneRate;
        loneHz += c.loneHz;
        allHz += c.allHz;
        state.SetIterationTime(2 * window);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = cores;
    state.counters["lanes"] = PlainLoopLanes(vector);
    state.counters["capacity"] = capacity / n;
    state.counters["x cores"] = capacity / n / cores;
    state.counters["slowest x"] = lowest;
    state.counters["lone GHz"] = loneHz / n * 1e-9;
    state.counters["all GHz"] = allHz / n * 1e-9;
    state.counters["lane/cycle"] = loneRate / loneHz;
    state.SetLabel(std::string("plain ") + labels[vector]);
}

// Frame-like bursts of the plain loop (PlainBurst): a fixed amount of it, as long as a
// one-thread frame of burst milliseconds, done by one fresh thread and then shared among one
// fresh thread per processor, as the renderer starts its workers for every frame; none pinned
// (as the renderer's) or, with the second argument 1, the shared ones each to a processor of
// its own. With the third argument 0 the shared burst follows the lone one, the other
// processors idle meanwhile, as a frame after a pause; with 1 an untimed shared burst comes
// first, as Threads warms its frames. What starting threads and waking processors costs a
// frame of that length on this machine.
void BM_Bursts(benchmark::State& state, PlainVector vector)
{
    if (!UsablePlainLoop(state, vector)) return;
    const PlainLoopFunction loop = PlainLoopFor(vector);
    const int32_t cores = BenchCores();
    const int64_t chunks = std::max<int64_t>(cores, PlainBurstChunks(loop, static_cast<double>(state.range(0)) * 1e-3));
    const bool pinned = state.range(1) != 0;
    const bool warm = state.range(2) != 0;
    double oneSeconds = 0, allSeconds = 0;
    for (auto _ : state) {
        const double one = PlainBurst(loop, chunks, 1, pinned);
        double all = 0;
        for (int32_t round = warm ? 0 : 1; round < 2 && all >= 0; ++round) all = PlainBurst(loop, chunks, cores, pinned);
        if (one < 0 || all < 0) {
            state.SkipWithError("a plain loop lane escaped");
            return;
        }
        oneSeconds += one;
        allSeconds += all;
        state.SetIterationTime(all);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = cores;
    state.counters["1 thread ms"] = oneSeconds * 1000 / n;
    state.counters["all ms"] = allSeconds * 1000 / n;
    state.counters["x cores"] = oneSeconds / allSeconds / cores;
    // Beyond an even share of the lone time.
    state.counters["extra ms"] = (allSeconds - oneSeconds / cores) * 1000 / n;
}

// The kernel itself on every core, as Capacity did before it took the plain loop: every core
// renders strips of the B1 frame on its own (no renderer, nothing shared) for a fixed time,
// and the useful iterations done are summed, against one core doing the same with the others
// idle. Beside Capacity, what the kernel loses on every core that the plain loop does not.
void BM_KernelCapacity(benchmark::State& state, int32_t method)
{
    UseBenchSettings();
    const KernelFunction kernel = KernelForMethod(method);
    if (!kernel) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    const BenchView& v = views[0];
    const int32_t cores = BenchCores();
    constexpr int32_t stripRows = 20;
    constexpr int32_t strips = frameHeight / stripRows;
    const double stripSpan = (v.yMax - v.yMin) / strips;
    // The useful iterations of each strip, from a frame of the strips rendered once.
    std::vector<double> stripIterations(strips);
    {
        Buffer whole;
        for (int32_t k = 0; k < strips; ++k) {
            const double top = v.yMax - k * stripSpan;
            RunBenchBand(kernel, whole.first + static_cast<size_t>(k) * stripRows * frameWidth, frameWidth, stripRows, v.xMin, top - stripSpan,
                   v.xMax, top);
        }
        for (int32_t k = 0; k < strips; ++k) {
            double sum = 0;
            for (int32_t p = 0; p < stripRows * frameWidth; ++p) sum += CountOf(whole.first[static_cast<size_t>(k) * stripRows * frameWidth + p]);
            stripIterations[k] = sum;
        }
    }
    const double window = 0.5;
    std::vector<double> done(static_cast<size_t>(cores));
    auto render = [&](int32_t core, bool pin) {
        if (pin) PinThread(BenchProcessor(core));
        Buffer buffer;
        double iterations = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int32_t k = (core * 7) % strips; Seconds(start) < window; k = (k + 1) % strips) {
            const double top = v.yMax - k * stripSpan;
            RunBenchBand(kernel, buffer.first, frameWidth, stripRows, v.xMin, top - stripSpan, v.xMax, top);
            iterations += stripIterations[k];
        }
        done[core] = iterations / Seconds(start);
    };
    double capacity = 0;
    for (auto _ : state) {
        std::thread alone(render, 0, false);
        alone.join();
        const double lone = done[0];
        std::vector<std::thread> all;
        for (int32_t core = 0; core < cores; ++core) all.emplace_back(render, core, true);
        for (std::thread& t : all) t.join();
        double sum = 0;
        for (double rate : done) sum += rate;
        capacity += sum / lone;
        state.SetIterationTime(window);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = cores;
    state.counters["capacity"] = capacity / n;
    state.counters["x cores"] = capacity / n / cores;
    state.SetLabel(std::string("B1 ") + methodLabels[method] + WidthLabel());
}

// One thread, one kernel on one view and palette, a whole frame as one band, the cycle
// checks off (useful iterations are then the steps actually taken): useful lane-iterations
// per cycle of the clock measured by dependent additions before and after every frame, beside
// the plain loop's lane-steps per cycle of the same vector type, on the same thread.
void BM_LaneRate(benchmark::State& state, int32_t method)
{
    const BenchView& v = views[state.range(0)];
    const int32_t palette = static_cast<int32_t>(state.range(1));
    UseBenchPalette(palette);
    const KernelFunction kernel = KernelForMethod(method);
    const int32_t plain = PlainVectorOfMethod(method);
    if (!kernel || plain < 0) {
        state.SkipWithError("no vector kernel for this method on this processor");
        return;
    }
    const PlainVector vector = static_cast<PlainVector>(plain);
    if (!UsablePlainLoop(state, vector)) return;
    const PlainLoopFunction loop = PlainLoopFor(vector);
    Buffer frame;
    renderFrameSkips.cycleChecks = false;
    double kernelCycles = 0, kernelSeconds = 0, plainCycles = 0, plainLaneSteps = 0, hzSum = 0;
    double iterations = 0;
    bool exact = true;
    for (auto _ : state) {
        const double before = DependentAddHz(40 * clockProbeRounds);
        auto start = std::chrono::steady_clock::now();
        RunBenchBand(kernel, frame.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
        const double seconds = Seconds(start);
        benchmark::ClobberMemory();
        start = std::chrono::steady_clock::now();
        const PlainLoopRun run = loop(16 * plainChunkSteps, nullptr, nullptr);
        const double plainSeconds = Seconds(start);
        const double after = DependentAddHz(40 * clockProbeRounds);
        exact = exact && !run.escaped && run.steps == 16 * plainChunkSteps;
        const double hz = (before + after) / 2;
        hzSum += hz;
        kernelSeconds += seconds;
        kernelCycles += seconds * hz;
        plainCycles += plainSeconds * hz;
        plainLaneSteps += static_cast<double>(run.steps) * PlainLoopLanes(vector);
        iterations += IterationsIn(frame.first, palette);
        state.SetIterationTime(seconds);
    }
    renderFrameSkips.cycleChecks = true;
    if (!exact || kernelCycles <= 0 || plainCycles <= 0) {
        state.SkipWithError("a plain loop lane escaped or the clock could not be read");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    const double perCycle = iterations / kernelCycles;
    const double peak = plainLaneSteps / plainCycles;
    state.counters["GHz"] = hzSum / n * 1e-9;
    state.counters["ms"] = kernelSeconds * 1000 / n;
    state.counters["useful iterations"] = iterations / n;
    state.counters["lane-it/cycle"] = perCycle;
    state.counters["plain lane/cycle"] = peak;
    state.counters["x plain"] = perCycle / peak;
    // What a pixel costs beyond its steps: the frame's cycles less those its useful
    // lane-iterations take at the plain loop's rate, per pixel.
    const double pixels = static_cast<double>(frameWidth) * frameHeight;
    state.counters["cycles/pixel"] = kernelCycles / n / pixels;
    state.counters["beyond steps"] = (kernelCycles - iterations / peak) / n / pixels;
    state.SetLabel(std::string(v.name) + " " + std::to_string(palette) + " " + methodLabels[method] + WidthLabel());
}

// How busy the workers of the equal bands (one kernel call per band, as the renderer did
// before it shared rows) would be on every core: each band of the layout timed on its own.
void BM_EqualBands(benchmark::State& state, int32_t method)
{
    UseBenchSettings();
    const KernelFunction kernel = KernelForMethod(method);
    if (!kernel) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    const BenchView& v = views[0];
    const int32_t bands = BenchCores();
    const int32_t rowsPerBand = frameHeight / bands;
    const double span = ((v.yMax - v.yMin) / frameHeight) * rowsPerBand;
    Buffer buffer;
    double busy = 0, longest = 0;
    for (auto _ : state) {
        double top = v.yMax, sum = 0, most = 0;
        for (int32_t i = 0; i < bands; ++i) {
            const bool last = i == bands - 1;
            const int32_t rows = last ? frameHeight - (bands - 1) * rowsPerBand : rowsPerBand;
            const double bottom = last ? v.yMin : top - span;
            const auto start = std::chrono::steady_clock::now();
            RunBenchBand(kernel, buffer.first, frameWidth, rows, v.xMin, bottom, v.xMax, top);
            const double seconds = Seconds(start);
            sum += seconds;
            most = std::max(most, seconds);
            top = top - span;
        }
        busy += sum;
        longest += most;
        state.SetIterationTime(most);
    }
    state.counters["bands"] = bands;
    state.counters["busy %"] = 100.0 * busy / (longest * bands);
    state.counters["best speedup"] = busy / longest;
    state.SetLabel(std::string("B1 ") + methodLabels[method] + WidthLabel());
}

// The methods AVX and AVX2 at 512 bits against 256: one view and palette, a whole frame as one
// band (one thread), the cycle checks on as the program renders (or off with the third
// argument 0), the two widths timed alternately in every iteration, the first of each pair
// taking turns. Reports the wide kernel's time; "x wide" is the 256-bit time over it. Without
// the checks (the useful iterations are then the steps taken), each width's plain loop runs
// after its frame and the dependent-add clock is read around them: what a pixel costs beyond
// its steps at each width ("256 beyond", "512 beyond"), as LaneRate gives it for one width.
void BM_Widths(benchmark::State& state, int32_t method)
{
    const BenchView& v = views[state.range(0)];
    const int32_t palette = static_cast<int32_t>(state.range(1));
    const bool checks = state.range(2) != 0;
    UseBenchPalette(palette);
    const KernelProbes probes = kernelProbes;
    KernelFunction kernels[2];
    PlainLoopFunction loops[2];
    int32_t loopLanes[2];
    for (int w = 0; w < 2; ++w) {
        kernelProbes = w == 0 ? narrowProbes : defaultKernelProbes;
        kernels[w] = KernelForMethod(method);
        const PlainVector vector = static_cast<PlainVector>(PlainVectorOfMethod(method));
        loops[w] = PlainLoopExact(vector, plainCheckSteps) ? PlainLoopFor(vector) : nullptr;
        loopLanes[w] = PlainLoopLanes(vector);
    }
    kernelProbes = probes;
    if (!kernels[0] || !kernels[1] || kernels[1] == kernels[0]) {
        state.SkipWithError("no 512-bit kernel for this method on this processor");
        return;
    }
    if (!checks && (!loops[0] || !loops[1])) {
        state.SkipWithError("a plain loop does not match its scalar model");
        return;
    }
    renderFrameSkips.cycleChecks = checks;
    Buffer frames[2];
    double seconds[2] = {0, 0}, cycles[2] = {0, 0}, plainCycles[2] = {0, 0}, plainLaneSteps[2] = {0, 0};
    bool exact = true;
    int first = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int w = (first + turn) % 2;
            const double before = checks ? 0 : DependentAddHz(40 * clockProbeRounds);
            auto start = std::chrono::steady_clock::now();
            RunBenchBand(kernels[w], frames[w].first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
            const double frameSeconds = Seconds(start);
            benchmark::ClobberMemory();
            seconds[w] += frameSeconds;
            if (w == 1) state.SetIterationTime(frameSeconds);
            if (checks) continue;
            start = std::chrono::steady_clock::now();
            const PlainLoopRun run = loops[w](16 * plainChunkSteps, nullptr, nullptr);
            const double plainSeconds = Seconds(start);
            const double hz = (before + DependentAddHz(40 * clockProbeRounds)) / 2;
            exact = exact && !run.escaped && run.steps == 16 * plainChunkSteps;
            cycles[w] += frameSeconds * hz;
            plainCycles[w] += plainSeconds * hz;
            plainLaneSteps[w] += static_cast<double>(run.steps) * loopLanes[w];
        }
        first = 1 - first;
    }
    renderFrameSkips.cycleChecks = true;
    if (frames[0].words != frames[1].words) {
        state.SkipWithError("the widths gave different pixels");
        return;
    }
    if (!exact) {
        state.SkipWithError("a plain loop lane escaped");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["256 ms"] = seconds[0] * 1000 / n;
    state.counters["512 ms"] = seconds[1] * 1000 / n;
    state.counters["x wide"] = seconds[0] / seconds[1];
    if (!checks) {
        const double pixels = static_cast<double>(frameWidth) * frameHeight;
        const double iterations = IterationsIn(frames[0].first, palette);
        for (int w = 0; w < 2; ++w) {
            const double peak = plainLaneSteps[w] / plainCycles[w];
            const std::string width = w == 0 ? "256 " : "512 ";
            state.counters[width + "plain lane/cycle"] = peak;
            state.counters[width + "cycles/pixel"] = cycles[w] / n / pixels;
            state.counters[width + "beyond"] = (cycles[w] / n - iterations / peak) / pixels;
        }
    }
    state.SetLabel(std::string(v.name) + " " + std::to_string(palette) + " " + methodLabels[method] + (checks ? "" : " no checks"));
}

// One kernel on one view and palette, a whole frame as one band (one thread), timed with the
// switch off and on alternately in every iteration. Reports the time with it; "x faster" is
// without over with. Skips, saying what, when the switch changed a pixel.
void TimeSwitch(benchmark::State& state, int32_t method, const BenchView& v, bool* on, const char* changed)
{
    const int32_t palette = static_cast<int32_t>(state.range(1));
    UseBenchPalette(palette);
    const KernelFunction kernel = KernelForMethod(method);
    if (!kernel) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    Buffer plain, checked;
    double plainSeconds = 0, checkedSeconds = 0;
    for (auto _ : state) {
        *on = false;
        auto start = std::chrono::steady_clock::now();
        RunBenchBand(kernel, plain.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
        plainSeconds += Seconds(start);
        benchmark::ClobberMemory();
        *on = true;
        start = std::chrono::steady_clock::now();
        RunBenchBand(kernel, checked.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
        const double seconds = Seconds(start);
        benchmark::ClobberMemory();
        checkedSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    *on = true;
    if (plain.words != checked.words) {
        state.SkipWithError(changed);
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["without ms"] = plainSeconds * 1000 / n;
    state.counters["with ms"] = checkedSeconds * 1000 / n;
    state.counters["x faster"] = plainSeconds / checkedSeconds;
    state.SetLabel(std::string(v.name) + " " + std::to_string(palette) + " " + methodLabels[method] + WidthLabel());
}

// Exact cycle detection, without the trap disks.
void BM_Cycles(benchmark::State& state, int32_t method)
{
    renderFrameSkips.trapDisks = false;
    TimeSwitch(state, method, views[state.range(0)], &renderFrameSkips.cycleChecks, "the checks changed a pixel");
    renderFrameSkips.trapDisks = true;
}

// Trap disks, with the cycle checks on both sides; views 0-2 are T1-T3, 3 and 4 B1 and B2. "trapped" is the pixels finished in a disk per frame.
void BM_Traps(benchmark::State& state, int32_t method)
{
    const int32_t which = static_cast<int32_t>(state.range(0));
    renderFrameSkips.cycleChecks = true;
    const uint32_t before = kernelTrapsFound.load();
    TimeSwitch(state, method, which < 3 ? trapBenchViews[which] : views[which - 3], &renderFrameSkips.trapDisks,
               "the trap disks changed a pixel");
    if (state.iterations() > 0) {
        state.counters["trapped"] = static_cast<double>(kernelTrapsFound.load() - before) / static_cast<double>(state.iterations());
    }
}

// Trap regions, with the cycle checks and the disks on both sides; views as for BM_Traps.
void BM_Regions(benchmark::State& state, int32_t method)
{
    const int32_t which = static_cast<int32_t>(state.range(0));
    renderFrameSkips = KernelSkips{true, true, true};
    TimeSwitch(state, method, which < 3 ? trapBenchViews[which] : views[which - 3], &renderFrameSkips.trapRegions,
               "the trap regions changed a pixel");
}

// A view of insideBenchViews at 32768 colours with every skip on, as the program renders it,
// a whole frame as one band (one thread). "early" is the pixels finished by a repeat or in a
// trap per frame; "by 2048" the share of the frame's pixels inside the set that are finished
// so before step 2048 (the same frame with the limit 2048, which any pixel not finished early
// runs to).
void BM_Inside(benchmark::State& state, int32_t method)
{
    const SizedBenchView& sized = insideBenchViews[state.range(0)];
    const BenchView& v = sized.view;
    const KernelFunction kernel = KernelForMethod(method);
    if (!kernel) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    renderFrameSkips = KernelSkips{true, true, state.range(1) == 1};
    const size_t pixels = static_cast<size_t>(sized.width) * sized.height;
    std::vector<uint32_t> words(pixels + 4);
    uint32_t* first = words.data();
    while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
    KernelFrame frame{32768, 32768, 4, renderFrameSkips, nullptr, nullptr};
    KernelCounts counts{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        counts = kernel(KernelBand{frame, first, sized.width, sized.height, v.xMin, v.yMin, v.xMax, v.yMax});
        state.SetIterationTime(Seconds(start));
        benchmark::ClobberMemory();
    }
    size_t black = 0;
    for (size_t i = 0; i < pixels; ++i) black += first[i] == 0;
    frame.maxIterations = 2048;
    const KernelCounts early = kernel(KernelBand{frame, first, sized.width, sized.height, v.xMin, v.yMin, v.xMax, v.yMax});
    state.counters["early"] = counts.cycles + counts.traps;
    state.counters["inside"] = static_cast<double>(black);
    state.counters["by 2048"] = black ? (early.cycles + early.traps) / static_cast<double>(black) : 0;
    // The share of the points with an attracting fixed point that a trap (a disk or a region:
    // the view has no points of the period-2 disk) finishes before a step, from runs with the
    // limit at that step; over 1/2 at 400 means the cardioid's points finish at a median step
    // under 400. (Under a lower limit the kernels leave out the regions that no orbit enters
    // before it, which changes none of these shares.)
    size_t cardioid = 0;
    for (int32_t r = 0; r < sized.height; ++r) {
        for (int32_t j = 0; j < sized.width; ++j) {
            double pa = 0, pb = 0;
            const double x = v.xMin + j * ((v.xMax - v.xMin) / sized.width);
            const double y = v.yMin + r * ((v.yMax - v.yMin) / sized.height);
            cardioid += CycleCandidate(x, y, 1, &pa, &pb);
        }
    }
    state.counters["cardioid"] = static_cast<double>(cardioid);
    for (int32_t step : {400, 1024}) {
        frame.maxIterations = step;
        const KernelCounts by = kernel(KernelBand{frame, first, sized.width, sized.height, v.xMin, v.yMin, v.xMax, v.yMax});
        state.counters["trapped by " + std::to_string(step)] = cardioid ? by.traps / static_cast<double>(cardioid) : 0;
    }
    state.SetLabel(std::string(v.name) + " " + std::to_string(sized.width) + "x" + std::to_string(sized.height) + " " +
                   methodLabels[method] + WidthLabel());
}

// The benchmarks that call a band kernel themselves: DEEP's bands need the reference orbit that
// only a frame prepares, so its figures come from whole frames (deep_bench.cpp).
bool BandBenchmarked(int32_t method)
{
    return method != METHOD_DEEP;
}

void RegisterAll()
{
    for (int32_t method = 0; method < methodCount; ++method) {
        if (!BandBenchmarked(method)) continue;
        const std::string name = std::string("Inside/") + methodLabels[method];
        // The view, and the trap regions off or on.
        benchmark::RegisterBenchmark(name.c_str(), BM_Inside, method)
            ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        if (!BandBenchmarked(method)) continue;
        const std::string name = std::string("Kernel/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_Kernel, method)
            ->Arg(0)
            ->Arg(1)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        const bool slow = method == METHOD_FPU || method == METHOD_CPP;
        const std::string name = std::string("Threads/") + methodLabels[method];
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), BM_Threads, method);
        // The bench frame, and the larger frames the program is also judged by: B1 at
        // 1600 x 1200, B2 at 3200 x 2400.
        if (slow) {
            b->Args({0, 4096, 1});
        } else {
            b->ArgsProduct({{0, 1}, {4096, 32768}, {1}});
            b->Args({0, 4096, 2})->Args({0, 32768, 2})->Args({1, 4096, 4})->Args({1, 32768, 4});
        }
        b->Iterations(slow ? 1 : 4)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    for (int32_t vector = 0; vector < plainVectorCount; ++vector) {
        static const char* const names[plainVectorCount] = {"Capacity/SSE", "Capacity/SSE2", "Capacity/AVX",
                                                            "Capacity/AVX2", "Capacity/AVX512", "Capacity/AVX2x512"};
        benchmark::RegisterBenchmark(names[vector], BM_Capacity, static_cast<PlainVector>(vector))
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t vector = 0; vector < plainVectorCount; ++vector) {
        static const char* const names[plainVectorCount] = {"Bursts/SSE", "Bursts/SSE2", "Bursts/AVX",
                                                            "Bursts/AVX2", "Bursts/AVX512", "Bursts/AVX2x512"};
        benchmark::RegisterBenchmark(names[vector], BM_Bursts, static_cast<PlainVector>(vector))
            ->ArgsProduct({{2, 10, 50}, {0, 1}, {0, 1}})
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        if (!BandBenchmarked(method)) continue;
        const std::string name = std::string("KernelCapacity/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_KernelCapacity, method)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        if (PlainVectorOfMethod(method) < 0) continue;
        const std::string name = std::string("LaneRate/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_LaneRate, method)
            ->Args({1, 4096})
            ->Args({0, 4096})
            ->Args({0, 64})
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        if (!BandBenchmarked(method)) continue;
        const std::string name = std::string("Cycles/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_Cycles, method)
            ->ArgsProduct({{0, 1}, {4096, 32768}})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method : {METHOD_FPU, METHOD_CPP, METHOD_SSE2, METHOD_AVX2}) {
        const std::string name = std::string("Traps/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_Traps, method)
            ->ArgsProduct({{0, 1, 2, 3, 4}, {4096, 32768}})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method : {METHOD_CPP, METHOD_SSE2, METHOD_AVX2}) {
        const std::string name = std::string("Regions/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_Regions, method)
            ->ArgsProduct({{0, 1, 2, 3, 4}, {4096, 32768}})
            ->Iterations(8)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method : {METHOD_AVX, METHOD_AVX2}) {
        const std::string name = std::string("Widths/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_Widths, method)
            ->ArgsProduct({{0, 1}, {4096, 32768}, {1}})
            ->Args({0, 4096, 0})
            ->Args({1, 4096, 0})
            ->Args({0, 64, 0})
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        if (!BandBenchmarked(method)) continue;
        const std::string name = std::string("EqualBands/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_EqualBands, method)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Our own argument, taken out before the library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--kernel_width=256") {
            narrowRun = true;
        } else if (std::string(argv[i]) == "--kernel_width=512") {
            narrowRun = false;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    if (narrowRun) kernelProbes = narrowProbes;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
    return 0;
}
