/*
 * Checks that colour schemes turn iteration counts into the right pixels, first by calling the
 * palette functions directly and then by rendering whole frames. The direct tests take the
 * standard packing as the reference: counts are packed, decoded or recoloured, and the result is
 * compared with SchemeColor. The frame tests run through a fixture that swaps the global settings
 * and frame buffer for its own and puts them back afterwards. They render one view in the standard
 * scheme, then again in each cycling scheme, and map the first frame to predict the second.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/cpu.h"
#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/palette.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

namespace {

// Each size is eight times the one before. The tests use 100 as a size outside this set, which has
// to take the fallback paths.
const int32_t paletteSizes[] = {64, 512, 4096, 32768};
// SCHEME_STANDARD is left out because it has no table and is compared with PackColor instead.
const int32_t cyclingSchemes[] = {SCHEME_GOLD, SCHEME_FIRE, SCHEME_ICE, SCHEME_GREY};

// Nothing is masked, so each component must stay within 0 to 255 or it spills into its neighbour.
// Rgb(0, 7, 100) gives 0x000764.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return (r << 16) | (g << 8) | b;
}

// Shift 16 picks red, 8 green and 0 blue. The result is signed so that two channels can be
// subtracted without wrapping: 7 - 10 is -3, not a huge unsigned number.
int Channel(uint32_t colour, int shift)
{
    return static_cast<int>((colour >> shift) & 0xFF);
}

TEST(ColorSchemes, NamesAndKeys)
{
    // Both lists follow the numeric order of the schemes and need an entry for every one, since
    // the loop below runs to colorSchemeCount.
    const char16_t* names[] = {u"標準", u"金と青", u"炎", u"氷", u"灰色"};
    const char* keys[] = {"standard", "gold", "fire", "ice", "grey"};
    for (int s = 0; s < colorSchemeCount; ++s) {
        // Wrapping one side in a u16string compares the text; two bare char16_t pointers would be
        // compared by address.
        EXPECT_EQ(std::u16string(colorSchemeNames[s]), names[s]);
        EXPECT_STREQ(colorSchemeKeys[s], keys[s]);
    }
    EXPECT_TRUE(IsColorScheme(SCHEME_STANDARD));
    EXPECT_TRUE(IsColorScheme(SCHEME_GREY));
    EXPECT_FALSE(IsColorScheme(-1));
    EXPECT_FALSE(IsColorScheme(colorSchemeCount));
}

// The standard scheme is the packing itself, count for count, the limit included.
TEST(ColorSchemes, StandardIsThePacking)
{
    for (int32_t size : paletteSizes) {
        // ASSERT ends the test at the first mismatch, so a broken packing doesn't print a line for
        // each of up to 32769 counts.
        for (uint32_t count = 0; count <= static_cast<uint32_t>(size); ++count)
            ASSERT_EQ(SchemeColor(SCHEME_STANDARD, count, size), PackColor(count, size)) << size << " " << count;
        EXPECT_EQ(SchemeTable(SCHEME_STANDARD, size), nullptr);
    }
    // Anything that is not a scheme or a palette size falls back to the packing too.
    EXPECT_EQ(SchemeColor(17, 37, 64), PackColor(37, 64));
    EXPECT_EQ(SchemeColor(SCHEME_FIRE, 37, 100), PackColor(37, 100));
    EXPECT_EQ(SchemeTable(SCHEME_FIRE, 100), nullptr);
    EXPECT_EQ(SchemeTable(-1, 64), nullptr);
}

// The ends of each scheme's gradient, where the stops put them, and black only inside.
TEST(ColorSchemes, EndsAndLimitMapAsDesigned)
{
    struct Case {
        int32_t scheme;
        uint32_t count;
        uint32_t colour;
    };
    const Case cases[] = {
        {SCHEME_GOLD, 64, Rgb(0, 7, 100)},       // a whole turn back at the first stop
        {SCHEME_GOLD, 10, Rgb(32, 107, 203)},
        {SCHEME_GOLD, 27, Rgb(237, 255, 255)},   // white
        {SCHEME_GOLD, 41, Rgb(255, 170, 0)},     // gold
        {SCHEME_FIRE, 64, Rgb(40, 0, 0)},        // the dark end
        {SCHEME_FIRE, 32, Rgb(255, 255, 230)},   // the light end, half a turn on
        {SCHEME_ICE, 64, Rgb(0, 10, 40)},
        {SCHEME_ICE, 32, Rgb(235, 250, 255)},
        {SCHEME_GREY, 64, Rgb(24, 24, 24)},
        {SCHEME_GREY, 32, Rgb(240, 240, 240)},
        {SCHEME_GREY, 16, Rgb(132, 132, 132)},
    };
    for (const Case& c : cases) {
        // Size 64 is missing because count 64 would be its limit, and so black, while the table
        // expects the gradient colour there.
        for (int32_t size : {512, 4096, 32768})
            EXPECT_EQ(SchemeColor(c.scheme, c.count, size), c.colour) << c.scheme << " " << c.count << " " << size;
    }
    for (int32_t scheme : cyclingSchemes) {
        for (int32_t size : paletteSizes) {
            const uint32_t n = static_cast<uint32_t>(size);
            EXPECT_EQ(SchemeColor(scheme, 0, size), 0u);
            EXPECT_EQ(SchemeColor(scheme, n, size), 0u) << "the limit is black";
            EXPECT_EQ(SchemeColor(scheme, n + 5, size), 0u);
            // Zero is reserved for count 0 and the limit, so even the darkest stop of a gradient
            // must keep some colour.
            for (uint32_t count = 1; count < n; ++count)
                ASSERT_NE(SchemeColor(scheme, count, size), 0u) << scheme << " " << size << " " << count;
            // The top byte stays 0, as in every pixel of the frame.
            EXPECT_EQ(SchemeColor(scheme, n - 1, size) >> 24, 0u);
        }
    }
}

// Smooth and cycling: a turn later the colour repeats, and neighbouring counts are close.
TEST(ColorSchemes, GradientsCycleSmoothly)
{
    for (int32_t scheme : cyclingSchemes) {
        // Both counts stay between 1 and 4095, since 0 and the limit are black and don't take part
        // in the cycle.
        for (uint32_t count = 1; count + schemeCycle < 4096; ++count)
            ASSERT_EQ(SchemeColor(scheme, count, 4096), SchemeColor(scheme, count + schemeCycle, 4096));
        // Running up to schemeCycle itself also compares the last colour of a turn with the first
        // of the next, where a badly joined gradient would jump.
        for (uint32_t count = 1; count <= schemeCycle; ++count) {
            const uint32_t a = SchemeColor(scheme, count, 4096);
            const uint32_t b = SchemeColor(scheme, count + 1, 4096);
            for (int shift : {0, 8, 16})
                EXPECT_LE(std::abs(Channel(a, shift) - Channel(b, shift)), 40) << scheme << " " << count;
        }
    }
}

TEST(ColorSchemes, TablesHoldTheSchemeForEveryCount)
{
    for (int32_t scheme : cyclingSchemes) {
        for (int32_t size : paletteSizes) {
            const uint32_t* table = SchemeTable(scheme, size);
            ASSERT_NE(table, nullptr);
            // The bound is inclusive: a table has size + 1 entries, the last one for the limit.
            for (uint32_t count = 0; count <= static_cast<uint32_t>(size); ++count)
                ASSERT_EQ(table[count], SchemeColor(scheme, count, size)) << scheme << " " << size << " " << count;
        }
    }
}

TEST(ColorSchemes, StandardPixelsDecodeToTheirCounts)
{
    for (int32_t size : paletteSizes) {
        // The limit is left out of the round trip because it packs to black, the same as count 0,
        // and so decodes to 0.
        for (uint32_t count = 0; count < static_cast<uint32_t>(size); ++count)
            ASSERT_EQ(UnpackCount(PackColor(count, size), size), count) << size;
        EXPECT_EQ(UnpackCount(PackColor(static_cast<uint32_t>(size), size), size), 0u) << "the limit is black";
    }
    EXPECT_EQ(UnpackCount(0x00FFFFFF, 100), 0u);
}

TEST(ColorSchemes, RecolouringMapsEachStandardPixel)
{
    for (int32_t size : paletteSizes) {
        std::vector<uint32_t> counts;
        // Steps of 7 never land on the limit, as the sizes are powers of two, so it is added
        // separately. The two 3s that follow give a drop in count and a repeated neighbour.
        for (uint32_t c = 0; c <= static_cast<uint32_t>(size); c += 7) counts.push_back(c);
        counts.push_back(static_cast<uint32_t>(size));
        counts.push_back(3);
        counts.push_back(3);
        std::vector<uint32_t> pixels;
        for (uint32_t c : counts) pixels.push_back(PackColor(c, size));
        // The copy is needed because RecolorStandardPixels works in place.
        const std::vector<uint32_t> standard = pixels;
        RecolorStandardPixels(pixels.data(), pixels.size(), SCHEME_STANDARD, size);
        EXPECT_EQ(pixels, standard);
        RecolorStandardPixels(pixels.data(), pixels.size(), SCHEME_ICE, size);
        // A pixel at the limit can't be told from count 0 once packed, so the expected colour is
        // looked up for 0.
        for (size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ(pixels[i], SchemeColor(SCHEME_ICE, counts[i] == static_cast<uint32_t>(size) ? 0 : counts[i], size)) << i;
    }
}

// Gives each test a private 96 by 64 frame buffer and known settings. Rendering works on globals,
// so these are saved first and restored at the end.
class SchemeFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = renderSettings;
        savedBuffer = frameBuffer;
        // Emptying the global after saving it keeps the earlier buffer out of the test's hands;
        // only the buffer created below is destroyed in TearDown.
        frameBuffer = FrameBuffer{};
        renderSettings = ProgramStartSettings();
        renderSettings.view = ViewRect{-1.0, 2.0, -1.5, 1.5};
        renderSettings.imageWidth = 96;
        renderSettings.imageHeight = 64;
        renderSettings.threadCount = 3;
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 96, 64));
    }
    // The order matters: the test's buffer is destroyed while the global still refers to it, and
    // only then is the saved one put back. This also runs when an assertion in SetUp fails.
    void TearDown() override
    {
        kernelsPackStandard = false;
        FreeWorkerBuffers(maxWorkers);
        DestroyFrameBuffer(&frameBuffer);
        frameBuffer = savedBuffer;
        renderSettings = saved;
        // Set after the settings are restored, because the copy would overwrite it. The worker
        // buffers were freed above, whatever the saved flag says.
        renderSettings.workerBuffersStale = true;
    }
    // Returns a copy of the pixels, since the next render reuses the same buffer. The check is an
    // EXPECT because ASSERT can't be used in a function that returns a value.
    std::vector<uint32_t> Render(int32_t scheme)
    {
        renderSettings.colorScheme = scheme;
        renderSettings.workerBuffersStale = true;
        EXPECT_TRUE(RenderFrame());
        return std::vector<uint32_t>(frameBuffer.pixels, frameBuffer.pixels + 96 * 64);
    }
    RenderSettings saved;
    FrameBuffer savedBuffer;
};

// Every kernel stores the scheme's colour of the count it found: the same frame in the standard
// packing, decoded and mapped, gives the scheme's frame; with kernelsPackStandard the scheme
// is left out.
TEST_F(SchemeFrames, EveryKernelStoresTheSchemesColours)
{
    for (int32_t method = 0; method < methodCount; ++method) {
        if (!KernelForMethod(method)) continue;
        for (int32_t size : {64, 4096}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " colours " << size);
            renderSettings.method = method;
            // Palette size and iteration limit are kept equal, so a point that reaches the limit
            // gets the count that packs to black.
            renderSettings.colorCount = renderSettings.maxIterations = size;
            const std::vector<uint32_t> standard = Render(SCHEME_STANDARD);
            for (int32_t scheme : cyclingSchemes) {
                const std::vector<uint32_t> mapped = Render(scheme);
                size_t black = 0;
                for (size_t i = 0; i < standard.size(); ++i) {
                    ASSERT_EQ(mapped[i], SchemeColor(scheme, UnpackCount(standard[i], size), size)) << i;
                    // Counts the black pixels; without any, the comparison would pass without
                    // having tried the limit.
                    black += standard[i] == 0;
                }
                EXPECT_GT(black, 0u) << "the frame holds points inside the set";
                // With the flag set, a render with a cycling scheme selected must still match the
                // standard frame pixel for pixel. It is cleared again before the next scheme is
                // rendered.
                kernelsPackStandard = true;
                EXPECT_EQ(Render(scheme), standard);
                kernelsPackStandard = false;
            }
        }
    }
}

}  // namespace
