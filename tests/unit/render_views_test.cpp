#include "render/cpu.h"
#include "render/kernels.h"
#include "render/render_settings.h"
#include "tests/unit/kernel_models.h"
#include "tests/unit/kernel_table.h"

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
const View deepSpiral = {"deep spiral, width 1e-12", 0.743643887037151 - 5e-13, 0.743643887037151 + 5e-13,
                         0.131825904205330 - 3.75e-13, 0.131825904205330 + 3.75e-13, 128, 96, 4096};
const View views[] = {
    {"start view", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 200, 150, 64},
    {"start view, 32768 colours", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 64, 48, 32768},
    {"whole set", -1.0, 2.0, -1.5, 1.5, 160, 120, 4096},
    {"seahorse valley", 0.7445, 0.7475, 0.1, 0.10225, 160, 120, 512},
    {"seahorse valley, ragged width", 0.7445, 0.7475, 0.1, 0.10225, 46, 35, 32768},
    {"start view, odd group count", -4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 44, 33, 4096},
    {"spiral, x 0.743 to 0.746", 0.743, 0.746, 0.1305, 0.13275, 160, 120, 4096},
    deepSpiral,
};

void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

class ViewTest : public ::testing::TestWithParam<View> {
protected:
    // With colors other than 0, the view at that colour count (and as many iterations).
    std::vector<uint32_t> Render(KernelFunction kernel, int32_t colors = 0) const
    {
        const View& v = GetParam();
        // 16-byte aligned rows, as in the renderer's band buffers.
        std::vector<uint32_t> words(static_cast<size_t>(v.width) * v.height + 4);
        uint32_t* first = words.data();
        while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
        RunBandOf(kernel, PaletteFrame(colors != 0 ? colors : v.colors), first, v.width, v.height, v.xMin, v.yMin, v.xMax,
                  v.yMax);
        return std::vector<uint32_t>(first, first + static_cast<size_t>(v.width) * v.height);
    }
};

// Inverse of the packing; black is a point that never escaped (no count is 0 here).
uint32_t CountOf(uint32_t pixel, int32_t colors)
{
    const uint32_t k = colors == 64 ? 2 : colors == 512 ? 3 : colors == 4096 ? 4 : 5;
    const uint32_t m = (1u << k) - 1;
    const uint32_t count = ((pixel >> (8 - k)) & m) | (((pixel >> (16 - k)) & m) << k) | (((pixel >> (24 - k)) & m) << (2 * k));
    return count == 0 ? static_cast<uint32_t>(colors) : count;
}

ModelFrame FrameOf(const View& v) { return ModelFrame{v.xMin, v.xMax, v.yMin, v.yMax, v.width, v.height, v.colors}; }

TEST_P(ViewTest, TheViewIsNotTrivial)
{
    std::set<uint32_t> colours;
    for (uint32_t p : Render(IterateCpp)) colours.insert(p);
    EXPECT_GE(colours.size(), 20u);
}

TEST_P(ViewTest, CppMatchesThePlainModel)
{
    EXPECT_EQ(DifferingPixels(Render(IterateCpp), CppModel(FrameOf(GetParam()))), 0u);
}

// SSE2 has points of its own (two running sums of 2 dx), so it is checked against its own
// model, not against the plain kernel.
TEST_P(ViewTest, Sse2MatchesATwoLaneModel)
{
    EXPECT_EQ(DifferingPixels(Render(IterateSse2), Sse2Model(FrameOf(GetParam()))), 0u);
}

TEST_P(ViewTest, Avx2MatchesThePlainModel)
{
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    const std::vector<uint32_t> avx2 = Render(IterateAvx2);
    EXPECT_EQ(DifferingPixels(avx2, CppModel(FrameOf(GetParam()))), 0u);
    EXPECT_EQ(avx2, Render(IterateCpp));
}

TEST_P(ViewTest, AvxMatchesASinglePrecisionModel)
{
    if (!HasAvx()) GTEST_SKIP() << "no AVX on this processor";
    const std::vector<uint32_t> avx = Render(IterateAvx);
    EXPECT_EQ(DifferingPixels(avx, SseModel(FrameOf(GetParam()))), 0u);
    EXPECT_EQ(avx, Render(IterateSse));
}

// The 512-bit forms of AVX and AVX2 at every colour count: their models' pixels, and the
// 256-bit kernels' of the same method.
TEST_P(ViewTest, WideLanesMatchTheirModelsAtEveryColourCount)
{
    if (!HasAvx512()) GTEST_SKIP() << "no AVX-512 on this processor: the 512-bit kernels cannot run here";
    for (int32_t colors : {64, 512, 4096, 32768}) {
        SCOPED_TRACE(::testing::Message() << colors << " colours");
        ModelFrame frame = FrameOf(GetParam());
        frame.colors = colors;
        const std::vector<uint32_t> avx2 = Render(IterateAvx2Wide, colors);
        EXPECT_EQ(DifferingPixels(avx2, CppModel(frame)), 0u);
        EXPECT_EQ(avx2, Render(IterateAvx2, colors));
        const std::vector<uint32_t> avx = Render(IterateAvxWide, colors);
        EXPECT_EQ(DifferingPixels(avx, SseModel(frame)), 0u);
        EXPECT_EQ(avx, Render(IterateAvx, colors));
    }
}

TEST_P(ViewTest, SseMatchesASinglePrecisionModel)
{
    EXPECT_EQ(DifferingPixels(Render(IterateSse), SseModel(FrameOf(GetParam()))), 0u);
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
    const View& deep = deepSpiral;
    const KernelFrame frame = PaletteFrame(deep.colors);
    const size_t n = static_cast<size_t>(deep.width) * deep.height;
    std::vector<uint32_t> reference(n), extended(n);
    RunBandOf(IterateFpu, frame, reference.data(), deep.width, deep.height, deep.xMin, deep.yMin, deep.xMax, deep.yMax);

    const uint16_t before = X87ControlWord();
    for (uint16_t start : {uint16_t(0x037F), uint16_t(0x007F), uint16_t(0x0E7F)}) {  // 64 bits, 24 bits, rounding up
        SCOPED_TRACE(start);
        SetX87ControlWord(start);
        RunBandOf(IterateFpu, frame, extended.data(), deep.width, deep.height, deep.xMin, deep.yMin, deep.xMax, deep.yMax);
        const uint16_t after = X87ControlWord();
        SetX87ControlWord(before);
        EXPECT_EQ(after, start);
        EXPECT_EQ(extended, reference);
    }
}

}  // namespace
