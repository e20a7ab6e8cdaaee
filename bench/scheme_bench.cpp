/*
 * Registers three groups of Google Benchmark cases from a static initialiser and reports their
 * times by hand through SetIterationTime. Each case prepares the global renderSettings and
 * frameBuffer through UseBenchFrame, times its work with a steady clock, and on its way out after
 * the loop releases the frame and the worker buffers. Because that state is shared, two cases must
 * not run at the same time, and a case that changes the colour scheme puts the standard one back
 * after its loop.
 */
#include "export/png.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/palette.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_views.h"

// What a colour scheme costs a frame, and what a PNG file costs: B1 at 800 x 600, one thread.

namespace {

// Takes its argument by value, so the sort leaves the caller's samples in their order. An even
// count averages the middle pair: {4, 1, 3, 2} gives 2.5, {3, 1, 2} gives 2. The list must not be
// empty, as n / 2 - 1 would wrap.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds of one RenderFrame under whatever renderSettings holds at the call; -1 stands for a
// failed render.
double FrameMs()
{
    const auto start = std::chrono::steady_clock::now();
    if (!RenderFrame()) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The same frame in the standard packing and in the scheme, alternately, medians of the
// repetitions; the kernels store the scheme's colour where they would pack.
void BM_SchemeFrame(benchmark::State& state, int32_t method)
{
    const int32_t colors = static_cast<int32_t>(state.range(0));
    const int32_t scheme = static_cast<int32_t>(state.range(1));
    // Registration does not ask whether the processor has a method's kernel, so a method without
    // one ends here as a skipped case.
    if (!KernelForMethod(method) || !UseBenchFrame(benchViews[0], colors, 1, method)) {
        state.SkipWithError("no kernel or frame");
        return;
    }
    std::vector<double> standard, schemed;
    for (auto _ : state) {
        renderSettings.colorScheme = SCHEME_STANDARD;
        // The time of the first frame after each switch of scheme is dropped; the second then runs
        // with caches and branch predictors already used to that scheme.
        FrameMs();
        standard.push_back(FrameMs());
        renderSettings.colorScheme = scheme;
        FrameMs();
        const double ms = FrameMs();
        schemed.push_back(ms);
        // SetIterationTime takes seconds. Only the scheme's frame counts as the iteration's time;
        // the standard frame appears in the counters alone.
        state.SetIterationTime(ms / 1000);
    }
    renderSettings.colorScheme = SCHEME_STANDARD;
    const double a = Median(standard), b = Median(schemed);
    state.counters["standard ms"] = a;
    state.counters["scheme ms"] = b;
    // Relative to the standard frame: 20 ms against 21 ms gives 5.
    state.counters["extra %"] = 100.0 * (b - a) / a;
    state.SetLabel(std::string("B1 ") + std::to_string(colors) + " " + benchMethodLabels[method] + " " +
                   colorSchemeKeys[scheme]);
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
}

// The explorer's way: a frame in the standard packing recoloured afterwards.
void BM_RecolorFrame(benchmark::State& state)
{
    const int32_t colors = static_cast<int32_t>(state.range(0));
    if (!UseBenchFrame(benchViews[0], colors, 1, METHOD_SSE2) || !RenderFrame()) {
        state.SkipWithError("no frame");
        return;
    }
    // Recolouring works in place, so an untouched copy is kept and put back before each
    // repetition, ahead of the clock's start.
    const std::vector<uint32_t> standard(frameBuffer.pixels, frameBuffer.pixels + benchFrameWidth * benchFrameHeight);
    for (auto _ : state) {
        std::copy(standard.begin(), standard.end(), frameBuffer.pixels);
        const auto start = std::chrono::steady_clock::now();
        RecolorStandardPixels(frameBuffer.pixels, standard.size(), SCHEME_GOLD, colors);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
}

// A PNG of B1: the encoding alone, and the whole save through the atomic file layer.
void BM_Png(benchmark::State& state)
{
    const int32_t colors = static_cast<int32_t>(state.range(0));
    const int32_t scheme = static_cast<int32_t>(state.range(1));
    const bool save = state.range(2) != 0;
    if (!UseBenchFrame(benchViews[0], colors, 1, METHOD_SSE2)) {
        state.SkipWithError("no frame");
        return;
    }
    // Set before the render, so that the encoder sees the scheme's own colours; how well a PNG
    // compresses depends on them.
    renderSettings.colorScheme = scheme;
    if (!RenderFrame()) {
        state.SkipWithError("no frame");
        return;
    }
    std::vector<uint8_t> bytes;
    const char16_t* path = u"/tmp/mandelbrot-bench.png";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = save ? SavePng(path, frameBuffer).kind == FILE_OK
                             : EncodePng(frameBuffer.pixels, benchFrameWidth, benchFrameHeight, &bytes);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("PNG failed");
            break;
        }
    }
    // SavePng does not fill this vector, so the size is reported for the encoding cases only.
    if (!save) state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetLabel(std::string("B1 ") + std::to_string(colors) + " " + colorSchemeKeys[scheme] + (save ? " saved" : " encoded"));
    std::remove("/tmp/mandelbrot-bench.png");
    renderSettings.colorScheme = SCHEME_STANDARD;
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
}

// The order of the lists in ArgsProduct is the order of state.range: colours, scheme, then save or
// encode for Png. That makes 2 x 2 x 2 = 8 Png cases. With 31 iterations the median of a
// SchemeFrame case is a real sample, the 16th of the sorted ones. UseManualTime is what makes the
// library use the times handed to SetIterationTime.
void RegisterSchemeBenchmarks()
{
    for (int32_t method : {METHOD_SSE, METHOD_SSE2, METHOD_AVX, METHOD_AVX2}) {
        const std::string name = std::string("SchemeFrame/") + benchMethodLabels[method];
        benchmark::RegisterBenchmark(name.c_str(), BM_SchemeFrame, method)
            ->ArgsProduct({{64, 4096, 32768}, {SCHEME_GOLD}})
            ->Iterations(31)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("RecolorFrame", BM_RecolorFrame)->Arg(64)->Arg(32768)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Png", BM_Png)
        ->ArgsProduct({{64, 32768}, {SCHEME_STANDARD, SCHEME_GOLD}, {0, 1}})
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// The comma expression runs the registration during static initialisation, before main can start
// the benchmarks; the value 0 itself is of no use.
const int registered = (RegisterSchemeBenchmarks(), 0);

}  // namespace
