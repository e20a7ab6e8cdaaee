#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int32_t frameWidth = 800;
constexpr int32_t frameHeight = 600;
constexpr int32_t colors = 4096;

struct BenchView {
    const char* name;
    double xMin, xMax, yMin, yMax;
};

// B1: the whole set. B2: a 0.003 x 0.00225 window on the spiral at (0.743643887037151, 0.131825904205330).
const BenchView views[] = {
    {"B1", -1.0, 2.0, -1.5, 1.5},
    {"B2", 0.743643887037151 - 0.0015, 0.743643887037151 + 0.0015, 0.131825904205330 - 0.001125,
     0.131825904205330 + 0.001125},
};

void UseBenchSettings()
{
    renderSettings.colorCount = colors;
    renderSettings.maxIterations = colors;
    renderSettings.bailout = 4;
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

uint32_t CountOf(uint32_t pixel)
{
    const uint32_t m = 15;
    const uint32_t count = ((pixel >> 4) & m) | (((pixel >> 12) & m) << 4) | (((pixel >> 20) & m) << 8);
    return count == 0 ? static_cast<uint32_t>(colors) : count;
}

// The iterations a kernel's own counts stand for over a whole frame of the view.
double IterationsOf(KernelFunction kernel, const BenchView& v)
{
    Buffer buffer;
    kernel(buffer.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
    double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(frameWidth) * frameHeight; ++i) sum += CountOf(buffer.first[i]);
    return sum;
}

// The yardstick: one pixel at a time, coordinates from the pixel index, nothing clever.
double NaiveFrame(const BenchView& v, uint32_t* counts)
{
    const double dx = (v.xMax - v.xMin) / frameWidth;
    const double dy = (v.yMax - v.yMin) / frameHeight;
    double sum = 0;
    for (int32_t r = 0; r < frameHeight; ++r) {
        for (int32_t j = 0; j < frameWidth; ++j) {
            const double x = v.xMin + j * dx;
            const double y = v.yMax - r * dy;
            double a = 0, b = 0;
            int32_t n = 0;
            while (n < colors && a * a + b * b < 4.0) {
                const double t = a * a - b * b - x;
                b = 2 * a * b - y;
                a = t;
                ++n;
            }
            counts[r * frameWidth + j] = static_cast<uint32_t>(n);
            sum += n;
        }
    }
    return sum;
}

// Iterations per second of the naive loop on a view, timed once per run (best of three).
double NaiveRate(int view)
{
    static double rates[2] = {0, 0};
    if (rates[view] == 0) {
        Buffer buffer;
        double best = 1e300;
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const auto start = std::chrono::steady_clock::now();
            sum = NaiveFrame(views[view], buffer.first);
            benchmark::DoNotOptimize(buffer.first);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best = std::min(best, seconds);
        }
        rates[view] = sum / best;
    }
    return rates[view];
}

// iterations: what one run of the loop computes; seconds: wall time of all runs.
void ReportRates(benchmark::State& state, double iterations, double seconds, int view)
{
    state.counters["iter/s"] = benchmark::Counter(iterations, benchmark::Counter::kIsIterationInvariantRate);
    const double rate = seconds > 0 ? iterations * static_cast<double>(state.iterations()) / seconds : 0;
    state.counters["x naive"] = rate / NaiveRate(view);
    state.SetLabel(views[view].name);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Naive(benchmark::State& state)
{
    const int view = static_cast<int>(state.range(0));
    Buffer buffer;
    double iterations = 0;
    NaiveRate(view);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        iterations = NaiveFrame(views[view], buffer.first);
        benchmark::ClobberMemory();
    }
    ReportRates(state, iterations, SecondsSince(start), view);
}

void BM_Kernel(benchmark::State& state, KernelFunction kernel)
{
    UseBenchSettings();
    const int view = static_cast<int>(state.range(0));
    const BenchView& v = views[view];
    const double iterations = IterationsOf(kernel, v);
    NaiveRate(view);  // measured before the clock starts
    Buffer buffer;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kernel(buffer.first, frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
        benchmark::ClobberMemory();
    }
    ReportRates(state, iterations, SecondsSince(start), view);
}

void BM_RenderFrame(benchmark::State& state)
{
    const int32_t method = static_cast<int32_t>(state.range(0));
    const int32_t threads = static_cast<int32_t>(state.range(1));
    UseBenchSettings();
    const BenchView& v = views[0];
    renderSettings.view = ViewRect{v.xMin, v.xMax, v.yMin, v.yMax};
    renderSettings.imageWidth = frameWidth;
    renderSettings.imageHeight = frameHeight;
    renderSettings.threadCount = threads;
    renderSettings.method = method;
    FreeWorkerBuffers(maxWorkers);
    renderSettings.workerBuffersStale = true;
    if (!CreateFrameBuffer(&frameBuffer, frameWidth, frameHeight) || !RenderFrame()) {
        state.SkipWithError("frame could not be rendered");
        DestroyFrameBuffer(&frameBuffer);
        return;
    }
    const double iterations = IterationsOf(KernelForMethod(method), v);
    NaiveRate(0);  // measured before the clock starts
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!RenderFrame()) {
            state.SkipWithError("frame could not be rendered");
            break;
        }
    }
    ReportRates(state, iterations, SecondsSince(start), 0);
    state.counters["threads"] = threads;
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
}

int Cores()
{
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::min<unsigned>(std::max<unsigned>(n, 1), maxThreadCount));
}

void RegisterAll()
{
    benchmark::RegisterBenchmark("Naive", BM_Naive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    const struct { const char* name; KernelFunction kernel; } kernels[] = {
        {"IterateFpu", IterateFpu}, {"IterateSse", IterateSse}, {"IterateCpp", IterateCpp}, {"IterateSse2", IterateSse2}};
    for (const auto& k : kernels) {
        benchmark::RegisterBenchmark(k.name, BM_Kernel, k.kernel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    }
    for (int32_t method : {METHOD_FPU, METHOD_SSE, METHOD_CPP, METHOD_SSE2}) {
        auto* b = benchmark::RegisterBenchmark("RenderFrame", BM_RenderFrame);
        b->Args({method, 1});
        if (Cores() > 1) b->Args({method, Cores()});
        b->ArgNames({"method", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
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
    return 0;
}
