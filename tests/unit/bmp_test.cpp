/*
 * Checks the BMP export at two levels: the 14-byte file header encoded on its own, and whole files
 * saved through SaveBitmap and read back from disk. The save tests share the global renderSettings
 * and frameBuffer, so the fixture brackets each of them: SetUp makes a private folder, MakeFrame
 * must then run before a save, and TearDown clears up. Files are compared with the frame's memory
 * byte for byte, and the folder's entries are counted to show that a save leaves nothing extra
 * behind.
 */
#include "export/bmp.h"
#include "export/file_io.h"
#include "render/frame_buffer.h"
#include "render/render_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace {

// Works from the highest byte down, so the result does not depend on the host's byte order: 36 4C
// 1D 00 gives 0x001D4C36. The unsigned char cast keeps bytes from 0x80 up from being sign-extended
// over the others. A string that is too short makes at() throw, which fails the test instead of
// reading past the end.
uint32_t Little32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

uint16_t Little16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes.at(at)) | (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

// Binary mode keeps Windows from translating line ends inside pixel data. A file that cannot be
// opened yields an empty string, which the size checks then catch.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are in the file before the save under test starts.
void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts direct entries only, files and folders alike, without descending.
size_t EntryCount(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(BmpFileHeader, DefaultFrameFieldByField)
{
    uint8_t header[14];
    // The filler is not zero, so a reserved byte the encoder forgot to write would fail the
    // comparison.
    std::memset(header, 0xAA, sizeof header);
    EncodeBmpFileHeader(header, 800, 600);
    const uint8_t expected[14] = {'B', 'M', 0x36, 0x4C, 0x1D, 0x00, 0, 0, 0, 0, 54, 0, 0, 0};
    // Ties the bytes in the array to the size they stand for: 800 x 600 x 4 + 54 = 1920054.
    EXPECT_EQ(0x001D4C36u, 1920054u);
    EXPECT_EQ(std::memcmp(header, expected, sizeof header), 0);
}

TEST(BmpFileHeader, SizesFollowWidthTimesHeightTimesFourPlus54)
{
    struct Case { int32_t width, height; uint32_t size; };
    const Case cases[] = {
        {804, 600, 804u * 600 * 4 + 54}, {4, 1, 70}, {1, 1, 58},
        {32768, 32767, 32768u * 32767 * 4 + 54},
        {65536, 16383, 65536u * 16383 * 4 + 54},  // just fits the 32-bit field
    };
    for (const Case& c : cases) {
        uint8_t header[14];
        EncodeBmpFileHeader(header, c.width, c.height);
        std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
        EXPECT_EQ(Little32(bytes, 2), c.size) << c.width << "x" << c.height;
        EXPECT_EQ(Little32(bytes, 10), 54u);
    }
}

// The size field must be 0 when the true size does not fit or a side is not positive. The
// INT32_MAX square needs 2^64 - 2^34 + 4 pixel bytes, which overflows even signed 64-bit
// arithmetic.
TEST(BmpFileHeader, ASizeBeyondTheFieldIsNotWrapped)
{
    // 65536 x 16384 x 4 + 54 is 2^32 + 54: a wrapped field would claim a 54-byte file.
    const int32_t cases[][2] = {{65536, 16384}, {INT32_MAX, INT32_MAX}, {0, 600}, {800, 0}, {-800, 600}};
    for (const auto& c : cases) {
        uint8_t header[14];
        EncodeBmpFileHeader(header, c[0], c[1]);
        std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
        EXPECT_EQ(Little32(bytes, 2), 0u) << c[0] << "x" << c[1];
    }
}

// Sets up renderSettings and the frame buffer for one size, with a pixel pattern in which
// every byte of every word varies, and puts both back afterwards.
class SaveBitmapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings = renderSettings;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // Test name and clock value together keep repeated or parallel runs out of each other's
        // folders.
        folder = fs::temp_directory_path() / (std::string("mb-bmp-") + info->name() + "-" + std::to_string(stamp));
        fs::create_directories(folder);
    }
    // The buffer is freed and then reset to an empty FrameBuffer, so no pointer to freed pixels
    // stays in the global. The error code overload keeps a failed removal from throwing.
    void TearDown() override
    {
        DestroyFrameBuffer(&frameBuffer);
        frameBuffer = FrameBuffer{};
        renderSettings = savedSettings;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Frees the previous buffer first, so a test may call it again. The settings and the buffer
    // must get the same size, because FrameBytes takes its length from the settings.
    void MakeFrame(int32_t width, int32_t height)
    {
        DestroyFrameBuffer(&frameBuffer);
        renderSettings.imageWidth = width;
        renderSettings.imageHeight = height;
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, width, height));
        // The multiplier is odd, so the low 24 bits do not repeat within 2^24 pixels, and a
        // shifted or swapped row shows up. Pixel 1, for example, is 0x9E3779B1 masked to
        // 0x003779B1.
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
            frameBuffer.pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
    }
    std::string FrameBytes() const
    {
        return std::string(reinterpret_cast<const char*>(frameBuffer.pixels),
                           size_t(renderSettings.imageWidth) * size_t(renderSettings.imageHeight) * 4);
    }
    // Returns a temporary, whose c_str() lasts until the end of the full expression, long enough
    // for the SaveBitmap call it is passed to.
    std::u16string In(const std::u16string& name) const { return (folder / fs::path(name)).u16string(); }

    RenderSettings savedSettings;
    fs::path folder;
};

