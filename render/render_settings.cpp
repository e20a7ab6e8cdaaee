/*
 * Supplies the settings the renderer starts from and the checks they must pass before a frame. The
 * start values hold a 0 x 0 image, which RenderSettingsUsable refuses until a size is set, as
 * ApplyWindowStartValues does.
 */
#include "render/render_settings.h"

#include "render/palette.h"

const char16_t* const methodNames[methodCount] = {u"FPU", u"SSE", u"CPP", u"SSE2", u"AVX", u"AVX2", u"DEEP"};

RenderSettings ProgramStartSettings()
{
    RenderSettings s{};
    s.view = ViewRect{-1.0, 1.0, -1.0, 1.0};
    s.imageWidth = 0;
    s.imageHeight = 0;
    s.colorCount = 64;
    s.maxIterations = 64;
    s.bailout = 4;
    s.threadCount = 1;
    s.method = METHOD_SSE;
    s.autoZoomSteps = 100;
    s.workerBuffersStale = true;
    s.colorScheme = SCHEME_STANDARD;
    return s;
}

RenderSettings renderSettings = ProgramStartSettings();

ViewRect WindowStartView()
{
    // The 4:3 shape matches 800 x 600, so pixels are square: (8/3) / 800 = 2 / 600 = 1/300.
    return ViewRect{-4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0};
}

void ApplyWindowStartValues(RenderSettings* settings)
{
    settings->view = WindowStartView();
    settings->imageWidth = 800;
    settings->imageHeight = 600;
}

bool IsPaletteSize(int32_t colorCount)
{
    return colorCount == 64 || colorCount == 512 || colorCount == 4096 || colorCount == 32768;
}

bool FrameSizeFits(int64_t width, int64_t height)
{
    if (width < 1 || height < 1) return false;
    // Keeps the product below under 2^62, within int64_t.
    if (width > INT32_MAX || height > INT32_MAX) return false;
    // Compared as a pixel count: width * height * 4 itself can overflow 64 bits.
    return width * height <= (static_cast<int64_t>(UINT32_MAX) - 54) / 4;
}

bool FrameSizeShows(int64_t width, int64_t height)
{
    if (!FrameSizeFits(width, height)) return false;
    const int64_t stride = width * 4;
    // The last row's byte offset must fit 32 bits: at width 32768, height 16384 passes with
    // 2147352576 and 16385 fails with 2^31.
    return stride <= INT32_MAX && (height - 1) * stride <= INT32_MAX;
}

bool RenderSettingsUsable(const RenderSettings& s)
{
    if (s.imageWidth < 4 || s.imageWidth % 4 != 0) return false;
    if (s.imageHeight < 1) return false;
    if (!FrameSizeFits(s.imageWidth, s.imageHeight)) return false;
    if (s.threadCount < 1 || s.threadCount > maxThreadCount) return false;
    // The iteration limit must equal the palette size, so 512 colours with 64 iterations are
    // refused.
    if (!IsPaletteSize(s.colorCount) || s.maxIterations != s.colorCount) return false;
    if (s.method < 0 || s.method >= methodCount) return false;
    if (!IsColorScheme(s.colorScheme)) return false;
    return true;
}
