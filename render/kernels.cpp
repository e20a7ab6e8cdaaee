#include "render/kernels.h"
#include "render/render_settings.h"

uint32_t PackColor(uint32_t count, int32_t colorCount)
{
    uint32_t k;
    switch (colorCount) {
    case 64: k = 2; break;
    case 512: k = 3; break;
    case 4096: k = 4; break;
    case 32768: k = 5; break;
    default: return 0;  // not a palette size: black rather than a guess
    }
    const uint32_t m = (1u << k) - 1;
    const uint32_t blue = count & m;
    const uint32_t green = (count >> k) & m;
    const uint32_t red = (count >> (2 * k)) & m;
    return (red << (24 - k)) | (green << (16 - k)) | (blue << (8 - k));
}

KernelFunction KernelForMethod(int32_t method)
{
    switch (method) {
    case METHOD_FPU: return IterateFpu;
    case METHOD_SSE: return IterateSse;
    case METHOD_CPP: return IterateCpp;
    case METHOD_SSE2: return IterateSse2;
    default: return nullptr;
    }
}

// Steps whose squared modulus stayed below the bailout, capped at the limit. A modulus that
// is not a number counts as escaped, as in the vector kernels.
static inline uint32_t CppCount(double x, double y, double bailout, int32_t limit)
{
    double a = 0.0;
    double b = 0.0;
    int32_t count = 0;
    while (count < limit) {
        const double aa = a * a;
        const double bb = b * b;
        const double s = aa + bb;
        if (!(s < bailout)) break;
        const double nextA = (aa - bb) - x;
        b = (2.0 * a) * b - y;
        a = nextA;
        ++count;
    }
    return static_cast<uint32_t>(count);
}

void IterateCpp(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    if (width <= 0 || rows <= 0) return;
    const int32_t limit = renderSettings.maxIterations;
    const int32_t colorCount = renderSettings.colorCount;
    const double bailout = renderSettings.bailout;
    const double dx = (xMax - xMin) / width;
    const double dy = (yMax - yMin) / rows;
    double y = yMax;
    for (int32_t r = 0; r < rows; ++r) {
        double x = xMin;
        for (int32_t j = 0; j < width; ++j) {
            *pixels++ = PackColor(CppCount(x, y, bailout, limit), colorCount);
            x += dx;
        }
        y -= dy;
    }
}
