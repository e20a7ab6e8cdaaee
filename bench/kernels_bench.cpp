#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Kernel speed against a naive loop, frame speed on every core against one thread, and what
// the machine offers on every core at all. Each ratio is taken from frames timed alternately
// in the same iteration, so both sides see the same machine; run with
// --benchmark_repetitions and read the medians.

#include "bench/bench_cores.h"
#include "bench/bench_views.h"

namespace {

constexpr int32_t frameWidth = benchFrameWidth;
constexpr int32_t frameHeight = benchFrameHeight;
constexpr int32_t colors = 4096;
const BenchView* const views = benchViews;
const char* const* const methodLabels = benchMethodLabels;

void UseBenchSettings()
{
    renderSettings.colorCount = colors;
    renderSettings.maxIterations = colors;
    renderSettings.bailout = 4;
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

// The count a 4096-colour pixel stands for; black is a point that ran the whole limit.
uint32_t CountOf(uint32_t pixel)
{
    const uint32_t m = 15;
    const uint32_t count = ((pixel >> 4) & m) | (((pixel >> 12) & m) << 4) | (((pixel >> 20) & m) << 8);
    return count == 0 ? static_cast<uint32_t>(colors) : count;
}

// The useful iterations of a frame: the sum of its pixels' counts.
double IterationsIn(const uint32_t* pixels)
{
    double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(frameWidth) * frameHeight; ++i) sum += CountOf(pixels[i]);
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
    kernelCycleChecks = false;
    Buffer naive, frame;
    kernel(frame.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
    const double iterations = IterationsIn(frame.first);
    double naiveIterations = 0, naiveSeconds = 0, kernelSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        naiveIterations = NaiveFrame(v, colors, naive.first);
        naiveSeconds += Seconds(start);
        benchmark::DoNotOptimize(naive.first);
        start = std::chrono::steady_clock::now();
        kernel(frame.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
        const double seconds = Seconds(start);
        benchmark::ClobberMemory();
        kernelSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    kernelCycleChecks = true;
    const double n = static_cast<double>(state.iterations());
    const double rate = iterations * n / kernelSeconds;
    const double naiveRate = naiveIterations * n / naiveSeconds;
    state.counters["iter/s"] = rate;
    state.counters["naive iter/s"] = naiveRate;
    state.counters["x naive"] = rate / naiveRate;
    state.SetLabel(std::string(v.name) + " " + methodLabels[method]);
}

// Times one RenderFrame after an untimed one (which allocates the band buffers) unless the
// method is slow enough for the allocation not to matter; negative when it failed.
// cpuSeconds, when given, receives the processor time all threads of the process spent on the
// timed frame.
double TimedFrame(int32_t method, int32_t threads, bool warm, double* cpuSeconds = nullptr)
{
    if (!UseBenchFrame(views[0], colors, threads, method)) return -1;
    if (warm && !RenderFrame()) return -1;
    const double cpuStart = ProcessSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!RenderFrame()) return -1;
    const double wall = Seconds(start);
    if (cpuSeconds) *cpuSeconds = ProcessSeconds() - cpuStart;
    return wall;
}

// B1 through RenderFrame with one thread and with one per core, alternately.
void BM_Threads(benchmark::State& state, int32_t method)
{
    if (!KernelForMethod(method)) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    const int32_t cores = BenchCores();
    const bool slow = method == METHOD_FPU || method == METHOD_CPP;
    double oneSeconds = 0, allSeconds = 0, allCpuSeconds = 0;
    for (auto _ : state) {
        const double one = TimedFrame(method, 1, !slow);
        double cpu = 0;
        const double all = TimedFrame(method, cores, true, &cpu);
        allCpuSeconds += cpu;
        if (one < 0 || all < 0) {
            state.SkipWithError("frame could not be rendered");
            break;
        }
        oneSeconds += one;
        allSeconds += all;
        state.SetIterationTime(all);
    }
    if (allSeconds <= 0) return;
    const double iterations = IterationsIn(frameBuffer.pixels);
    const double n = static_cast<double>(state.iterations());
    state.counters["threads"] = cores;
    state.counters["iter/s"] = iterations * n / allSeconds;
    state.counters["1 thread ms"] = oneSeconds * 1000 / n;
    state.counters["speedup"] = oneSeconds / allSeconds;
    state.counters["x cores"] = oneSeconds / allSeconds / cores;
    // How much of the frame its workers were running: what the renderer leaves idle, apart
    // from how fast the machine runs each of them.
    state.counters["busy"] = allCpuSeconds / (allSeconds * cores);
    state.SetLabel(std::string("B1 ") + methodLabels[method]);
}

// What the machine itself offers on every core: for a fixed time every core renders strips of
// the B1 frame on its own (no renderer, nothing shared) and the useful iterations done are
// summed, against one core doing the same with the others idle. No sharing of one frame
// among threads can beat this ratio.
void BM_Capacity(benchmark::State& state, int32_t method)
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
            kernel(whole.first + static_cast<size_t>(k) * stripRows * frameWidth, frameWidth, stripRows, v.xMin, top - stripSpan,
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
    auto render = [&](int32_t core) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(BenchProcessor(core), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        Buffer buffer;
        double iterations = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int32_t k = (core * 7) % strips; Seconds(start) < window; k = (k + 1) % strips) {
            const double top = v.yMax - k * stripSpan;
            kernel(buffer.first, frameWidth, stripRows, v.xMin, top - stripSpan, v.xMax, top);
            iterations += stripIterations[k];
        }
        done[core] = iterations / Seconds(start);
    };
    double capacity = 0;
    for (auto _ : state) {
        std::thread alone(render, 0);
        alone.join();
        const double lone = done[0];
        std::vector<std::thread> all;
        for (int32_t core = 0; core < cores; ++core) all.emplace_back(render, core);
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
    state.SetLabel(std::string("B1 ") + methodLabels[method]);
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
            kernel(buffer.first, frameWidth, rows, v.xMin, bottom, v.xMax, top);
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
    state.SetLabel(std::string("B1 ") + methodLabels[method]);
}

// Exact cycle detection: one kernel on one view and palette, a whole frame as one band (one
// thread), timed without the checks and with them alternately in every iteration. Reports the
// time with them; "x faster" is without over with.
void BM_Cycles(benchmark::State& state, int32_t method)
{
    const BenchView& v = views[state.range(0)];
    const int32_t palette = static_cast<int32_t>(state.range(1));
    renderSettings.colorCount = palette;
    renderSettings.maxIterations = palette;
    renderSettings.bailout = 4;
    const KernelFunction kernel = KernelForMethod(method);
    if (!kernel) {
        state.SkipWithError("no kernel for this method on this processor");
        return;
    }
    Buffer plain, checked;
    double plainSeconds = 0, checkedSeconds = 0;
    for (auto _ : state) {
        kernelCycleChecks = false;
        auto start = std::chrono::steady_clock::now();
        kernel(plain.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
        plainSeconds += Seconds(start);
        benchmark::ClobberMemory();
        kernelCycleChecks = true;
        start = std::chrono::steady_clock::now();
        kernel(checked.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
        const double seconds = Seconds(start);
        benchmark::ClobberMemory();
        checkedSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    kernelCycleChecks = true;
    if (plain.words != checked.words) {
        state.SkipWithError("the checks changed a pixel");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["without ms"] = plainSeconds * 1000 / n;
    state.counters["with ms"] = checkedSeconds * 1000 / n;
    state.counters["x faster"] = plainSeconds / checkedSeconds;
    state.SetLabel(std::string(v.name) + " " + std::to_string(palette) + " " + methodLabels[method]);
}

void RegisterAll()
{
    for (int32_t method = 0; method < methodCount; ++method) {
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
        benchmark::RegisterBenchmark(name.c_str(), BM_Threads, method)
            ->Iterations(slow ? 1 : 4)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        const std::string name = std::string("Capacity/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_Capacity, method)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        const std::string name = std::string("Cycles/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_Cycles, method)
            ->ArgsProduct({{0, 1}, {4096, 32768}})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t method = 0; method < methodCount; ++method) {
        const std::string name = std::string("EqualBands/") + methodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_EqualBands, method)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
    return 0;
}
