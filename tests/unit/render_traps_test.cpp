#include "render/cpu.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/trap_disks.h"
#include "tests/unit/kernel_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The double kernels finish a point once its state lies in a proven trap disk; nothing else
// may change. Each kernel is compared with itself without the disks, without any checks, and
// with its plain model.

namespace {

struct TrapKernel {
    const char* name;
    int32_t method;
    KernelFunction kernel;
    bool pairLanes;  // SSE2's points and (ab)2
};

std::vector<TrapKernel> TrapKernels()
{
    std::vector<TrapKernel> kernels = {{"CPP", METHOD_CPP, IterateCpp, false}, {"SSE2", METHOD_SSE2, IterateSse2, true}};
    if (HasAvx2()) kernels.push_back({"AVX2", METHOD_AVX2, IterateAvx2, false});
    return kernels;
}

class TrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = renderSettings;
        savedChecks = kernelCycleChecks;
        savedTraps = kernelTrapDisks;
    }
    void TearDown() override
    {
        renderSettings = saved;
        kernelCycleChecks = savedChecks;
        kernelTrapDisks = savedTraps;
    }
    void UsePalette(int32_t colors)
    {
        renderSettings.colorCount = colors;
        renderSettings.maxIterations = colors;
        renderSettings.bailout = 4;
    }
    RenderSettings saved;
    bool savedChecks = true;
    bool savedTraps = true;
};

// The kernel's frame with cycle checks and trap disks on or off.
std::vector<uint32_t> Render(KernelFunction kernel, bool checks, bool traps, const ModelFrame& v)
{
    kernelCycleChecks = checks;
    kernelTrapDisks = traps;
    std::vector<uint32_t> words(static_cast<size_t>(v.width) * v.height + 4);
    uint32_t* first = words.data();
    while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
    kernel(first, v.width, v.height, v.xMin, v.yMin, v.xMax, v.yMax);
    return std::vector<uint32_t>(first, first + static_cast<size_t>(v.width) * v.height);
}

struct TrapView {
    const char* name;
    double xMin, xMax, yMin, yMax;
    bool slowInside;  // holds points that the disks finish
};

// The plane is mirrored (z -> z^2 - c): the set's point c is shown at -c. The main cardioid's
// cusp is at x = -0.25, the period-2 disk is centred on x = 1 with radius 0.25.
const TrapView trapViews[] = {
    {"start view", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, true},
    {"B1, the whole set", -1.0, 2.0, -1.5, 1.5, true},
    {"B2, the spiral", 0.743643887037151 - 0.0015, 0.743643887037151 + 0.0015, 0.131825904205330 - 0.001125,
     0.131825904205330 + 0.001125, false},
    {"the cardioid's edge by the seahorse valley", 0.7436 - 0.0135, 0.7436 + 0.0135, 0.1318 - 0.010125, 0.1318 + 0.010125, true},
    {"across the cusp", -0.25 - 0.0135, -0.25 + 0.0135, -0.010125, 0.010125, true},
    {"across the period-2 disk's top", 1 - 0.0135, 1 + 0.0135, 0.25 - 0.010125, 0.25 + 0.010125, true},
    {"inside the period-2 disk", 0.9, 1.1, -0.075, 0.075, true},
    {"across the period-2 disk's far edge", 1.25 - 0.004, 1.25 + 0.004, -0.003, 0.003, true},
    {"across the main cardioid's edge", -0.27, -0.23, 0.485, 0.515, true},
    {"near the precision floor", 0.743643887037151 - 2e-14, 0.743643887037151 + 2e-14, 0.131825904205330 - 1.5e-14,
     0.131825904205330 + 1.5e-14, false},
};

TEST_F(TrapTest, EveryPixelOfEveryViewIsTheSameWithAndWithoutTrapDisks)
{
    for (int32_t colors : {64, 512, 4096, 32768}) {
        UsePalette(colors);
        for (const TrapView& view : trapViews) {
            const ModelFrame frame{view.xMin, view.xMax, view.yMin, view.yMax, 32, 24, colors};
            const std::vector<uint32_t> cppModel = CppModel(frame);
            const std::vector<uint32_t> sse2Model = Sse2Model(frame);
            for (const TrapKernel& k : TrapKernels()) {
                SCOPED_TRACE(::testing::Message() << k.name << ", " << view.name << ", " << colors << " colours");
                const uint32_t before = kernelTrapsFound.load();
                const std::vector<uint32_t> trapped = Render(k.kernel, true, true, frame);
                const uint32_t caught = kernelTrapsFound.load() - before;
                EXPECT_EQ(DifferingPixels(trapped, k.pairLanes ? sse2Model : cppModel), 0u);
                EXPECT_EQ(DifferingPixels(trapped, Render(k.kernel, true, false, frame)), 0u);
                EXPECT_EQ(DifferingPixels(trapped, Render(k.kernel, false, false, frame)), 0u);
                // The disks are in play where they should be: slow inside points at deep counts.
                if (view.slowInside && colors >= 4096) {
                    EXPECT_GT(caught, 0u);
                }
                if (!view.slowInside) {
                    EXPECT_EQ(caught, 0u);
                }
            }
        }
    }
}

