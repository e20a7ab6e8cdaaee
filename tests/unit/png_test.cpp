/*
 * Renders frames, saves each as BMP and as PNG, and checks that stb_image decodes the PNG to the
 * pixels read straight out of the BMP, so a separate decoder judges the PNG writer. The fixture
 * lends the global renderSettings and frameBuffer to a test, with a folder of its own, and puts
 * them back afterwards. The remaining tests cover failed saves and the choice of format from a
 * path, which needs no rendering.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/bmp.h"
#include "export/png.h"
#include "render/frame_buffer.h"
#include "render/palette.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a missing PNG shows up at the size
// assertion in the caller.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture's pixels as 0x00RRGGBB, top row first, read back by stb_image.
bool DecodePng(const std::string& bytes, int* width, int* height, std::vector<uint32_t>* pixels)
{
    int channels = 0;
    // The final 3 forces three bytes per pixel in data, while channels still receives the file's
    // own count. A PNG with an alpha channel would therefore decode, yet fail the return check.
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), width, height, &channels, 3);
    if (!data) return false;
    pixels->clear();
    for (int i = 0; i < *width * *height; ++i)
        pixels->push_back((uint32_t{data[3 * i]} << 16) | (uint32_t{data[3 * i + 1]} << 8) | data[3 * i + 2]);
    stbi_image_free(data);
    return channels == 3;
}

// The BMP's pixels in the same order, from its bottom-up rows.
std::vector<uint32_t> BmpPicture(const std::string& bytes, int width, int height)
{
    std::vector<uint32_t> pixels;
    // File row height - 1 is the picture's top row. At 800 x 600 it starts at byte 54 + 599 * 800
    // * 4 = 1916854.
    for (int row = height - 1; row >= 0; --row) {
        for (int j = 0; j < width; ++j) {
            uint32_t p = 0;
            // Copied rather than read through a uint32_t pointer, since offset 54 is not a
            // multiple of 4.
            std::memcpy(&p, bytes.data() + 54 + (static_cast<size_t>(row) * width + j) * 4, 4);
            pixels.push_back(p);
        }
    }
    return pixels;
}

class PngFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = renderSettings;
        savedBuffer = frameBuffer;
        // The test starts with an empty buffer, so destroying or recreating it leaves the saved
        // one alone.
        frameBuffer = FrameBuffer{};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder = fs::temp_directory_path() / ("mb-png-" + std::to_string(stamp));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The test's buffer must be destroyed before the saved one returns, or the saved one would
        // be destroyed instead.
        FreeWorkerBuffers(maxWorkers);
        DestroyFrameBuffer(&frameBuffer);
        frameBuffer = savedBuffer;
        renderSettings = saved;
        // Set after the restore, which would overwrite it; the worker buffers were freed above.
        renderSettings.workerBuffersStale = true;
        std::error_code ignored;
        // With an error code, a failed cleanup does not throw.
        fs::remove_all(folder, ignored);
    }
    RenderSettings saved;
    FrameBuffer savedBuffer;
    fs::path folder;
};

// A rendered frame saved both ways: the PNG's pixels, decoded, are the BMP's, top row first.
TEST_F(PngFiles, PixelsEqualTheBmpsInEveryScheme)
{
    struct Case {
        int32_t width, height, colors, scheme;
    };
    const Case cases[] = {{800, 600, 64, SCHEME_STANDARD}, {804, 7, 32768, SCHEME_GOLD}, {4, 1, 512, SCHEME_FIRE},
                          {120, 90, 4096, SCHEME_GREY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.colors << " " << c.scheme);
        // Each case starts afresh, so no setting carries over from the one before.
        renderSettings = ProgramStartSettings();
        renderSettings.view = ViewRect{-1.0, 2.0, -1.5, 1.5};
        renderSettings.imageWidth = c.width;
        renderSettings.imageHeight = c.height;
        renderSettings.colorCount = renderSettings.maxIterations = c.colors;
        renderSettings.colorScheme = c.scheme;
        renderSettings.method = METHOD_CPP;
        DestroyFrameBuffer(&frameBuffer);
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, c.width, c.height));
        ASSERT_TRUE(RenderFrame());
        const fs::path bmp = folder / "frame.bmp";
        const fs::path png = folder / "frame.png";
        ASSERT_EQ(SaveBitmap(bmp.u16string().c_str(), frameBuffer).kind, FILE_OK);
        ASSERT_EQ(SavePng(png.u16string().c_str(), frameBuffer).kind, FILE_OK);
        const std::string pngBytes = ReadBytes(png);
        ASSERT_GE(pngBytes.size(), 8u);
        EXPECT_EQ(pngBytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        int width = 0, height = 0;
        std::vector<uint32_t> decoded;
        ASSERT_TRUE(DecodePng(pngBytes, &width, &height, &decoded));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // Comparing the vectors also compares their lengths.
        EXPECT_EQ(decoded, BmpPicture(ReadBytes(bmp), c.width, c.height));
        // No temporary file is left beside it.
        size_t files = 0;
        // Each case overwrites the same two names, so the count stays 2 on every pass.
        for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
        EXPECT_EQ(files, 2u);
    }
}

TEST_F(PngFiles, NothingToSaveAndUnwritablePlacesFail)
{
    renderSettings = ProgramStartSettings();
    renderSettings.imageWidth = 8;
    renderSettings.imageHeight = 8;
    const fs::path png = folder / "none.png";
    EXPECT_EQ(SavePng(png.u16string().c_str(), frameBuffer).kind, FILE_NOTHING_TO_SAVE);  // no frame buffer
    ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 8, 8));
    EXPECT_EQ(SavePng(nullptr, frameBuffer).kind, FILE_NOTHING_TO_SAVE);
    EXPECT_EQ(SavePng((folder / "missing" / "x.png").u16string().c_str(), frameBuffer).kind, FILE_NO_FOLDER);
    EXPECT_FALSE(fs::exists(png));
    // Starts non-empty so that the check below can tell that a failed encode clears its output.
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_FALSE(EncodePng(nullptr, 8, 8, &bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(EncodePng(frameBuffer.pixels, 0, 8, &bytes));
}

// Only the ending counts: a bare ".png" passes, while "a.png.bmp", a trailing space or a missing
// dot does not.
TEST(PngPaths, TheExtensionDecidesInAnyCase)
{
    struct Case {
        const char16_t* path;
        bool png;
    };
    const Case cases[] = {{u"a.png", true},  {u"A.PNG", true},   {u"dir/x.PnG", true}, {u".png", true},
                          {u"a.bmp", false}, {u"png", false},    {u"a.png.bmp", false}, {u"a.pn", false},
                          {u"", false},      {u"a.png ", false}, {u"apng", false}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(IsPngPath(cases[i].path), cases[i].png) << "case " << i;
}

// A .png or .bmp ending overrides the chosen type; with another ending or none, as in "a.jpg" and
// "a", the choice decides.
TEST(PngPaths, SaveAsFollowsTheExtensionThenTheChosenType)
{
    struct Case {
        const char16_t* path;
        bool pngChosen;
        bool png;
    };
    const Case cases[] = {{u"a.png", false, true}, {u"a.PNG", false, true}, {u"a.bmp", true, false},
                          {u"a.BMP", true, false}, {u"a", true, true},      {u"a", false, false},
                          {u"a.jpg", true, true},  {u"a.jpg", false, false}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(SaveAsPng(cases[i].path, cases[i].pngChosen), cases[i].png) << "case " << i;
}

}  // namespace
