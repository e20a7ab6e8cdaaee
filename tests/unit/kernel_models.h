#pragma once
// Small models of the kernels' counting rules, one pixel at a time in plain loops, written
// from the rules rather than from the kernels: the yardsticks the kernels' pixels are checked
// against.
#include "render/kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct ModelFrame {
    double xMin, xMax, yMin, yMax;
    int32_t width, height, colors;
};

// How a double kernel forms 2ab: (2a)*b or (a*b)*2, the same value as doubling is exact.
enum DoublingOrder { TWO_A_TIMES_B, A_TIMES_B_TWICE };

// Steps from z = 0 whose s = a*a + b*b was below 4, capped at limit; a' = (a*a - b*b) - x,
// b' = 2ab - y.
inline uint32_t DoubleCount(double x, double y, int32_t limit, DoublingOrder order)
{
    double a = 0, b = 0;
    int32_t count = 0;
    while (count < limit) {
        const double aa = a * a;
        const double bb = b * b;
        if (!(aa + bb < 4.0)) break;
        const double nextA = (aa - bb) - x;
        b = (order == TWO_A_TIMES_B ? (2.0 * a) * b : (a * b) * 2.0) - y;
        a = nextA;
        ++count;
    }
    return static_cast<uint32_t>(count);
}

// The plain kernel: one running sum of dx per row from xMin, y a running difference of
// (yMax - yMin) / rows from yMax; b' = (2a)*b - y. With x87, the x87 kernel's count on the
// same points: the escaping step counted too, capped at the limit.
inline std::vector<uint32_t> PlainPointsModel(const ModelFrame& v, bool x87)
{
    const double dx = (v.xMax - v.xMin) / v.width;
    const double dy = (v.yMax - v.yMin) / v.height;
    const uint32_t limit = static_cast<uint32_t>(v.colors);
    std::vector<uint32_t> out;
    double y = v.yMax;
    for (int32_t r = 0; r < v.height; ++r) {
        double x = v.xMin;
        for (int32_t j = 0; j < v.width; ++j) {
            const uint32_t count = DoubleCount(x, y, v.colors, TWO_A_TIMES_B);
            out.push_back(PackColor(x87 && count < limit ? count + 1 : count, v.colors));
            x = x + dx;
        }
        y = y - dy;
    }
    return out;
}

inline std::vector<uint32_t> CppModel(const ModelFrame& v)
{
    return PlainPointsModel(v, false);
}

inline std::vector<uint32_t> X87Model(const ModelFrame& v)
{
    return PlainPointsModel(v, true);
}

// The SSE2 kernel's set-up, one lane at a time: two lanes that start each row at xMin and
// xMin + dx and advance by 2 dx (dx + dx) per pair, each a running sum of its own; the row
// step (yMin - yMax) / rows added to y from yMax; b' = (a*b)*2 - y.
inline std::vector<uint32_t> Sse2Model(const ModelFrame& v)
{
    const double dx = (v.xMax - v.xMin) / v.width;
    const double pairStep = dx + dx;
    const double rowStep = (v.yMin - v.yMax) / v.height;
    std::vector<uint32_t> out;
    double y = v.yMax;
    for (int32_t r = 0; r < v.height; ++r) {
        double lane[2] = {v.xMin, v.xMin + dx};
        for (int32_t j = 0; j < v.width; ++j) {
            const double x = lane[j % 2];
            out.push_back(PackColor(DoubleCount(x, y, v.colors, A_TIMES_B_TWICE), v.colors));
            if (j % 2 == 1) {
                lane[0] = lane[0] + pairStep;
                lane[1] = lane[1] + pairStep;
            }
        }
        y = y + rowStep;
    }
    return out;
}

// The single-precision kernel, one lane at a time: edges rounded to float, four lane start
// values by repeated addition, a group step of four dx, running sums in x and y.
inline std::vector<uint32_t> SseModel(const ModelFrame& v)
{
    const float left = static_cast<float>(v.xMin);
    const float right = static_cast<float>(v.xMax);
    const float bottom = static_cast<float>(v.yMin);
    const float top = static_cast<float>(v.yMax);
    const float dx = (right - left) / static_cast<float>(v.width);
    float start[4];
    start[0] = left;
    for (int k = 1; k < 4; ++k) start[k] = start[k - 1] + dx;
    const float twoDx = dx + dx;
    const float groupStep = twoDx + twoDx;
    const float rowStep = (bottom - top) / static_cast<float>(v.height);
    std::vector<uint32_t> out;
    float y = top;
    for (int32_t r = 0; r < v.height; ++r) {
        float lane[4] = {start[0], start[1], start[2], start[3]};
        for (int32_t j = 0; j < v.width; ++j) {
            const float x = lane[j % 4];
            float a = 0.0f, b = 0.0f;
            int32_t count = 0;
            while (count < v.colors) {
                const float aa = a * a;
                const float bb = b * b;
                const float ab = a * b;
                if (!(aa + bb < 4.0f)) break;
                a = (aa - bb) - x;
                b = (ab + ab) - y;
                ++count;
            }
            out.push_back(PackColor(static_cast<uint32_t>(count), v.colors));
            if (j % 4 == 3) {
                for (float& l : lane) l = l + groupStep;
            }
        }
        y = y + rowStep;
    }
    return out;
}

// Pixels that differ between two frames of the same size (all of them when the sizes differ).
inline size_t DifferingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += (a[i] != b[i]);
    return differing;
}

// The point (x, y) whose attracting cycle of z -> z^2 - c (period 1 or 2) has the multiplier
// (1 - gap) e^(i angle): for period 1 the fixed point p is half the multiplier and
// c = p^2 - p; for period 2 the multiplier is 4 (1 - c).
inline std::pair<double, double> PointWithMultiplier(int32_t period, double gap, double angle)
{
    const double la = (1 - gap) * std::cos(angle);
    const double lb = (1 - gap) * std::sin(angle);
    if (period == 1) {
        const double pa = la / 2, pb = lb / 2;
        return {pa * pa - pb * pb - pa, 2 * pa * pb - pb};
    }
    return {1 - la / 4, -lb / 4};
}