// The point whose attracting cycle (period 1 or 2) has the multiplier (1 - gap) e^(i angle).
std::pair<double, double> WithMultiplier(int32_t period, double gap, double angle)
{
    const double la = (1 - gap) * std::cos(angle);
    const double lb = (1 - gap) * std::sin(angle);
    if (period == 1) {
        const double pa = la / 2, pb = lb / 2;
        return {pa * pa - pb * pb - pa, 2 * pa * pb - pb};
    }
    return {1 - la / 4, -lb / 4};
}

uint32_t OnePixel(KernelFunction kernel, bool checks, bool traps, double x, double y)
{
    kernelCycleChecks = checks;
    kernelTrapDisks = traps;
    uint32_t pixel = 0xA5A5A5A5u;
    kernel(&pixel, 1, 1, x, y - 1, x + 1, y);
    return pixel;
}

// Points ever closer to the edge of the cardioid and of the period-2 disk: those with a strong
// enough contraction are finished in their disks, the weakest (1 - |multiplier| = 1e-8, below
// what the rounding bound can prove) run to the limit; every pixel is the plain count.
TEST_F(TrapTest, PointsNearTheEdgesAreTrappedDownToTheRoundingFloorAndKeepTheirCounts)
{
    UsePalette(32768);
    for (int32_t period : {1, 2}) {
        for (double angle : {0.3, 1.1, 2.0, 2.9}) {
            for (double gap : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8}) {
                const auto c = WithMultiplier(period, gap, angle);
                const uint32_t plain = PackColor(DoubleCount(c.first, c.second, 32768, TWO_A_TIMES_B), 32768);
                for (const TrapKernel& k : TrapKernels()) {
                    SCOPED_TRACE(::testing::Message() << k.name << ", period " << period << ", gap " << gap << ", angle " << angle);
                    const uint32_t before = kernelTrapsFound.load();
                    EXPECT_EQ(OnePixel(k.kernel, true, true, c.first, c.second), plain);
                    const uint32_t caught = kernelTrapsFound.load() - before;
                    EXPECT_EQ(OnePixel(k.kernel, true, false, c.first, c.second), plain);
                    EXPECT_EQ(OnePixel(k.kernel, false, false, c.first, c.second), plain);
                    if (gap >= 1e-3) {
                        EXPECT_EQ(caught, 1u);
                    }
                    if (gap <= 1e-8) {
                        EXPECT_EQ(caught, 0u);
                    }
                }
            }
        }
    }
}

// The renderer's bands and threads: the frame with the disks is the frame without them for
// every thread count, as the disks depend on nothing but each pixel's own point.
TEST_F(TrapTest, EveryThreadCountGivesTheFrameWithoutTrapDisks)
{
    const FrameBuffer savedFrame = frameBuffer;
    frameBuffer = FrameBuffer{};
    FreeWorkerBuffers(maxWorkers);
    const TrapView& view = trapViews[3];
    for (const TrapKernel& k : TrapKernels()) {
        for (int32_t threads : {1, 2, 7, 13, 64}) {
            for (int32_t colors : {512, 32768}) {
                SCOPED_TRACE(::testing::Message() << k.name << ", " << threads << " threads, " << colors << " colours");
                DestroyFrameBuffer(&frameBuffer);
                ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 40, 30));
                UsePalette(colors);
                renderSettings.view = ViewRect{view.xMin, view.xMax, view.yMin, view.yMax};
                renderSettings.imageWidth = 40;
                renderSettings.imageHeight = 30;
                renderSettings.threadCount = threads;
                renderSettings.method = k.method;
                renderSettings.workerBuffersStale = true;
                const size_t words = 40 * 30;
                std::vector<uint32_t> frames[2];
                for (int traps = 0; traps < 2; ++traps) {
                    kernelCycleChecks = traps == 1;
                    kernelTrapDisks = traps == 1;
                    const uint32_t before = kernelTrapsFound.load();
                    ASSERT_TRUE(RenderFrame());
                    frames[traps].assign(frameBuffer.pixels, frameBuffer.pixels + words);
                    if (traps == 1 && colors == 32768) {
                        EXPECT_GT(kernelTrapsFound.load() - before, 0u);
                    }
                }
                EXPECT_EQ(DifferingPixels(frames[0], frames[1]), 0u);
            }
        }
    }
    DestroyFrameBuffer(&frameBuffer);
    FreeWorkerBuffers(maxWorkers);
    frameBuffer = savedFrame;
    renderSettings.workerBuffersStale = true;
}

}  // namespace
