#include "render/cpu.h"
#include "render/kernels.h"
#include "render/render_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace {

// Keeps the process-wide settings as they were before each test.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { saved = renderSettings; }
    void TearDown() override { renderSettings = saved; }
    void UsePalette(int32_t colors)
    {
        renderSettings.colorCount = colors;
        renderSettings.maxIterations = colors;
        renderSettings.bailout = 4;
    }
    RenderSettings saved;
};

// A band buffer on a 16-byte boundary, as the renderer provides, with a sentinel around it.
struct Band {
    Band(int32_t width, int32_t rows, uint32_t fill = 0xA5A5A5A5u)
        : words(static_cast<size_t>(width) * static_cast<size_t>(rows) + 8, fill)
    {
        first = words.data();
        while (reinterpret_cast<uintptr_t>(first) % 16 != 0) ++first;
        count = static_cast<size_t>(width) * static_cast<size_t>(rows);
    }
    std::vector<uint32_t> Pixels() const { return std::vector<uint32_t>(first, first + count); }
    std::vector<uint32_t> words;
    uint32_t* first;
    size_t count;
};

struct NamedKernel {
    const char* name;
    KernelFunction kernel;
};
const NamedKernel allKernels[] = {
    {"FPU", IterateFpu}, {"SSE", IterateSse}, {"CPP", IterateCpp}, {"SSE2", IterateSse2}};

std::vector<uint32_t> RunKernel(KernelFunction kernel, int32_t width, int32_t rows, double xMin, double yMin, double xMax,
                          double yMax)
{
    Band band(width, rows);
    kernel(band.first, width, rows, xMin, yMin, xMax, yMax);
    return band.Pixels();
}

uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) { return (red << 16) | (green << 8) | blue; }

