#include "render/cpu.h"
#include "render/kernels.h"
#include "render/render_settings.h"
#include "tests/unit/kernel_models.h"
#include "tests/unit/kernel_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace {

// Each test builds the band record of its palette.
class KernelTest : public ::testing::Test {
protected:
    void UsePalette(int32_t colors) { frame = PaletteFrame(colors); }
    std::vector<uint32_t> RunKernel(KernelFunction kernel, int32_t width, int32_t rows, double xMin, double yMin, double xMax,
                                    double yMax);
    KernelFrame frame = PaletteFrame(64);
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

const std::vector<TestKernel> allKernels = KernelsHere();

std::vector<uint32_t> KernelTest::RunKernel(KernelFunction kernel, int32_t width, int32_t rows, double xMin, double yMin,
                                            double xMax, double yMax)
{
    Band band(width, rows);
    RunBandOf(kernel, frame, band.first, width, rows, xMin, yMin, xMax, yMax);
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

bool Yes() { return true; }
bool No() { return false; }

TEST(KernelForMethod, MapsEachMethodToItsKernel)
{
    EXPECT_EQ(KernelForMethod(METHOD_FPU), &IterateFpu);
    EXPECT_EQ(KernelForMethod(METHOD_SSE), &IterateSse);
    EXPECT_EQ(KernelForMethod(METHOD_CPP), &IterateCpp);
    EXPECT_EQ(KernelForMethod(METHOD_SSE2), &IterateSse2);
    EXPECT_EQ(KernelForMethod(METHOD_AVX), HasAvx512() ? &IterateAvxWide : HasAvx() ? &IterateAvx : nullptr);
    EXPECT_EQ(KernelForMethod(METHOD_AVX2), HasAvx512() ? &IterateAvx2Wide : HasAvx2() ? &IterateAvx2 : nullptr);
    for (int32_t method : {-1, 7, 1000}) EXPECT_EQ(KernelForMethod(method), nullptr) << method;
}

// The 512-bit kernels where the probe for AVX-512 says yes, and only where the method's own
// instructions are there too; a null probe is a no.
TEST(KernelForMethod, TheAvxKernelsOnlyWhereTheProcessorHasThem)
{
    struct Case {
        bool (*avx)();
        bool (*avx2)();
        bool (*avx512)();
        KernelFunction expectAvx;
        RowKernelFunction expectAvxRows;
        KernelFunction expectAvx2;
        RowKernelFunction expectAvx2Rows;
    };
    const Case cases[] = {
        {No, No, No, nullptr, nullptr, nullptr, nullptr},
        {Yes, No, No, IterateAvx, IterateAvxRows, nullptr, nullptr},
        {Yes, Yes, No, IterateAvx, IterateAvxRows, IterateAvx2, IterateAvx2Rows},
        {Yes, Yes, nullptr, IterateAvx, IterateAvxRows, IterateAvx2, IterateAvx2Rows},
        {Yes, Yes, Yes, IterateAvxWide, IterateAvxWideRows, IterateAvx2Wide, IterateAvx2WideRows},
        {Yes, No, Yes, IterateAvxWide, IterateAvxWideRows, nullptr, nullptr},
        {No, No, Yes, nullptr, nullptr, nullptr, nullptr},
        {nullptr, nullptr, Yes, nullptr, nullptr, nullptr, nullptr},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        kernelProbes = KernelProbes{c.avx, c.avx2, c.avx512};
        EXPECT_EQ(KernelForMethod(METHOD_AVX), c.expectAvx);
        EXPECT_EQ(KernelForMethod(METHOD_AVX2), c.expectAvx2);
        const MethodKernels avx = KernelsForMethod(METHOD_AVX);
        EXPECT_EQ(avx.rows, c.expectAvxRows);
        if (c.expectAvx) {
            EXPECT_EQ(avx.precision, ROWS_IN_FLOAT);
        }
        const MethodKernels avx2 = KernelsForMethod(METHOD_AVX2);
        EXPECT_EQ(avx2.rows, c.expectAvx2Rows);
        EXPECT_EQ(avx2.precision, ROWS_IN_DOUBLE);
        // The other methods never depend on the probes.
        EXPECT_EQ(KernelForMethod(METHOD_SSE), &IterateSse);
        EXPECT_EQ(KernelForMethod(METHOD_SSE2), &IterateSse2);
    }
    kernelProbes = defaultKernelProbes;
}

TEST(KernelsForMethod, EachKernelWalksItsRowsInItsOwnPrecision)
{
    struct Case { int32_t method; RowKernelFunction rows; RowPrecision precision; };
    const Case cases[] = {
        {METHOD_FPU, IterateFpuRows, ROWS_IN_DOUBLE}, {METHOD_SSE, IterateSseRows, ROWS_IN_FLOAT},
        {METHOD_CPP, IterateCppRows, ROWS_IN_DOUBLE}, {METHOD_SSE2, IterateSse2Rows, ROWS_IN_DOUBLE},
        {METHOD_AVX, IterateAvxRows, ROWS_IN_FLOAT},  {METHOD_AVX2, IterateAvx2Rows, ROWS_IN_DOUBLE},
        {METHOD_DEEP, IterateDeepAvx2Rows, ROWS_IN_DOUBLE},
    };
    kernelProbes = KernelProbes{Yes, Yes, No};
    for (const Case& c : cases) {
        const MethodKernels k = KernelsForMethod(c.method);
        EXPECT_EQ(k.band, KernelForMethod(c.method)) << c.method;
        EXPECT_EQ(k.rows, c.rows) << c.method;
        EXPECT_EQ(k.precision, c.precision) << c.method;
    }
    // DEEP is always offered: its lanes at the widest width the probes allow, else its scalar loop.
    const struct {
        KernelProbes probes;
        KernelFunction band;
        RowKernelFunction rows;
    } deep[] = {
        {KernelProbes{No, No, No}, IterateDeep, IterateDeepRows},
        {KernelProbes{Yes, No, Yes}, IterateDeep, IterateDeepRows},
        {KernelProbes{Yes, Yes, No}, IterateDeepAvx2, IterateDeepAvx2Rows},
        {KernelProbes{Yes, Yes, Yes}, IterateDeepWide, IterateDeepWideRows},
    };
    for (const auto& d : deep) {
        kernelProbes = d.probes;
        const MethodKernels k = KernelsForMethod(METHOD_DEEP);
        EXPECT_EQ(k.band, d.band);
        EXPECT_EQ(k.rows, d.rows);
        EXPECT_EQ(k.precision, ROWS_IN_DOUBLE);
    }
    kernelProbes = defaultKernelProbes;
    const MethodKernels none = KernelsForMethod(7);
    EXPECT_EQ(none.band, nullptr);
    EXPECT_EQ(none.rows, nullptr);
}

// A band's rows: the double walk subtracts dy from yMax row by row, the float walk adds the
// single-precision step to the rounded yMax.
TEST(BandRowWalk, RunningSumsInTheKernelsPrecision)
{
    const double yMin = -1.1, yMax = 0.7;
    const int32_t rows = 7;
    const RowWalk d = BandRowWalk(ROWS_IN_DOUBLE, rows, yMin, yMax);
    double y = yMax;
    double walked = d.first;
    for (int r = 0; r < 20; ++r) {
        EXPECT_EQ(walked, y) << r;
        y -= (yMax - yMin) / rows;
        walked = NextRowY(d, walked);
    }
    const RowWalk f = BandRowWalk(ROWS_IN_FLOAT, rows, yMin, yMax);
    const float step = (static_cast<float>(yMin) - static_cast<float>(yMax)) / static_cast<float>(rows);
    float fy = static_cast<float>(yMax);
    walked = f.first;
    for (int r = 0; r < 20; ++r) {
        EXPECT_EQ(walked, static_cast<double>(fy)) << r;
        fy = fy + step;
        walked = NextRowY(f, walked);
    }
    EXPECT_NE(static_cast<double>(static_cast<float>(yMax)), yMax);  // the two walks really differ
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
    if (HasAvx()) {
        EXPECT_TRUE(HasSse2());
    }
    if (HasAvx2()) {
        EXPECT_TRUE(HasAvx());
    }
    if (HasAvx512()) {
        EXPECT_TRUE(HasAvx2());
    }
    // The compiler's own probe, which also asks whether the system saves the YMM registers
    // (and the opmask and ZMM state for AVX-512).
    __builtin_cpu_init();
    EXPECT_EQ(HasAvx(), __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(HasAvx2(), __builtin_cpu_supports("avx2") != 0);
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("bmi2");
    EXPECT_EQ(HasAvx512(), avx512);
}

// xMin -2, xMax 2, yMin -1, yMax 1 at 4 x 2: dx = dy = 1, rows y = 1 and y = 0, x = -2..1.
TEST_F(KernelTest, TheFourByTwoBandAtUnitSteps)
{
    SkipKernelsNotHere();
    UsePalette(64);
    const std::vector<uint32_t> plain = {0x40, 0x80, 0, 0xC0, 0x40, 0x80, 0, 0};  // counts 1 2 64 3 / 1 2 64 64
    const std::vector<uint32_t> x87 = {0x80, 0xC0, 0, 0x4000, 0x80, 0xC0, 0, 0};  // counts 2 3 64 4 / 2 3 64 64
    EXPECT_EQ(RunKernel(IterateCpp, 4, 2, -2, -1, 2, 1), plain);
    EXPECT_EQ(RunKernel(IterateSse, 4, 2, -2, -1, 2, 1), plain);
    EXPECT_EQ(RunKernel(IterateSse2, 4, 2, -2, -1, 2, 1), plain);
    EXPECT_EQ(RunKernel(IterateFpu, 4, 2, -2, -1, 2, 1), x87);
    for (const TestKernel& k : allKernels) {
        if (k.kernel == IterateFpu) continue;
        EXPECT_EQ(RunKernel(k.kernel, 4, 2, -2, -1, 2, 1), plain) << k.name;
    }
}

// c = 2 sits exactly on the bailout (|z1|^2 = 4) and counts as escaped although its orbit stays
// at 2; here it shares a group with c = 0 and c = 1, which never escape.
TEST_F(KernelTest, TheBailoutItselfCountsAsEscaped)
{
    SkipKernelsNotHere();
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
        for (const TestKernel& k : allKernels) {
            if (k.kernel == IterateFpu) continue;
            EXPECT_EQ(RunKernel(k.kernel, 4, 1, 0, -1, 4, 0), plain) << k.name;
        }
    }
}

TEST_F(KernelTest, PointsThatAreNotNumbersOrInfiniteEscapeAtOnce)
{
    SkipKernelsNotHere();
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
        for (const TestKernel& k : allKernels) {
            if (k.kernel == IterateFpu) continue;
            EXPECT_EQ(RunKernel(k.kernel, 4, 1, c.xMin, -1, c.xMax, 0), std::vector<uint32_t>(4, PackColor(1, 512))) << k.name;
        }
    }
}

TEST_F(KernelTest, EmptyBandsLeaveTheBufferUntouched)
{
    SkipKernelsNotHere();
    UsePalette(64);
    struct Case { int32_t width, rows; };
    const Case cases[] = {{4, 0}, {0, 3}, {-4, 2}, {4, -1}, {0, 0}};
    for (const TestKernel& k : allKernels) {
        for (const Case& c : cases) {
            SCOPED_TRACE(k.name);
            Band band(8, 4, 0x12345678u);
            RunBandOf(k.kernel, frame, band.first, c.width, c.rows, -2, -1, 2, 1);
            for (uint32_t word : band.words) ASSERT_EQ(word, 0x12345678u) << c.width << "x" << c.rows;
        }
    }
    // Too narrow for a group is still filled, one pixel at a time.
    for (const TestKernel& k : allKernels) {
        SCOPED_TRACE(k.name);
        Band band(1, 2, 0x12345678u);
        RunBandOf(k.kernel, frame, band.first, 1, 2, -2, -1, 2, 1);
        EXPECT_NE(band.first[0], 0x12345678u);
        EXPECT_NE(band.first[1], 0x12345678u);
        EXPECT_EQ(band.first[2], 0x12345678u);
    }
}

TEST_F(KernelTest, AKernelWritesExactlyItsBandAndNothingAround)
{
    SkipKernelsNotHere();
    UsePalette(64);
    for (const TestKernel& k : allKernels) {
        for (int32_t width : {4, 5, 6, 7, 8}) {
            SCOPED_TRACE(k.name);
            const int32_t rows = 3;
            std::vector<uint32_t> words(static_cast<size_t>(width) * rows + 8, 0x12345678u);
            uint32_t* first = words.data() + 4;  // deliberately not on 16 bytes
            RunBandOf(k.kernel, frame, first, width, rows, -2, -1, 1, 1);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], 0x12345678u);
            for (size_t i = 4 + static_cast<size_t>(width) * rows; i < words.size(); ++i) EXPECT_EQ(words[i], 0x12345678u);
            for (int32_t i = 0; i < width * rows; ++i) EXPECT_NE(first[i], 0x12345678u) << width << " word " << i;
        }
    }
}

