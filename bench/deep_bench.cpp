#include "explore/explore.h"
#include "render/deep.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/bench_cores.h"
#include "bench/bench_views.h"

// The deep method's costs: B2 against AVX2 at the same width and thread count (whichever width
// the run's probes give both), the reference orbit's share of a frame at 1e-100, and how deep
// an automatic zoom of 300 small frames gets from the start view.

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// B2 at 800 x 600 and 4096 colours under AVX2 and under DEEP alternately, on one thread or on
// every core, with AVX2's exact skips on (as the program renders) or off (the steps alone; DEEP
// has none); the reported time is DEEP's.
void BM_DeepAgainstAvx2(benchmark::State& state)
{
    const int32_t threads = state.range(0) == 0 ? 1 : BenchCores();
    const BenchView& v = benchViews[1];
    if (!KernelForMethod(METHOD_AVX2) || !UseBenchFrame(v, 4096, threads, METHOD_AVX2)) {
        state.SkipWithError("no AVX2 kernel or frame");
        return;
    }
    renderFrameSkips.cycleChecks = state.range(1) != 0;
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        for (const int32_t method : {METHOD_AVX2, METHOD_DEEP}) {
            renderSettings.method = method;
            renderSettings.anchor = DeepPoint{};
            renderSettings.view = ViewRect{v.xMin, v.xMax, v.yMin, v.yMax};
            SettleAnchor(&renderSettings);
            const auto start = std::chrono::steady_clock::now();
            if (!RenderFrame()) {
                state.SkipWithError("the frame failed");
                return;
            }
            const double s = SecondsSince(start);
            seconds[method == METHOD_DEEP] += s;
            if (method == METHOD_DEEP) state.SetIterationTime(s);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["AVX2 ms"] = seconds[0] * 1000 / n;
    state.counters["DEEP ms"] = seconds[1] * 1000 / n;
    state.counters["x AVX2"] = seconds[1] / seconds[0];
    state.SetLabel(std::to_string(threads) + " threads" + (renderFrameSkips.cycleChecks ? "" : ", AVX2 without skips"));
    renderFrameSkips.cycleChecks = true;
    renderSettings.anchor = DeepPoint{};
}

// An 800 x 600 DEEP frame 1e-100 wide beside the point x = 0, y = -1 at 4096 colours on every
// core, and its reference orbit alone (the frame includes it).
void BM_DeepReferenceShare(benchmark::State& state)
{
    if (!UseBenchFrame(benchViews[0], 4096, BenchCores(), METHOD_DEEP)) {
        state.SkipWithError("no frame");
        return;
    }
    const std::u16string x = u"0." + std::u16string(100, u'0') + u"271828182845904523536028747135266249775724709369995";
    const std::u16string y = u"-1." + std::u16string(100, u'0') + u"314159265358979323846264338327950288419716939937510";
    DeepPoint anchor{};
    ParseDeepDecimal(x.c_str(), &anchor.x);
    ParseDeepDecimal(y.c_str(), &anchor.y);
    double frameSeconds = 0, orbitSeconds = 0;
    DeepReference alone{nullptr, nullptr, 0, 0, 0, nullptr};
    for (auto _ : state) {
        renderSettings.anchor = anchor;
        renderSettings.view = ViewRect{-0.5e-100, 0.5e-100, -0.375e-100, 0.375e-100};
        SettleAnchor(&renderSettings);
        auto start = std::chrono::steady_clock::now();
        if (!RenderFrame()) {
            state.SkipWithError("the frame failed");
            return;
        }
        const double s = SecondsSince(start);
        frameSeconds += s;
        state.SetIterationTime(s);
        start = std::chrono::steady_clock::now();
        ComputeDeepReference(&alone, renderSettings.anchor, renderSettings.maxIterations, renderSettings.bailout,
                             1e-100 / benchFrameWidth, nullptr);
        orbitSeconds += SecondsSince(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame ms"] = frameSeconds * 1000 / n;
    state.counters["orbit ms"] = orbitSeconds * 1000 / n;
    state.counters["orbit share %"] = 100 * orbitSeconds / frameSeconds;
    state.counters["orbit steps"] = alone.length;
    state.counters["orbit bits"] = alone.bits;
    FreeDeepReference(&alone);
    renderSettings.anchor = DeepPoint{};
}

// An automatic zoom of 300 frames of 64 x 48 at 32768 colours with DEEP from the window's start
// view, as the explorer runs it (its page and images go to a temporary folder): the narrowest
// width it reached.
void BM_DeepAutoZoom(benchmark::State& state)
{
    if (!UseBenchFrame(benchViews[0], 32768, BenchCores(), METHOD_DEEP, 64, 48)) {
        state.SkipWithError("no frame");
        return;
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "mandelbrot-deep-bench";
    double narrowest = 0, seconds = 0;
    int32_t frames = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        renderSettings.anchor = DeepPoint{};
        renderSettings.view = WindowStartView();
        renderSettings.autoZoomSteps = 300;
        SettleAnchor(&renderSettings);
        narrowest = renderSettings.view.xMax - renderSettings.view.xMin;
        // Every frame's width, read where the run leaves its view after each one.
        struct Watch {
            double* narrowest;
        } watch{&narrowest};
        ExploreHost host{};
        host.context = &watch;
        host.Render = [](void* context) {
            const double width = renderSettings.view.xMax - renderSettings.view.xMin;
            double* least = static_cast<Watch*>(context)->narrowest;
            if (width < *least) *least = width;
            return RenderFrame();
        };
        const auto start = std::chrono::steady_clock::now();
        const ExploreResult result = RunExplorationLoop(host, ExploreRunOptions{nullptr, folder.u16string()});
        const double s = SecondsSince(start);
        seconds += s;
        state.SetIterationTime(s);
        frames = result.framesProcessed;
    }
    std::filesystem::remove_all(folder);
    state.counters["frames"] = frames;
    state.counters["narrowest width"] = narrowest;
    state.counters["log10 width"] = std::log10(narrowest);
    state.counters["s"] = seconds / static_cast<double>(state.iterations());
    renderSettings.anchor = DeepPoint{};
}

void RegisterDeepBenchmarks()
{
    benchmark::RegisterBenchmark("Deep/B2AgainstAvx2", BM_DeepAgainstAvx2)
        ->ArgsProduct({{0, 1}, {1, 0}})
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Deep/ReferenceShare1e-100", BM_DeepReferenceShare)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Deep/AutoZoom300", BM_DeepAutoZoom)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

const int registered = (RegisterDeepBenchmarks(), 0);

}  // namespace