TEST(PackColor, PlacesTheCountBitsInTheTopOfEachByte)
{
    struct Case { int32_t colors; uint32_t of37; uint32_t ofLast; };
    const Case cases[] = {
        {64, Rgb(0x80, 0x40, 0x40), Rgb(0xC0, 0xC0, 0xC0)},
        {512, Rgb(0x00, 0x80, 0xA0), Rgb(0xE0, 0xE0, 0xE0)},
        {4096, Rgb(0x00, 0x20, 0x50), Rgb(0xF0, 0xF0, 0xF0)},
        {32768, Rgb(0x00, 0x08, 0x28), Rgb(0xF8, 0xF8, 0xF8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colors);
        EXPECT_EQ(PackColor(37, c.colors), c.of37);
        EXPECT_EQ(PackColor(static_cast<uint32_t>(c.colors) - 1, c.colors), c.ofLast);
        EXPECT_EQ(PackColor(static_cast<uint32_t>(c.colors), c.colors), 0u);  // never escaped: black
        EXPECT_EQ(PackColor(0, c.colors), 0u);
    }
}

TEST(PackColor, GivesExactlyColorCountDistinctColoursWithTheTopByteClear)
{
    for (int32_t colors : {64, 512, 4096, 32768}) {
        SCOPED_TRACE(colors);
        std::vector<bool> seen(1u << 24, false);
        int distinct = 0;
        for (uint32_t count = 0; count < static_cast<uint32_t>(colors); ++count) {
            const uint32_t pixel = PackColor(count, colors);
            ASSERT_EQ(pixel >> 24, 0u);
            if (!seen[pixel]) {
                seen[pixel] = true;
                ++distinct;
            }
        }
        EXPECT_EQ(distinct, colors);
        // Bits from 3k upwards are ignored.
        EXPECT_EQ(PackColor(static_cast<uint32_t>(colors) + 37, colors), PackColor(37, colors));
    }
}

TEST(PackColor, AnUnknownPaletteSizeIsBlack)
{
    for (int32_t colors : {0, -64, 63, 100, 65536}) EXPECT_EQ(PackColor(37, colors), 0u) << colors;
}

TEST(KernelForMethod, MapsEachMethodToItsKernel)
{
    EXPECT_EQ(KernelForMethod(METHOD_FPU), &IterateFpu);
    EXPECT_EQ(KernelForMethod(METHOD_SSE), &IterateSse);
    EXPECT_EQ(KernelForMethod(METHOD_CPP), &IterateCpp);
    EXPECT_EQ(KernelForMethod(METHOD_SSE2), &IterateSse2);
    for (int32_t method : {4, 5, -1, 6, 1000}) EXPECT_EQ(KernelForMethod(method), nullptr) << method;
}

TEST(Cpu, ProbesAgree)
{
#if defined(__x86_64__)
    EXPECT_TRUE(HasSse());
    EXPECT_TRUE(HasSse2());
#endif
    if (HasSse2()) {
        EXPECT_TRUE(HasSse());
    }
}

// xMin -2, xMax 2, yMin -1, yMax 1 at 4 x 2: dx = dy = 1, rows y = 1 and y = 0, x = -2..1.
TEST_F(KernelTest, TheFourByTwoBandAtUnitSteps)
{
    UsePalette(64);
    const std::vector<uint32_t> plain = {0x40, 0x80, 0, 0xC0, 0x40, 0x80, 0, 0};  // counts 1 2 64 3 / 1 2 64 64
    const std::vector<uint32_t> x87 = {0x80, 0xC0, 0, 0x4000, 0x80, 0xC0, 0, 0};  // counts 2 3 64 4 / 2 3 64 64
    EXPECT_EQ(RunKernel(IterateCpp, 4, 2, -2, -1, 2, 1), plain);
    EXPECT_EQ(RunKernel(IterateSse, 4, 2, -2, -1, 2, 1), plain);
    EXPECT_EQ(RunKernel(IterateSse2, 4, 2, -2, -1, 2, 1), plain);
    EXPECT_EQ(RunKernel(IterateFpu, 4, 2, -2, -1, 2, 1), x87);
}

// c = 2 sits exactly on the bailout (|z1|^2 = 4) and counts as escaped although its orbit stays
// at 2; here it shares a group with c = 0 and c = 1, which never escape.
TEST_F(KernelTest, TheBailoutItselfCountsAsEscaped)
{
    for (int32_t colors : {64, 4096}) {
        SCOPED_TRACE(colors);
        UsePalette(colors);
        const uint32_t black = 0;
        // Row y = 0 with x = 0, 1, 2, 3.
        const std::vector<uint32_t> plain = {black, black, PackColor(1, colors), PackColor(1, colors)};
        const std::vector<uint32_t> x87 = {black, black, PackColor(2, colors), PackColor(2, colors)};
        EXPECT_EQ(RunKernel(IterateCpp, 4, 1, 0, -1, 4, 0), plain);
        EXPECT_EQ(RunKernel(IterateSse, 4, 1, 0, -1, 4, 0), plain);
        EXPECT_EQ(RunKernel(IterateSse2, 4, 1, 0, -1, 4, 0), plain);
        EXPECT_EQ(RunKernel(IterateFpu, 4, 1, 0, -1, 4, 0), x87);
    }
}

TEST_F(KernelTest, PointsThatAreNotNumbersOrInfiniteEscapeAtOnce)
{
    UsePalette(512);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double xMin, xMax; };
    const Case cases[] = {{nan, 1.0}, {-inf, 0.0}, {1e300, 2e300}, {inf, inf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xMin);
        const std::vector<uint32_t> cpp = RunKernel(IterateCpp, 4, 1, c.xMin, -1, c.xMax, 0);
        const std::vector<uint32_t> sse2 = RunKernel(IterateSse2, 4, 1, c.xMin, -1, c.xMax, 0);
        const std::vector<uint32_t> fpu = RunKernel(IterateFpu, 4, 1, c.xMin, -1, c.xMax, 0);
        // z0 = 0 passes, z1 = -c is not below 4 in any ordered sense.
        for (size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(cpp[j], PackColor(1, 512)) << j;
            EXPECT_EQ(sse2[j], PackColor(1, 512)) << j;
            EXPECT_EQ(fpu[j], PackColor(2, 512)) << j;
        }
        EXPECT_EQ(RunKernel(IterateSse, 4, 1, c.xMin, -1, c.xMax, 0), std::vector<uint32_t>(4, PackColor(1, 512)));
    }
}