// Widths that are not a multiple of the group: the rows stay width words apart, and the
// last partial group holds the pixels of the kernel's own points there.
TEST_F(KernelTest, PartialGroupsHoldThePixelsOfTheKernelsOwnPoints)
{
    SkipKernelsNotHere();
    UsePalette(512);
    const int32_t rows = 5;
    for (int32_t width : {5, 6, 7}) {
        SCOPED_TRACE(width);
        const double xMin = -2.0, dx = 0.37;
        const ModelFrame frame{xMin, xMin + dx * width, -1.2, 1.1, width, rows, 512};
        const std::vector<uint32_t> cpp = CppModel(frame);
        for (const TestKernel& k : KernelsHere(PlainPoints)) {
            EXPECT_EQ(RunKernel(k.kernel, width, rows, frame.xMin, frame.yMin, frame.xMax, frame.yMax), cpp) << k.name;
        }
        EXPECT_EQ(RunKernel(IterateSse2, width, rows, frame.xMin, frame.yMin, frame.xMax, frame.yMax), Sse2Model(frame));
        for (const TestKernel& k : KernelsHere(SinglePoints)) {
            EXPECT_EQ(RunKernel(k.kernel, width, rows, frame.xMin, frame.yMin, frame.xMax, frame.yMax), SseModel(frame)) << k.name;
        }
    }
}

