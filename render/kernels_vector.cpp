#include "render/kernels.h"
#include "render/render_settings.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <xmmintrin.h>

// Lanes run in lockstep until none is active. A lane stays inactive once it has escaped, so
// its count is the number of steps before its first escape, exactly the plain kernel's count,
// whatever the rounding of the steps that follow.
//
// Two neighbouring groups are stepped in the same loop where the row has room for both: their
// steps are independent, which hides the latency of each step's dependent chain. Counts are
// per lane, so pairing groups never changes a pixel.

static inline __m128i SseGroupCounts(__m128 x, __m128 y, int32_t limit)
{
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 a = _mm_setzero_ps();
    __m128 b = _mm_setzero_ps();
    __m128 count = _mm_setzero_ps();
    __m128 active = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int32_t i = 0; i < limit; ++i) {
        const __m128 aa = _mm_mul_ps(a, a);
        const __m128 bb = _mm_mul_ps(b, b);
        const __m128 ab = _mm_mul_ps(a, b);
        const __m128 s = _mm_add_ps(aa, bb);
        a = _mm_sub_ps(_mm_sub_ps(aa, bb), x);
        b = _mm_sub_ps(_mm_add_ps(ab, ab), y);
        // Ordered compare: infinity and not-a-number are never below 4.
        active = _mm_and_ps(active, _mm_cmplt_ps(s, four));
        if (_mm_movemask_ps(active) == 0) break;
        count = _mm_add_ps(count, _mm_and_ps(active, one));
    }
    return _mm_cvtps_epi32(count);
}

static inline void SseTwoGroupCounts(__m128 x0, __m128 x1, __m128 y, int32_t limit, __m128i* counts0, __m128i* counts1)
{
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 a0 = _mm_setzero_ps(), b0 = _mm_setzero_ps(), count0 = _mm_setzero_ps();
    __m128 a1 = _mm_setzero_ps(), b1 = _mm_setzero_ps(), count1 = _mm_setzero_ps();
    __m128 active0 = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 active1 = active0;
    for (int32_t i = 0; i < limit; ++i) {
        const __m128 aa0 = _mm_mul_ps(a0, a0);
        const __m128 aa1 = _mm_mul_ps(a1, a1);
        const __m128 bb0 = _mm_mul_ps(b0, b0);
        const __m128 bb1 = _mm_mul_ps(b1, b1);
        const __m128 ab0 = _mm_mul_ps(a0, b0);
        const __m128 ab1 = _mm_mul_ps(a1, b1);
        const __m128 s0 = _mm_add_ps(aa0, bb0);
        const __m128 s1 = _mm_add_ps(aa1, bb1);
        a0 = _mm_sub_ps(_mm_sub_ps(aa0, bb0), x0);
        a1 = _mm_sub_ps(_mm_sub_ps(aa1, bb1), x1);
        b0 = _mm_sub_ps(_mm_add_ps(ab0, ab0), y);
        b1 = _mm_sub_ps(_mm_add_ps(ab1, ab1), y);
        active0 = _mm_and_ps(active0, _mm_cmplt_ps(s0, four));
        active1 = _mm_and_ps(active1, _mm_cmplt_ps(s1, four));
        if (_mm_movemask_ps(_mm_or_ps(active0, active1)) == 0) break;
        count0 = _mm_add_ps(count0, _mm_and_ps(active0, one));
        count1 = _mm_add_ps(count1, _mm_and_ps(active1, one));
    }
    *counts0 = _mm_cvtps_epi32(count0);
    *counts1 = _mm_cvtps_epi32(count1);
}

static inline void StoreFour(uint32_t* out, __m128i colors, bool aligned)
{
    if (aligned) {
        _mm_store_si128(reinterpret_cast<__m128i*>(out), colors);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), colors);
    }
}

static inline __m128i PackFour(__m128i counts, int32_t colorCount)
{
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    return _mm_setr_epi32(static_cast<int>(PackColor(lanes[0], colorCount)), static_cast<int>(PackColor(lanes[1], colorCount)),
                          static_cast<int>(PackColor(lanes[2], colorCount)), static_cast<int>(PackColor(lanes[3], colorCount)));
}

