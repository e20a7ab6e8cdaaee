#pragma once
#include <cstdint>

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

inline const char* const benchMethodLabels[methodCount] = {"FPU", "SSE", "CPP", "SSE2", "AVX", "AVX2"};
