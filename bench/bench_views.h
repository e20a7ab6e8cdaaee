#pragma once
#include <cstddef>
#include <cstdint>

#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

// The two frames every figure is measured on, 800 x 600.
constexpr int32_t benchFrameWidth = 800;
constexpr int32_t benchFrameHeight = 600;

struct BenchView {
    const char* name;
    double xMin, xMax, yMin, yMax;
};

// B1: the whole set. B2: a 0.003 x 0.00225 window on the spiral at (0.743643887037151,
// 0.131825904205330), where the boundary makes the lanes of a vector finish unevenly.
inline const BenchView benchViews[] = {
    {"B1", -1.0, 2.0, -1.5, 1.5},
    {"B2", 0.743643887037151 - 0.0015, 0.743643887037151 + 0.0015, 0.131825904205330 - 0.001125,
     0.131825904205330 + 0.001125},
};

// Views where points inside the set converge to their cycle too slowly to repeat exactly
// within the limit, for the trap disks: T1 across the cardioid's edge near the seahorse
// valley, T2 across the cardioid's cusp, T3 across the top of the period-2 disk (the plane
// mirrored, as everywhere), each 0.027 x 0.02025.
inline const BenchView trapBenchViews[] = {
    {"T1", 0.7436 - 0.0135, 0.7436 + 0.0135, 0.1318 - 0.010125, 0.1318 + 0.010125},
    {"T2", -0.25 - 0.0135, -0.25 + 0.0135, -0.010125, 0.010125},
    {"T3", 1 - 0.0135, 1 + 0.0135, 0.25 - 0.010125, 0.25 + 0.010125},
};

// Frames of their own size for the points inside the set: T1 at 1600 x 1200; P25, a view
// 1e-4 wide at 400 x 300 around the centre of a period-25 bulb by T1 where every pixel is
// inside; P3 and P7, views at 400 x 300 across the edge of the period-3 bulb (4e-3 wide) and
// of the period-7 bulb (1e-3 wide), each centred where the edge is 0.37 of a turn from the
// bulb's root, where the orbits inside converge slowly.
struct SizedBenchView {
    BenchView view;
    int32_t width, height;
};
inline const SizedBenchView insideBenchViews[] = {
    {trapBenchViews[0], 1600, 1200},
    {{"P25", 0.7431440723447524 - 0.5e-4, 0.7431440723447524 + 0.5e-4, 0.1392855598587714 - 0.375e-4,
      0.1392855598587714 + 0.375e-4},
     400, 300},
    {{"P3", 0.19053 - 2e-3, 0.19053 + 2e-3, 0.81197 - 1.5e-3, 0.81197 + 1.5e-3}, 400, 300},
    {{"P7", -0.38105 - 0.5e-3, -0.38105 + 0.5e-3, -0.13671 - 0.375e-3, -0.13671 + 0.375e-3}, 400, 300},
};

inline const char* const benchMethodLabels[methodCount] = {"FPU", "SSE", "CPP", "SSE2", "AVX", "AVX2", "DEEP"};

// The yardstick: one pixel at a time, coordinates from the pixel index, nothing clever, with
// the iteration limit colors. Writes each pixel's count and returns the sum of the counts.
inline double NaiveFrame(const BenchView& v, int32_t colors, uint32_t* counts)
{
    const double dx = (v.xMax - v.xMin) / benchFrameWidth;
    const double dy = (v.yMax - v.yMin) / benchFrameHeight;
    double sum = 0;
    for (int32_t r = 0; r < benchFrameHeight; ++r) {
        for (int32_t j = 0; j < benchFrameWidth; ++j) {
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
            counts[static_cast<size_t>(r) * benchFrameWidth + j] = static_cast<uint32_t>(n);
            sum += n;
        }
    }
    return sum;
}

// renderSettings for a frame of v at the bench size with the given colours (and as many
// iterations), threads and method, band buffers to be allocated afresh, and frameBuffer of
// that size (kept if it has it). False when the frame buffer cannot be made.
// The palette of colors colours, its limit and the bailout.
inline void UseBenchPalette(int32_t colors)
{
    renderSettings.colorCount = colors;
    renderSettings.maxIterations = colors;
    renderSettings.bailout = 4;
}

inline bool UseBenchFrame(const BenchView& v, int32_t colors, int32_t threads, int32_t method,
                          int32_t width = benchFrameWidth, int32_t height = benchFrameHeight)
{
    UseBenchPalette(colors);
    renderSettings.view = ViewRect{v.xMin, v.xMax, v.yMin, v.yMax};
    renderSettings.imageWidth = width;
    renderSettings.imageHeight = height;
    renderSettings.threadCount = threads;
    renderSettings.method = method;
    FreeWorkerBuffers(maxWorkers);
    renderSettings.workerBuffersStale = true;
    if (frameBuffer.pixels && frameBuffer.header.biWidth == width && frameBuffer.header.biHeight == height) {
        return true;
    }
    DestroyFrameBuffer(&frameBuffer);
    return CreateFrameBuffer(&frameBuffer, width, height);
}

// One band of a kernel with the palette of renderSettings and the skips of renderFrameSkips,
// as the bands of a frame get them.
inline KernelCounts RunBenchBand(KernelFunction kernel, uint32_t* pixels, int32_t width, int32_t rows, double xMin,
                                 double yMin, double xMax, double yMax)
{
    return kernel(KernelBand{KernelFrameFor(renderSettings, renderFrameSkips), pixels, width, rows, xMin, yMin, xMax, yMax});
}
