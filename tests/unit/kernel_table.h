#pragma once
// Every kernel the tests run, with the instructions it needs and the model of its points, and
// the band record they run it with. A kernel whose instructions this processor lacks is left
// out of a test's loops, and the test says so by reporting itself skipped.
#include "render/cpu.h"
#include "render/kernels.h"
#include "tests/unit/kernel_models.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct TestKernel {
    const char* name;
    KernelFunction kernel;
    bool (*needs)();           // the probe of its instructions; null for the baseline ones
    const char* instructions;  // what the probe asks for, for the skip message
    bool single;               // computes in floats
    bool x87;                  // counts the escaping step too
    std::vector<uint32_t> (*model)(const ModelFrame&);
};

inline const TestKernel testKernels[] = {
    {"FPU", IterateFpu, nullptr, "", false, true, X87Model},
    {"SSE", IterateSse, nullptr, "", true, false, SseModel},
    {"CPP", IterateCpp, nullptr, "", false, false, CppModel},
    {"SSE2", IterateSse2, nullptr, "", false, false, Sse2Model},
    {"AVX", IterateAvx, HasAvx, "AVX", true, false, SseModel},
    {"AVX2", IterateAvx2, HasAvx2, "AVX2", false, false, CppModel},
    {"AVX at 512 bits", IterateAvxWide, HasAvx512, "AVX-512", true, false, SseModel},
    {"AVX2 at 512 bits", IterateAvx2Wide, HasAvx512, "AVX-512", false, false, CppModel},
};

inline bool RunsHere(const TestKernel& k)
{
    return !k.needs || k.needs();
}

// The kernels of the table that keep passes and this processor can run.
inline std::vector<TestKernel> KernelsHere(bool (*keep)(const TestKernel&) = nullptr)
{
    std::vector<TestKernel> kernels;
    for (const TestKernel& k : testKernels) {
        if ((!keep || keep(k)) && RunsHere(k)) kernels.push_back(k);
    }
    return kernels;
}

inline bool AllKernels(const TestKernel&) { return true; }
// The kernels with the plain kernel's points, those with the SSE kernel's, the double ones.
inline bool PlainPoints(const TestKernel& k) { return k.model == CppModel; }
inline bool SinglePoints(const TestKernel& k) { return k.model == SseModel; }
inline bool DoubleKernels(const TestKernel& k) { return !k.single; }

// Reports the test skipped, saying what it did not run. The test goes on: a failure of what it
// did run still fails it.
inline void ReportNotRun(const std::string& what)
{
    GTEST_SKIP() << what;
}

// Reports the test skipped, naming what it left out, when kernels that keep passes cannot run
// on this processor.
inline void SkipKernelsNotHere(bool (*keep)(const TestKernel&) = AllKernels)
{
    std::string missing;
    for (const TestKernel& k : testKernels) {
        if (!keep(k) || RunsHere(k)) continue;
        missing += std::string(missing.empty() ? "" : ", ") + k.name + " (needs " + k.instructions + ")";
    }
    if (!missing.empty()) ReportNotRun("this processor cannot run " + missing);
}

// The record of a kernel band at palette colours (and as many iterations), bailout 4.
inline KernelFrame PaletteFrame(int32_t colors, KernelSkips skips = KernelSkips{true, true})
{
    return KernelFrame{colors, colors, 4, skips, nullptr, nullptr};
}

inline KernelCounts RunBandOf(KernelFunction kernel, const KernelFrame& frame, uint32_t* pixels, int32_t width,
                              int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    return kernel(KernelBand{frame, pixels, width, rows, xMin, yMin, xMax, yMax});
}