TEST_F(KernelTest, EmptyBandsLeaveTheBufferUntouched)
{
    UsePalette(64);
    struct Case { int32_t width, rows; };
    const Case cases[] = {{4, 0}, {0, 3}, {-4, 2}, {4, -1}, {0, 0}};
    for (const NamedKernel& k : allKernels) {
        for (const Case& c : cases) {
            SCOPED_TRACE(k.name);
            Band band(8, 4, 0x12345678u);
            k.kernel(band.first, c.width, c.rows, -2, -1, 2, 1);
            for (uint32_t word : band.words) ASSERT_EQ(word, 0x12345678u) << c.width << "x" << c.rows;
        }
    }
    // Too narrow for a group is still filled, one pixel at a time.
    for (const NamedKernel& k : allKernels) {
        SCOPED_TRACE(k.name);
        Band band(1, 2, 0x12345678u);
        k.kernel(band.first, 1, 2, -2, -1, 2, 1);
        EXPECT_NE(band.first[0], 0x12345678u);
        EXPECT_NE(band.first[1], 0x12345678u);
        EXPECT_EQ(band.first[2], 0x12345678u);
    }
}

TEST_F(KernelTest, AKernelWritesExactlyItsBandAndNothingAround)
{
    UsePalette(64);
    for (const NamedKernel& k : allKernels) {
        for (int32_t width : {4, 5, 6, 7, 8}) {
            SCOPED_TRACE(k.name);
            const int32_t rows = 3;
            std::vector<uint32_t> words(static_cast<size_t>(width) * rows + 8, 0x12345678u);
            uint32_t* first = words.data() + 4;  // deliberately not on 16 bytes
            k.kernel(first, width, rows, -2, -1, 1, 1);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], 0x12345678u);
            for (size_t i = 4 + static_cast<size_t>(width) * rows; i < words.size(); ++i) EXPECT_EQ(words[i], 0x12345678u);
            for (int32_t i = 0; i < width * rows; ++i) EXPECT_NE(first[i], 0x12345678u) << width << " word " << i;
        }
    }
}

// Widths that are not a multiple of the group: the rows stay width words apart, and the
// last partial group holds the pixels a wider row would have there.
TEST_F(KernelTest, PartialGroupsAreThePixelsOfAWiderRow)
{
    UsePalette(512);
    const int32_t rows = 5;
    for (int32_t width : {5, 6, 7}) {
        SCOPED_TRACE(width);
        // Same dx for the narrow band and the wide one: xMax scales with the width.
        const double xMin = -2.0, dx = 0.37;
        const std::vector<uint32_t> cpp = RunKernel(IterateCpp, width, rows, xMin, -1.2, xMin + dx * width, 1.1);
        EXPECT_EQ(RunKernel(IterateSse2, width, rows, xMin, -1.2, xMin + dx * width, 1.1), cpp);
    }
}

TEST_F(KernelTest, NoIterationLimitMeansCountZero)
{
    for (const NamedKernel& k : allKernels) {
        SCOPED_TRACE(k.name);
        renderSettings.colorCount = 64;
        renderSettings.maxIterations = 0;
        EXPECT_EQ(RunKernel(k.kernel, 4, 2, -2, -1, 2, 1), std::vector<uint32_t>(8, PackColor(0, 64)));
        renderSettings.maxIterations = -5;
        EXPECT_EQ(RunKernel(k.kernel, 4, 2, -2, -1, 2, 1), std::vector<uint32_t>(8, PackColor(0, 64)));
    }
}

TEST_F(KernelTest, ScalarKernelsUseTheBailoutSetting)
{
    // With a bailout of 9, c = 2 (orbit 0, -2, 2, 2, ...) never escapes, while c = 3 escapes
    // at z1 (s = 9). The vector kernels keep 4 as their own constant.
    UsePalette(64);
    renderSettings.bailout = 9;
    const std::vector<uint32_t> cpp = RunKernel(IterateCpp, 2, 1, 2, -1, 4, 0);
    EXPECT_EQ(cpp, (std::vector<uint32_t>{0, PackColor(1, 64)}));
    EXPECT_EQ(RunKernel(IterateFpu, 2, 1, 2, -1, 4, 0), (std::vector<uint32_t>{0, PackColor(2, 64)}));
}

}  // namespace