// Rows of 1 to 19 pixels: fewer pixels than a vector kernel has lanes, a row ending inside a
// vector, pixels of several rows in flight at once. Every kernel agrees with its model.
TEST_F(KernelTest, NarrowAndRaggedBandsAgreeWithTheModels)
{
    SkipKernelsNotHere();
    UsePalette(4096);
    for (int32_t width = 1; width < 20; ++width) {
        for (int32_t rows : {1, 3, 8}) {
            SCOPED_TRACE(::testing::Message() << width << " x " << rows);
            const ModelFrame frame{-0.7, 0.9, -0.2, 1.1, width, rows, 4096};
            const std::vector<uint32_t> cpp = CppModel(frame);
            const std::vector<uint32_t> sse = SseModel(frame);
            for (const TestKernel& k : KernelsHere(PlainPoints)) EXPECT_EQ(RunKernel(k.kernel, width, rows, -0.7, -0.2, 0.9, 1.1), cpp) << k.name;
            EXPECT_EQ(RunKernel(IterateSse2, width, rows, -0.7, -0.2, 0.9, 1.1), Sse2Model(frame));
            for (const TestKernel& k : KernelsHere(SinglePoints)) EXPECT_EQ(RunKernel(k.kernel, width, rows, -0.7, -0.2, 0.9, 1.1), sse) << k.name;
        }
    }
}