TEST_F(SaveBitmapTest, DefaultFrameIsTheHeadersAndTheFrameMemory)
{
    MakeFrame(800, 600);
    ASSERT_EQ(SaveBitmap(In(u"frame.bmp").c_str(), frameBuffer).kind, FILE_OK);
    std::string file = ReadAll(folder / "frame.bmp");
    ASSERT_EQ(file.size(), 1920054u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(Little32(file, 2), 1920054u);
    EXPECT_EQ(Little32(file, 6), 0u);
    EXPECT_EQ(Little32(file, 10), 54u);
    EXPECT_EQ(Little32(file, 14), 40u);
    EXPECT_EQ(Little32(file, 18), 800u);
    EXPECT_EQ(Little32(file, 22), 600u);
    EXPECT_EQ(Little16(file, 26), 1u);
    EXPECT_EQ(Little16(file, 28), 32u);
    // Bytes 30 to 53 are the last six 4-byte fields of the info header, all zero for this frame.
    EXPECT_EQ(file.substr(30, 24), std::string(24, '\0'));
    // Compared inside EXPECT_TRUE so that a mismatch does not print almost two megabytes of
    // pixels.
    EXPECT_TRUE(file.compare(54, std::string::npos, FrameBytes()) == 0);
    // Memory row 0 (y = yMax, shown at the bottom) is the first stored row.
    EXPECT_EQ(Little32(file, 54), frameBuffer.pixels[0]);
    EXPECT_EQ(Little32(file, 54 + 800 * 4), frameBuffer.pixels[800]);
    EXPECT_EQ(EntryCount(folder), 1u);
}

TEST_F(SaveBitmapTest, AWidthOf804GivesRowsOf3216Bytes)
{
    MakeFrame(804, 600);
    ASSERT_EQ(SaveBitmap(In(u"wide.bmp").c_str(), frameBuffer).kind, FILE_OK);
    std::string file = ReadAll(folder / "wide.bmp");
    ASSERT_EQ(file.size(), 804u * 600 * 4 + 54);
    EXPECT_EQ(Little32(file, 2), 804u * 600 * 4 + 54);
    EXPECT_EQ(Little32(file, 18), 804u);
    EXPECT_EQ(Little32(file, 22), 600u);
    // The second stored row starts 3216 bytes after the first.
    EXPECT_EQ(Little32(file, 54 + 3216), frameBuffer.pixels[804]);
    EXPECT_TRUE(file.compare(54, std::string::npos, FrameBytes()) == 0);
}

TEST_F(SaveBitmapTest, TheFramesInfoHeaderIsWrittenUnchanged)
{
    MakeFrame(8, 2);
    // The copy shares the pixel memory with the global buffer; only its header differs, and only
    // the global is destroyed.
    FrameBuffer odd = frameBuffer;
    odd.header.biXPelsPerMeter = 2835;
    // Four different bytes, so a wrong byte order could not pass unnoticed.
    odd.header.biClrImportant = 0x01020304;
    ASSERT_EQ(SaveBitmap(In(u"odd.bmp").c_str(), odd).kind, FILE_OK);
    std::string file = ReadAll(folder / "odd.bmp");
    ASSERT_EQ(file.size(), 8u * 2 * 4 + 54);
    EXPECT_EQ(Little32(file, 14 + 24), 2835u);
    EXPECT_EQ(Little32(file, 14 + 36), 0x01020304u);
}

// The new file has 12 x 5 x 4 + 54 = 294 bytes; writing over the old one without truncating would
// leave its size at 100000.
TEST_F(SaveBitmapTest, OverwritingALongerFileReplacesItCompletely)
{
    MakeFrame(12, 5);
    WriteAll(folder / "old.bmp", std::string(100000, '\x7F'));
    ASSERT_EQ(SaveBitmap(In(u"old.bmp").c_str(), frameBuffer).kind, FILE_OK);
    std::string file = ReadAll(folder / "old.bmp");
    ASSERT_EQ(file.size(), 12u * 5 * 4 + 54);
    EXPECT_TRUE(file.compare(54, std::string::npos, FrameBytes()) == 0);
    EXPECT_EQ(EntryCount(folder), 1u);
}

TEST_F(SaveBitmapTest, ATargetThatCannotBeCreatedFailsAndChangesNothing)
{
    MakeFrame(16, 4);
    WriteAll(folder / "plain", "not a folder");
    fs::create_directories(folder / "taken.bmp");
    const std::u16string cases[] = {In(u"missing/frame.bmp"), In(u"plain/frame.bmp"), In(u"taken.bmp"), u""};
    // Matched to cases by index, so both arrays must keep the same order.
    const int32_t reasons[] = {FILE_NO_FOLDER, FILE_NOT_A_FOLDER, FILE_IS_FOLDER, FILE_BAD_NAME};
    for (size_t i = 0; i < 4; ++i) {
        const FileFailure failure = SaveBitmap(cases[i].c_str(), frameBuffer);
#ifdef _WIN32
        // Windows reports a file in the path as a path that is not found.
        int32_t expected = reasons[i] == FILE_NOT_A_FOLDER ? FILE_NO_FOLDER : reasons[i];
#else
        int32_t expected = reasons[i];
#endif
        EXPECT_EQ(failure.kind, expected) << fs::path(cases[i]).string();
    }
    EXPECT_EQ(SaveBitmap(nullptr, frameBuffer).kind, FILE_NOTHING_TO_SAVE);
    // The two entries are the ones planted above, so no failed save left a file.
    EXPECT_EQ(EntryCount(folder), 2u);
    EXPECT_EQ(ReadAll(folder / "plain"), "not a folder");
    EXPECT_TRUE(fs::is_directory(folder / "taken.bmp"));
    EXPECT_EQ(EntryCount(folder / "taken.bmp"), 0u);
}

TEST_F(SaveBitmapTest, AFrameWhoseSizeCannotBeWrittenIsRefused)
{
    MakeFrame(16, 4);
    WriteAll(folder / "keep.bmp", "old picture");
    struct Case { int32_t width, height; };
    // No pixels, or a size whose file does not fit the format's 32-bit fields.
    const Case cases[] = {{0, 4}, {16, 0}, {-16, 4}, {65536, 16384}, {INT32_MAX, INT32_MAX}};
    for (const Case& c : cases) {
        // Only the header of the copy lies about the size. The memory still holds 16 x 4 pixels,
        // so the refusal has to come before any pixel is read by the claimed size.
        FrameBuffer frame = frameBuffer;
        frame.header.biWidth = c.width;
        frame.header.biHeight = c.height;
        EXPECT_EQ(SaveBitmap(In(u"keep.bmp").c_str(), frame).kind, FILE_NOTHING_TO_SAVE) << c.width << "x" << c.height;
        FileBytes bytes;
        EXPECT_FALSE(EncodeBmp(frame, &bytes)) << c.width << "x" << c.height;
    }
    FrameBuffer none = frameBuffer;
    none.pixels = nullptr;
    EXPECT_EQ(SaveBitmap(In(u"keep.bmp").c_str(), none).kind, FILE_NOTHING_TO_SAVE);
    EXPECT_EQ(ReadAll(folder / "keep.bmp"), "old picture");
    EXPECT_EQ(EntryCount(folder), 1u);
}

TEST_F(SaveBitmapTest, JapaneseFileName)
{
    MakeFrame(4, 3);
    ASSERT_EQ(SaveBitmap(In(u"保存テスト.bmp").c_str(), frameBuffer).kind, FILE_OK);
    EXPECT_EQ(ReadAll(folder / fs::path(u"保存テスト.bmp")).size(), 4u * 3 * 4 + 54);
}

#ifndef _WIN32
// The limit of 100000 bytes lies well below the 1920054 the frame needs, so the save fails
// partway. SIGXFSZ has to be ignored first, since its default action ends the process instead of
// letting the write return an error.
TEST_F(SaveBitmapTest, AFullDiskFailsTheSaveAndKeepsTheOldFile)
{
    MakeFrame(800, 600);
    WriteAll(folder / "frame.bmp", "the picture saved before");
    // Writes beyond the file-size limit fail as on a full disk, for root as well.
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit previous;
    getrlimit(RLIMIT_FSIZE, &previous);
    struct rlimit limited = previous;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // without privileges.
    limited.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limited);
    const FileFailure failure = SaveBitmap(In(u"frame.bmp").c_str(), frameBuffer);
    // The limit and the handler are put back before the checks, so that nothing the test framework
    // writes falls under them.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(failure.kind, FILE_TOO_LARGE);
    EXPECT_EQ(ReadAll(folder / "frame.bmp"), "the picture saved before");
    EXPECT_EQ(EntryCount(folder), 1u);
}
#endif

}  // namespace
