#include "render/cpu.h"
#include "render/kernels.h"
#include "render/render_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct View {
    const char* name;
    double xMin, xMax, yMin, yMax;
    int32_t width, height, colors;
};

// The plane is mirrored (z -> z^2 - c), so the seahorse valley and the deep spiral lie at
// positive x. Sizes are small to keep the sanitizer build quick.
const View views[] = {
    {"start view", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 200, 150, 64},
    {"start view, 32768 colours", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 64, 48, 32768},
    {"whole set", -1.0, 2.0, -1.5, 1.5, 160, 120, 4096},
    {"seahorse valley", 0.7445, 0.7475, 0.1, 0.10225, 160, 120, 512},
    {"seahorse valley, ragged width", 0.7445, 0.7475, 0.1, 0.10225, 46, 35, 32768},
    {"start view, odd group count", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 44, 33, 4096},
    {"deep spiral, width 1e-12", 0.743643887037151 - 5e-13, 0.743643887037151 + 5e-13, 0.131825904205330 - 3.75e-13,
     0.131825904205330 + 3.75e-13, 128, 96, 4096},
};

void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

class ViewTest : public ::testing::TestWithParam<View> {
protected:
    void SetUp() override
    {
        saved = renderSettings;
        renderSettings.colorCount = GetParam().colors;
        renderSettings.maxIterations = GetParam().colors;
        renderSettings.bailout = 4;
    }
    void TearDown() override { renderSettings = saved; }
    std::vector<uint32_t> Render(KernelFunction kernel) const
    {
        const View& v = GetParam();
        // 16-byte aligned rows, as in the renderer's band buffers.
        std::vector<uint32_t> words(static_cast<size_t>(v.width) * v.height + 4);
        uint32_t* first = words.data();
        while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
        kernel(first, v.width, v.height, v.xMin, v.yMin, v.xMax, v.yMax);
        return std::vector<uint32_t>(first, first + static_cast<size_t>(v.width) * v.height);
    }
    RenderSettings saved;
};

// Inverse of the packing; black is a point that never escaped (no count is 0 here).
uint32_t CountOf(uint32_t pixel, int32_t colors)
{
    const uint32_t k = colors == 64 ? 2 : colors == 512 ? 3 : colors == 4096 ? 4 : 5;
    const uint32_t m = (1u << k) - 1;
    const uint32_t count = ((pixel >> (8 - k)) & m) | (((pixel >> (16 - k)) & m) << k) | (((pixel >> (24 - k)) & m) << (2 * k));
    return count == 0 ? static_cast<uint32_t>(colors) : count;
}

// The single-precision kernel, one lane at a time: edges rounded to float, four lane start
// values by repeated addition, a group step of four dx, running sums in x and y.
std::vector<uint32_t> SseModel(const View& v)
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

TEST_P(ViewTest, TheViewIsNotTrivial)
{
    std::set<uint32_t> colours;
    for (uint32_t p : Render(IterateCpp)) colours.insert(p);
    EXPECT_GE(colours.size(), 20u);
}

TEST_P(ViewTest, Sse2MatchesThePlainKernelPixelForPixel)
{
    const std::vector<uint32_t> cpp = Render(IterateCpp);
    const std::vector<uint32_t> sse2 = Render(IterateSse2);
    ASSERT_EQ(sse2.size(), cpp.size());
    size_t differing = 0;
    for (size_t i = 0; i < cpp.size(); ++i) differing += (sse2[i] != cpp[i]);
    EXPECT_EQ(differing, 0u);
}

TEST_P(ViewTest, Avx2MatchesThePlainKernelPixelForPixel)
{
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    const std::vector<uint32_t> cpp = Render(IterateCpp);
    const std::vector<uint32_t> avx2 = Render(IterateAvx2);
    ASSERT_EQ(avx2.size(), cpp.size());
    size_t differing = 0;
    for (size_t i = 0; i < cpp.size(); ++i) differing += (avx2[i] != cpp[i]);
    EXPECT_EQ(differing, 0u);
}

TEST_P(ViewTest, AvxMatchesASinglePrecisionModel)
{
    if (!HasAvx()) GTEST_SKIP() << "no AVX on this processor";
    const std::vector<uint32_t> model = SseModel(GetParam());
    const std::vector<uint32_t> avx = Render(IterateAvx);
    ASSERT_EQ(avx.size(), model.size());
    size_t differing = 0;
    for (size_t i = 0; i < model.size(); ++i) differing += (avx[i] != model[i]);
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(avx, Render(IterateSse));
}

TEST_P(ViewTest, SseMatchesASinglePrecisionModel)
{
    const std::vector<uint32_t> model = SseModel(GetParam());
    const std::vector<uint32_t> sse = Render(IterateSse);
    ASSERT_EQ(sse.size(), model.size());
    size_t differing = 0;
    for (size_t i = 0; i < model.size(); ++i) differing += (sse[i] != model[i]);
    EXPECT_EQ(differing, 0u);
}

TEST_P(ViewTest, X87CountsOneStepMoreThanThePlainKernel)
{
    const int32_t colors = GetParam().colors;
    const std::vector<uint32_t> cpp = Render(IterateCpp);
    const std::vector<uint32_t> fpu = Render(IterateFpu);
    ASSERT_EQ(fpu.size(), cpp.size());
    size_t differing = 0;
    size_t escaped = 0;
    for (size_t i = 0; i < cpp.size(); ++i) {
        const uint32_t plain = CountOf(cpp[i], colors);
        const uint32_t expected = std::min<uint32_t>(plain + 1, static_cast<uint32_t>(colors));
        escaped += plain < static_cast<uint32_t>(colors);
        differing += (CountOf(fpu[i], colors) != expected);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(escaped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Views, ViewTest, ::testing::ValuesIn(views), [](const ::testing::TestParamInfo<View>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

uint16_t X87ControlWord()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void SetX87ControlWord(uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

// Started at 64-bit precision (as mingw starts its main thread), the x87 kernel still counts
// at double precision and hands the caller's control word back.
TEST(X87Kernel, SetsDoublePrecisionItselfAndRestoresTheControlWord)
{
    const RenderSettings saved = renderSettings;
    const View& deep = views[6];
    renderSettings.colorCount = deep.colors;
    renderSettings.maxIterations = deep.colors;
    renderSettings.bailout = 4;
    const size_t n = static_cast<size_t>(deep.width) * deep.height;
    std::vector<uint32_t> reference(n), extended(n);
    IterateFpu(reference.data(), deep.width, deep.height, deep.xMin, deep.yMin, deep.xMax, deep.yMax);

    const uint16_t before = X87ControlWord();
    for (uint16_t start : {uint16_t(0x037F), uint16_t(0x007F), uint16_t(0x0E7F)}) {  // 64 bits, 24 bits, rounding up
        SCOPED_TRACE(start);
        SetX87ControlWord(start);
        IterateFpu(extended.data(), deep.width, deep.height, deep.xMin, deep.yMin, deep.xMax, deep.yMax);
        const uint16_t after = X87ControlWord();
        SetX87ControlWord(before);
        EXPECT_EQ(after, start);
        EXPECT_EQ(extended, reference);
    }
    renderSettings = saved;
}

}  // namespace