// The top row of the start view at 800 x 600: at column 400 the SSE2 lane's running sum of
// 2 dx and the plain kernel's running sum of dx round to different points, which escape after
// 43 and 44 steps. Each kernel keeps its own points along the whole row.
TEST_F(KernelTest, Sse2LanesRunTwoSumsOfTwoDxWhereThePlainKernelRunsOne)
{
    for (int32_t colors : {64, 32768}) {
        SCOPED_TRACE(colors);
        UsePalette(colors);
        // One row: y = yMax = 1 as in row 0 of the 600-row frame; the row step does not matter.
        const ModelFrame frame{-4.0 / 3.0, 4.0 / 3.0, 1.0 - 2.0 / 600, 1.0, 800, 1, colors};
        const std::vector<uint32_t> sse2 = RunKernel(IterateSse2, 800, 1, frame.xMin, frame.yMin, frame.xMax, frame.yMax);
        const std::vector<uint32_t> cpp = RunKernel(IterateCpp, 800, 1, frame.xMin, frame.yMin, frame.xMax, frame.yMax);
        EXPECT_EQ(sse2[400], PackColor(43, colors));
        EXPECT_EQ(cpp[400], PackColor(44, colors));
        EXPECT_EQ(sse2, Sse2Model(frame));
        EXPECT_EQ(cpp, CppModel(frame));
    }
}