void IterateSse(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    if (width <= 0 || rows <= 0) return;
    const int32_t limit = renderSettings.maxIterations;
    const int32_t colorCount = renderSettings.colorCount;
    const float left = static_cast<float>(xMin);
    const float right = static_cast<float>(xMax);
    const float bottom = static_cast<float>(yMin);
    const float top = static_cast<float>(yMax);
    const float dx = (right - left) / static_cast<float>(width);
    const float x1 = left + dx;
    const float x2 = x1 + dx;
    const float x3 = x2 + dx;
    const float twoDx = dx + dx;
    const __m128 rowStart = _mm_setr_ps(left, x1, x2, x3);
    const __m128 groupStep = _mm_set1_ps(twoDx + twoDx);
    const float rowStep = (bottom - top) / static_cast<float>(rows);
    const int32_t groups = width / 4;
    const int32_t tail = width % 4;
    // Rows start on 16 bytes when the band does and the width is a multiple of 4, as in the
    // renderer's band buffers; any other buffer gets unaligned stores.
    const bool aligned = (reinterpret_cast<uintptr_t>(pixels) % 16 == 0) && (width % 4 == 0);

    float y = top;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t* out = pixels + static_cast<size_t>(r) * static_cast<size_t>(width);
        const __m128 ys = _mm_set1_ps(y);
        __m128 x = rowStart;
        int32_t g = 0;
        for (; g + 2 <= groups; g += 2) {
            const __m128 next = _mm_add_ps(x, groupStep);
            __m128i counts0, counts1;
            SseTwoGroupCounts(x, next, ys, limit, &counts0, &counts1);
            StoreFour(out, PackFour(counts0, colorCount), aligned);
            StoreFour(out + 4, PackFour(counts1, colorCount), aligned);
            out += 8;
            x = _mm_add_ps(next, groupStep);
        }
        for (; g < groups; ++g) {
            StoreFour(out, PackFour(SseGroupCounts(x, ys, limit), colorCount), aligned);
            out += 4;
            x = _mm_add_ps(x, groupStep);
        }
        if (tail > 0) {
            // A width that is not a multiple of 4 still fills its row: the last group is
            // computed whole and only its leading lanes are stored.
            alignas(16) uint32_t colors[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(colors), PackFour(SseGroupCounts(x, ys, limit), colorCount));
            for (int32_t k = 0; k < tail; ++k) out[k] = colors[k];
        }
        y = y + rowStep;
    }
}

static inline void Sse2PairCounts(double x0, double x1, __m128d y, int32_t limit, uint32_t counts[2])
{
    const __m128d four = _mm_set1_pd(4.0);
    const __m128d x = _mm_setr_pd(x0, x1);
    __m128d a = _mm_setzero_pd();
    __m128d b = _mm_setzero_pd();
    __m128i count = _mm_setzero_si128();
    __m128d active = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (int32_t i = 0; i < limit; ++i) {
        const __m128d aa = _mm_mul_pd(a, a);
        const __m128d bb = _mm_mul_pd(b, b);
        const __m128d ab = _mm_mul_pd(a, b);
        const __m128d s = _mm_add_pd(aa, bb);
        a = _mm_sub_pd(_mm_sub_pd(aa, bb), x);
        b = _mm_sub_pd(_mm_add_pd(ab, ab), y);
        active = _mm_and_pd(active, _mm_cmplt_pd(s, four));
        if (_mm_movemask_pd(active) == 0) break;
        // An active lane's mask is all ones, -1 as an integer.
        count = _mm_sub_epi64(count, _mm_castpd_si128(active));
    }
    counts[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(count));
    counts[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(count, count)));
}

