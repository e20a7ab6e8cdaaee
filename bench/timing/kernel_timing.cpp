// Kernel timings without Google Benchmark, for builds it does not exist for (the Windows
// builds, run under Wine): the B1 and B2 frames of the benchmarks, each kernel timed
// alternately with the naive loop, then without and with the exact cycle checks at 4096 and
// 32768 colours, then the double kernels without and with the trap disks (the checks on), on
// T1-T3, B1 and B2, then AVX and AVX2 at 512 bits against 256, medians of the repetitions.
// Built and run by bench/wine-timing.sh.
#include "render/kernels.h"
#include "render/render_settings.h"
#include "render/trap_disks.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "bench/bench_views.h"

namespace {

constexpr int32_t frameWidth = benchFrameWidth;
constexpr int32_t frameHeight = benchFrameHeight;
constexpr int32_t colors = 4096;
const BenchView* const views = benchViews;
const char* const* const methodLabels = benchMethodLabels;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint32_t CountOf(uint32_t pixel)
{
    const uint32_t m = 15;
    const uint32_t count = ((pixel >> 4) & m) | (((pixel >> 12) & m) << 4) | (((pixel >> 20) & m) << 8);
    return count == 0 ? static_cast<uint32_t>(colors) : count;
}


double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool NoWideLanes() { return false; }

}  // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    renderSettings.colorCount = colors;
    renderSettings.maxIterations = colors;
    renderSettings.bailout = 4;
    std::vector<uint32_t> naive(static_cast<size_t>(frameWidth) * frameHeight);
    std::vector<uint32_t> frame(static_cast<size_t>(frameWidth) * frameHeight);
    std::printf("%d-bit build, %d repetitions, medians\n", static_cast<int>(sizeof(void*) * 8), repetitions);
    std::printf("%-5s %-5s %10s %12s %9s\n", "view", "kernel", "ms", "iter/s", "x naive");
    // The speed of the steps themselves: without the cycle checks, which skip steps.
    renderFrameSkips.cycleChecks = false;
    for (const BenchView& v : benchViews) {
        for (int32_t method = 0; method < methodCount; ++method) {
            const KernelFunction kernel = KernelForMethod(method);
            if (!kernel) {
                std::printf("%-5s %-5s %10s\n", v.name, methodLabels[method], "-");
                continue;
            }
            RunBenchBand(kernel, frame.data(), frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
            double iterations = 0;
            for (uint32_t pixel : frame) iterations += CountOf(pixel);
            double naiveIterations = 0;
            std::vector<double> kernelSeconds, naiveSeconds;
            for (int k = 0; k < repetitions; ++k) {
                auto start = std::chrono::steady_clock::now();
                naiveIterations = NaiveFrame(v, colors, naive.data());
                naiveSeconds.push_back(Seconds(start));
                start = std::chrono::steady_clock::now();
                RunBenchBand(kernel, frame.data(), frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
                kernelSeconds.push_back(Seconds(start));
            }
            const double seconds = Median(kernelSeconds);
            const double rate = iterations / seconds;
            const double naiveRate = naiveIterations / Median(naiveSeconds);
            std::printf("%-5s %-5s %10.1f %12.4g %9.2f\n", v.name, methodLabels[method], seconds * 1000, rate, rate / naiveRate);
        }
    }
    // The exact cycle checks (without the trap disks): each kernel without and with them,
    // alternately; then the trap disks with the checks on both sides.
    struct Switch {
        const char* title;
        bool* flag;
        bool trapViews;
    };
    const Switch switches[] = {{"cycle checks", &renderFrameSkips.cycleChecks, false}, {"trap disks", &renderFrameSkips.trapDisks, true}};
    for (const Switch& sw : switches) {
        renderFrameSkips.cycleChecks = true;
        renderFrameSkips.trapDisks = false;
        std::printf("\n%s\n%-5s %-6s %-5s %12s %12s %9s\n", sw.title, "view", "colors", "kernel", "without ms", "with ms", "x faster");
        std::vector<BenchView> timedViews;
        if (sw.trapViews) timedViews.assign(std::begin(trapBenchViews), std::end(trapBenchViews));
        timedViews.insert(timedViews.end(), std::begin(benchViews), std::end(benchViews));
        for (int32_t palette : {4096, 32768}) {
            renderSettings.colorCount = palette;
            renderSettings.maxIterations = palette;
            for (const BenchView& v : timedViews) {
                // At 32768 colours T1 alone of the trap views: without the disks each takes
                // tens of seconds under Wine.
                const size_t index = static_cast<size_t>(&v - timedViews.data());
                const bool laterTrapView = sw.trapViews && index > 0 && index < std::size(trapBenchViews);
                if (palette == 32768 && laterTrapView) continue;
                for (int32_t method = 0; method < methodCount; ++method) {
                    const KernelFunction kernel = KernelForMethod(method);
                    if (!kernel) continue;
                    if (sw.trapViews && (method == METHOD_SSE || method == METHOD_AVX)) continue;
                    std::vector<double> without, with;
                    for (int k = 0; k < repetitions; ++k) {
                        *sw.flag = false;
                        auto start = std::chrono::steady_clock::now();
                        RunBenchBand(kernel, naive.data(), frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
                        without.push_back(Seconds(start));
                        *sw.flag = true;
                        start = std::chrono::steady_clock::now();
                        RunBenchBand(kernel, frame.data(), frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
                        with.push_back(Seconds(start));
                    }
                    const char* same = naive == frame ? "" : "  PIXELS DIFFER";
                    std::printf("%-5s %-6d %-5s %12.1f %12.1f %9.2f%s\n", v.name, static_cast<int>(palette), methodLabels[method],
                                Median(without) * 1000, Median(with) * 1000, Median(without) / Median(with), same);
                }
            }
        }
    }
    renderFrameSkips.trapDisks = true;
    // The methods AVX and AVX2 at 512 bits against 256 where the processor has AVX-512: the
    // same frame alternately on each (the first of each pair taking turns), the checks on.
    const KernelProbes narrowProbes = {defaultKernelProbes.hasAvx, defaultKernelProbes.hasAvx2, NoWideLanes};
    std::printf("\n%-5s %-6s %-5s %12s %12s %9s\n", "view", "colors", "kernel", "256-bit ms", "512-bit ms", "x wide");
    renderFrameSkips.cycleChecks = true;
    for (int32_t palette : {4096, 32768}) {
        renderSettings.colorCount = palette;
        renderSettings.maxIterations = palette;
        for (const BenchView& v : benchViews) {
            for (int32_t method : {METHOD_AVX, METHOD_AVX2}) {
                kernelProbes = narrowProbes;
                const KernelFunction narrow = KernelForMethod(method);
                kernelProbes = defaultKernelProbes;
                const KernelFunction wide = KernelForMethod(method);
                if (!narrow || wide == narrow) {
                    std::printf("%-5s %-6d %-5s %12s\n", v.name, static_cast<int>(palette), methodLabels[method], "-");
                    continue;
                }
                std::vector<double> narrowSeconds, wideSeconds;
                for (int k = 0; k < repetitions; ++k) {
                    for (int turn = 0; turn < 2; ++turn) {
                        const bool isWide = (turn == 0) == (k % 2 == 0);
                        std::vector<uint32_t>& out = isWide ? frame : naive;
                        const auto start = std::chrono::steady_clock::now();
                        RunBenchBand(isWide ? wide : narrow, out.data(), frameWidth, frameHeight, v.xMin, v.yMin, v.xMax, v.yMax);
                        (isWide ? wideSeconds : narrowSeconds).push_back(Seconds(start));
                    }
                }
                const char* same = naive == frame ? "" : "  PIXELS DIFFER";
                std::printf("%-5s %-6d %-5s %12.1f %12.1f %9.2f%s\n", v.name, static_cast<int>(palette), methodLabels[method],
                            Median(narrowSeconds) * 1000, Median(wideSeconds) * 1000, Median(narrowSeconds) / Median(wideSeconds), same);
            }
        }
    }
    return 0;
}