// One interior point (c = 0) among points that escape at once: the others keep their own
// counts, and the interior one runs the whole limit, also where it is the last pixel left.
TEST_F(KernelTest, AnInteriorPointDoesNotHoldItsNeighbours)
{
    SkipKernelsNotHere();
    UsePalette(64);
    // Row y = 0, x = -3, -2, ..., 4 with dx = 1: c = 0 at column 3, c = -1 (period 2) at 2.
    const std::vector<uint32_t> cpp = RunKernel(IterateCpp, 8, 1, -3, -1, 5, 0);
    EXPECT_EQ(cpp[3], 0u);
    EXPECT_EQ(cpp[4], 0u);  // c = 1 never escapes either
    EXPECT_EQ(cpp[0], PackColor(1, 64));
    for (const TestKernel& k : allKernels) {
        if (k.kernel == IterateFpu) continue;
        EXPECT_EQ(RunKernel(k.kernel, 8, 1, -3, -1, 5, 0), cpp) << k.name;
        EXPECT_EQ(RunKernel(k.kernel, 4, 1, -3, -1, 1, 0), std::vector<uint32_t>(cpp.begin(), cpp.begin() + 4)) << k.name;
    }
}

TEST_F(KernelTest, NoIterationLimitMeansCountZero)
{
    SkipKernelsNotHere();
    for (const TestKernel& k : allKernels) {
        SCOPED_TRACE(k.name);
        frame = KernelFrame{0, 64, 4, KernelSkips{true, true}, nullptr, nullptr};
        EXPECT_EQ(RunKernel(k.kernel, 4, 2, -2, -1, 2, 1), std::vector<uint32_t>(8, PackColor(0, 64)));
        frame.maxIterations = -5;
        EXPECT_EQ(RunKernel(k.kernel, 4, 2, -2, -1, 2, 1), std::vector<uint32_t>(8, PackColor(0, 64)));
    }
}

TEST_F(KernelTest, ScalarKernelsUseTheBailoutSetting)
{
    // With a bailout of 9, c = 2 (orbit 0, -2, 2, 2, ...) never escapes, while c = 3 escapes
    // at z1 (s = 9). The vector kernels keep 4 as their own constant.
    UsePalette(64);
    frame.bailout = 9;
    const std::vector<uint32_t> cpp = RunKernel(IterateCpp, 2, 1, 2, -1, 4, 0);
    EXPECT_EQ(cpp, (std::vector<uint32_t>{0, PackColor(1, 64)}));
    EXPECT_EQ(RunKernel(IterateFpu, 2, 1, 2, -1, 4, 0), (std::vector<uint32_t>{0, PackColor(2, 64)}));
}

}  // namespace