static inline void Sse2TwoPairCounts(__m128d x0, __m128d x1, __m128d y, int32_t limit, uint32_t counts[4])
{
    const __m128d four = _mm_set1_pd(4.0);
    __m128d a0 = _mm_setzero_pd(), b0 = _mm_setzero_pd();
    __m128d a1 = _mm_setzero_pd(), b1 = _mm_setzero_pd();
    __m128i count0 = _mm_setzero_si128(), count1 = _mm_setzero_si128();
    __m128d active0 = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128d active1 = active0;
    for (int32_t i = 0; i < limit; ++i) {
        const __m128d aa0 = _mm_mul_pd(a0, a0);
        const __m128d aa1 = _mm_mul_pd(a1, a1);
        const __m128d bb0 = _mm_mul_pd(b0, b0);
        const __m128d bb1 = _mm_mul_pd(b1, b1);
        const __m128d ab0 = _mm_mul_pd(a0, b0);
        const __m128d ab1 = _mm_mul_pd(a1, b1);
        const __m128d s0 = _mm_add_pd(aa0, bb0);
        const __m128d s1 = _mm_add_pd(aa1, bb1);
        a0 = _mm_sub_pd(_mm_sub_pd(aa0, bb0), x0);
        a1 = _mm_sub_pd(_mm_sub_pd(aa1, bb1), x1);
        b0 = _mm_sub_pd(_mm_add_pd(ab0, ab0), y);
        b1 = _mm_sub_pd(_mm_add_pd(ab1, ab1), y);
        active0 = _mm_and_pd(active0, _mm_cmplt_pd(s0, four));
        active1 = _mm_and_pd(active1, _mm_cmplt_pd(s1, four));
        if (_mm_movemask_pd(_mm_or_pd(active0, active1)) == 0) break;
        count0 = _mm_sub_epi64(count0, _mm_castpd_si128(active0));
        count1 = _mm_sub_epi64(count1, _mm_castpd_si128(active1));
    }
    counts[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(count0));
    counts[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(count0, count0)));
    counts[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(count1));
    counts[3] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(count1, count1)));
}

static inline void StorePair(uint32_t* out, uint32_t count0, uint32_t count1, int32_t colorCount)
{
    const __m128i pair = _mm_setr_epi32(static_cast<int>(PackColor(count0, colorCount)),
                                        static_cast<int>(PackColor(count1, colorCount)), 0, 0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pair);
}

void IterateSse2(uint32_t* pixels, int32_t width, int32_t rows, double xMin, double yMin, double xMax, double yMax)
{
    if (width <= 0 || rows <= 0) return;
    const int32_t limit = renderSettings.maxIterations;
    const int32_t colorCount = renderSettings.colorCount;
    const double dx = (xMax - xMin) / width;
    const double rowStep = (yMin - yMax) / rows;
    double y = yMax;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t* out = pixels + static_cast<size_t>(r) * static_cast<size_t>(width);
        const __m128d ys = _mm_set1_pd(y);
        // Each lane's x is the same running sum the scalar kernels use, one dx per pixel, so
        // every pixel is computed for exactly the scalar kernels' point.
        double x = xMin;
        int32_t j = 0;
        for (; j + 4 <= width; j += 4) {
            const double x0 = x;
            const double x1 = x0 + dx;
            const double x2 = x1 + dx;
            const double x3 = x2 + dx;
            x = x3 + dx;
            uint32_t counts[4];
            Sse2TwoPairCounts(_mm_setr_pd(x0, x1), _mm_setr_pd(x2, x3), ys, limit, counts);
            StorePair(out + j, counts[0], counts[1], colorCount);
            StorePair(out + j + 2, counts[2], counts[3], colorCount);
        }
        for (; j < width; j += 2) {
            const double x0 = x;
            const double x1 = x0 + dx;
            x = x1 + dx;
            uint32_t counts[2];
            Sse2PairCounts(x0, x1, ys, limit, counts);
            if (j + 1 < width) {
                StorePair(out + j, counts[0], counts[1], colorCount);
            } else {
                out[j] = PackColor(counts[0], colorCount);  // odd width: the row's last pixel
            }
        }
        y = y + rowStep;
    }
}
