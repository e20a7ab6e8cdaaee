#pragma once
#include <cstdint>

#include "render/deep.h"

// Compute methods; the value is what the options dialog stores and the report prints by name.
enum ComputeMethod : int32_t {
    METHOD_FPU = 0,
    METHOD_SSE = 1,
    METHOD_CPP = 2,
    METHOD_SSE2 = 3,
    METHOD_AVX = 4,
    METHOD_AVX2 = 5,
    METHOD_DEEP = 6,  // perturbation about a high-precision anchor (render/deep.h)
};
constexpr int methodCount = 7;
extern const char16_t* const methodNames[methodCount];

struct ViewRect {
    double xMin;
    double xMax;
    double yMin;  // top edge of the displayed frame
    double yMax;  // bottom edge of the displayed frame; frame-buffer row 0 is computed here
};

struct RenderSettings {
    ViewRect view;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t colorCount;
    int32_t maxIterations;
    int32_t bailout;
    int32_t threadCount;
    int32_t method;  // a ComputeMethod value
    int32_t autoZoomSteps;
    bool workerBuffersStale;
    // What view is measured from under DEEP; zero under every other method.
    DeepPoint anchor;
    int32_t colorScheme;  // a ColorScheme value (render/palette.h): how counts become colours
};

constexpr int32_t maxThreadCount = 64;

// The one process-wide instance, holding the program-start values until the window sets its own.
extern RenderSettings renderSettings;

// Values at program start (view -1..1 both ways, no image size yet).
RenderSettings ProgramStartSettings();

// What window creation sets: the -4/3..4/3 x -1..1 view and the 800 x 600 frame.
ViewRect WindowStartView();
void ApplyWindowStartValues(RenderSettings* settings);

// True when the colour count is one of the four palette sizes.
bool IsPaletteSize(int32_t colorCount);

// True when the settings can be rendered without breaking the renderer's invariants:
// width a positive multiple of 4, height >= 1, 1..64 threads, iteration limit equal to
// the colour count and a palette size, method 0..6, a known colour scheme, and a pixel block
// that fits 32 bits.
bool RenderSettingsUsable(const RenderSettings& settings);

// True when width x height 32-bit pixels plus the 54 header bytes of a BMP file fit an
// unsigned 32-bit size (and both are positive).
bool FrameSizeFits(int64_t width, int64_t height);

// True when the window can show a frame of this size: FrameSizeFits, and both a row's bytes
// and the offset of the last row's start fit a signed 32-bit number. The system's blit
// reaches the rows of a bottom-up bitmap from (height - 1) x stride computed in 32 bits; past
// that, a bitmap can still be made and filled but is never drawn.
bool FrameSizeShows(int64_t width, int64_t height);
