#include "explore/census.h"
#include "explore/explore_node.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

// The census of one explorer frame (the whole frame, then its 16 cells) on 800 x 600 frames
// at 32768 colours, beside the time the same frame takes to render.

#include "bench/bench_cores.h"
#include "bench/bench_views.h"

namespace {

constexpr int32_t censusWidth = benchFrameWidth;
constexpr int32_t censusHeight = benchFrameHeight;
constexpr int32_t censusColors = 32768;

const BenchView* const censusViews = benchViews;

// Renders the view into frameBuffer with RenderFrame and returns the best of three render
// times in milliseconds, or a negative value when the frame could not be rendered.
double RenderCensusFrame(const BenchView& v, int32_t threads)
{
    if (!UseBenchFrame(v, censusColors, threads, METHOD_SSE2)) return -1;
    double best = 1e300;
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        if (!RenderFrame()) return -1;
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void ReportCensus(benchmark::State& state, const ExploreNode& node, double censusMs)
{
    uint32_t richest = 0;
    for (uint32_t c : node.cellCounts.counts) richest = std::max(richest, c);
    state.counters["colours"] = node.totalColors;
    state.counters["best cell"] = richest;
    state.counters["census ms"] = censusMs;
}

// CensusNode over a rendered frame; the render time is taken in the same run, with one
// thread and with one per core.
void BM_CensusNode(benchmark::State& state)
{
    const BenchView& v = censusViews[state.range(0)];
    const double renderOneMs = RenderCensusFrame(v, 1);
    const double renderAllMs = RenderCensusFrame(v, BenchCores());
    if (renderOneMs < 0 || renderAllMs < 0) {
        state.SkipWithError("frame could not be rendered");
        DestroyFrameBuffer(&frameBuffer);
        FreeWorkerBuffers(maxWorkers);
        return;
    }
    ExploreNode node{};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CensusNode(&node);
        benchmark::DoNotOptimize(node);
    }
    const double censusMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    ReportCensus(state, node, censusMs);
    state.counters["render 1t ms"] = renderOneMs;
    state.counters["render Nt ms"] = renderAllMs;
    state.counters["threads"] = BenchCores();
    state.counters["% of 1t"] = 100.0 * censusMs / renderOneMs;
    state.counters["% of Nt"] = 100.0 * censusMs / renderAllMs;
    state.SetLabel(v.name);
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
}

// The hardest frame for a hash table: 32767 distinct words (one short of the cap, so nothing
// stops early) scattered at random, with no runs of equal neighbours.
void BM_CensusScattered(benchmark::State& state)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(censusWidth) * censusHeight);
    std::mt19937 random(7);
    std::vector<uint32_t> values(distinctColorCap - 1);
    for (uint32_t& value : values) value = random();
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = values[i < values.size() ? i : random() % values.size()];
    std::shuffle(pixels.begin(), pixels.end(), random);
    ExploreNode node{};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CensusFrame(&node, pixels.data(), censusWidth, censusHeight);
        benchmark::DoNotOptimize(node);
    }
    const double censusMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    ReportCensus(state, node, censusMs);
}

BENCHMARK(BM_CensusNode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CensusScattered)->Unit(benchmark::kMillisecond);

}  // namespace
