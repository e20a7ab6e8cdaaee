/*
 * Checks the exploration report: the page's text and its UTF-16 encoding, the folder and image
 * names, and what a run leaves on disk. Text tests compare the builders' strings with literals;
 * file tests then use the same builders to assemble the page they expect, so a wrong wording shows
 * in the first group and a wrong write in the second. A run goes through BeginReport, ReportImage
 * for its views, then EndReport or EndReportAfter. The file tests work on the global
 * renderSettings and frameBuffer, which the fixture swaps out and puts back. Tests of failing
 * writes need Unix calls and are not built on Windows.
 */
#include "explore/report.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/clock.h"
#include "render/frame_buffer.h"
#include "render/render_settings.h"
#include "render/text.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF as it is on disk, which DecodePage has to see. A file that cannot be
// opened gives an empty string.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The page's text after its byte-order mark, with CR LF turned back into LF. Fails the test
// when the mark is missing, the length is odd or a line feed comes without its carriage return.
std::u16string DecodePage(const std::string& bytes)
{
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xFE);
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::u16string text;
    // Starts behind the two mark bytes; the test on i + 1 keeps a last odd byte from being read as
    // half a pair.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first: DE 30 gives 0x30DE. Without the casts to uint8_t a signed char
        // of 0xDE would be widened as a negative number and spoil the high byte.
        char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (c == u'\n') {
            EXPECT_TRUE(!text.empty() && text.back() == u'\r') << "bare line feed at byte " << i;
            // The carriage return was appended on the turn before, so it is taken off again here.
            // One that stands without a line feed stays in the text and makes the comparison with
            // the expected page fail.
            if (!text.empty() && text.back() == u'\r') text.pop_back();
        }
        text += c;
    }
    return text;
}

// The page's tail with a running time of the form digits, point, six digits.
bool IsTailWithSomeTime(const std::u16string& tail)
{
    const std::u16string before = u"</table>\n実行時間 ";
    const std::u16string after = u"秒<br />\n</body>\n</html>\n";
    // 8 is the shortest number accepted: one digit, the point and six digits, as in 0.000000. The
    // check also keeps the subtraction of the two lengths below from wrapping.
    if (tail.size() < before.size() + after.size() + 8) return false;
    if (tail.compare(0, before.size(), before) != 0) return false;
    if (tail.compare(tail.size() - after.size(), after.size(), after) != 0) return false;
    std::u16string number = tail.substr(before.size(), tail.size() - before.size() - after.size());
    size_t point = number.find(u'.');
    // For 12.500000 the size is 9 and the point is at 2, which leaves 9 - 2 - 1 = 6 decimals. A
    // point at 0 would mean that no digit stands before it.
    if (point == std::u16string::npos || point == 0 || number.size() - point - 1 != 6) return false;
    for (size_t i = 0; i < number.size(); ++i) {
        // Only the first point is passed over; a second one fails here as a character that is not
        // a digit.
        if (i != point && (number[i] < u'0' || number[i] > u'9')) return false;
    }
    return true;
}

// The window's start settings with the image cut down to 8 x 4, the size of the frame buffer that
// the fixture creates. The two sizes have to be changed together.
RenderSettings ReportSettings()
{
    RenderSettings s = ProgramStartSettings();
    ApplyWindowStartValues(&s);
    s.imageWidth = 8;
    s.imageHeight = 4;
    return s;
}

// One-digit month, day, hour, minute and second, so that a missing leading zero shows in the
// folder name and in the title.
const CalendarTime marchSecond{2026, 3, 2, 9, 5, 3};

// Gives a test its own temporary folder, small settings and a small frame buffer, and restores the
// globals afterwards. Tests in other files use the same globals, so what is set here must not
// outlive the test.
class ReportFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // The test's name and a clock reading make the folder's name, so a folder left over from
        // an earlier run is not picked up again.
        folder = fs::temp_directory_path() / (std::string("mb-report-") + info->name() + "-" + std::to_string(stamp));
        fs::create_directories(folder);
        savedSettings = renderSettings;
        savedBuffer = frameBuffer;
        // Blanked only after the copy above, so that CreateFrameBuffer starts from an empty buffer
        // and the earlier one stays in savedBuffer.
        frameBuffer = FrameBuffer{};
        renderSettings = ReportSettings();
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 8, 4));
        // Gives the 32 pixels different values without a carry between the colour bytes: the last
        // is 31 times 1, 2 and 3, that is 31, 62 and 93. Pixel 0 is 0, which the check of the
        // first saved image relies on.
        for (int i = 0; i < 32; ++i) frameBuffer.pixels[i] = 0x00010203u * static_cast<uint32_t>(i);
    }
    void TearDown() override
    {
        // The test's own buffer must go before the saved one is put back; the other way round the
        // saved buffer would be destroyed.
        DestroyFrameBuffer(&frameBuffer);
        frameBuffer = savedBuffer;
        renderSettings = savedSettings;
        // With an error code remove_all reports a failure there instead of throwing out of the
        // clean-up.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The folder of a run started at marchSecond when its name is free. It is written out, not
    // built with RunFolderName, so the file tests check the name independently.
    fs::path RunPath() const { return folder / "image20260302090503"; }

    fs::path folder;
    RenderSettings savedSettings;
    FrameBuffer savedBuffer;
};

// Saved and listed.
bool Kept(const ReportImageResult& result)
{
    return result.saved && result.listed && !result.strayImage;
}

// The parameters come in the order of the table's columns: x and y of one corner, then x and y of
// the other. The node's remaining fields are zero.
ExploreNode NodeWithView(double xMin, double yMin, double xMax, double yMax, int32_t colors)
{
    ExploreNode node{};
    node.xMin = xMin;
    node.yMin = yMin;
    node.xMax = xMax;
    node.yMax = yMax;
    node.totalColors = colors;
    return node;
}

}  // namespace

TEST(ReportText, FolderNameFromTheStartTime)
{
    EXPECT_EQ(RunFolderName(marchSecond), u"image20260302090503");
    std::u16string january = RunFolderName(CalendarTime{2027, 1, 31, 23, 59, 7});
    EXPECT_EQ(january, u"image20270131235907");
    // Five letters and 14 digits: four for the year and two for each of the other five parts.
    EXPECT_EQ(january.size(), 19u);
    // A year below 1000 is padded to four digits, which keeps the length at 19.
    EXPECT_EQ(RunFolderName(CalendarTime{987, 12, 1, 0, 0, 0}), u"image09871201000000");
    // A run that finds its name taken adds a suffix; 0 and 1 mean the plain name.
    const struct { int32_t suffix; const char16_t* name; } suffixes[] = {
        {0, u"image20260302090503"}, {1, u"image20260302090503"}, {2, u"image20260302090503-2"},
        {3, u"image20260302090503-3"}, {runFolderNameLimit, u"image20260302090503-1000"},
    };
    // The last case also pins the limit itself: its name ends in -1000, so runFolderNameLimit has
    // to be 1000.
    for (const auto& c : suffixes) EXPECT_EQ(RunFolderName(marchSecond, c.suffix), c.name) << c.suffix;
}

TEST(ReportText, TitleCarriesTheFolderSuffix)
{
    RenderSettings s = ProgramStartSettings();
    std::u16string plain = ReportHeadText(marchSecond, s);
    std::u16string second = ReportHeadText(marchSecond, s, 2);
    EXPECT_NE(plain.find(u"<title>マンデルブロ 2026/03/02 09:05:03</title>\n"), std::u16string::npos);
    EXPECT_NE(second.find(u"<title>マンデルブロ 2026/03/02 09:05:03-2</title>\n"), std::u16string::npos);
    EXPECT_EQ(ReportHeadText(marchSecond, s, 1), plain);
    // Nothing else differs.
    EXPECT_EQ(second.size(), plain.size() + 2);
}

TEST(ReportTime, SecondsSince1970AsLocalTime)
{
    std::time_t now = std::time(nullptr);
    // The result points into storage owned by the C library, which a later localtime call may
    // overwrite. That does no harm to the comparison, because the call below is for the same
    // second.
    const std::tm* local = std::localtime(&now);
    ASSERT_NE(local, nullptr);
    CalendarTime t = LocalTimeAt(static_cast<int64_t>(now));
    // tm_year counts from 1900 and tm_mon from 0, so March 2026 is held as 126 and 2, while
    // CalendarTime holds 2026 and 3.
    EXPECT_EQ(t.year, local->tm_year + 1900);
    EXPECT_EQ(t.month, local->tm_mon + 1);
    EXPECT_EQ(t.day, local->tm_mday);
    EXPECT_EQ(t.hour, local->tm_hour);
    EXPECT_EQ(t.minute, local->tm_min);
    EXPECT_EQ(t.second, local->tm_sec);
}

TEST(ReportText, HeadListsTheSettingsOfTheRun)
{
    RenderSettings s = ProgramStartSettings();
    ApplyWindowStartValues(&s);
    s.autoZoomSteps = 250;
    // Both fields get the same number, as the renderer's tests do with their palettes; the page
    // shows it once, as the loop limit.
    s.colorCount = s.maxIterations = 4096;
    s.threadCount = 8;
    s.method = METHOD_SSE2;
    EXPECT_EQ(ReportHeadText(marchSecond, s),
              u"<html>\n<head>\n"
              u"<title>マンデルブロ 2026/03/02 09:05:03</title>\n"
              u"</head>\n"
              u"<body>\n"
              u"画素数: 800 * 600<br />\n"
              u"最大画像数: 250回<br />\n"
              u"最大ループ: 4096回<br />\n"
              u"スレッド: 8個<br />\n"
              u"計算命令: SSE2<br />\n"
              u"<table>\n"
              u"<tr><th>サムネイル</th><th>x座標</th><th>y座標</th><th>x座標</th><th>y座標</th><th>色数</th>"
              u"<th>ファイル名</th></tr>\n");
}

TEST(ReportText, MethodNamesAndOddSettings)
{
    RenderSettings s = ProgramStartSettings();
    // Numbers outside 0 to 6 must give an empty name and still a whole line, so 7 and -1 try both
    // ends.
    const struct { int32_t method; const char16_t* line; } cases[] = {
        {0, u"計算命令: FPU<br />\n"}, {1, u"計算命令: SSE<br />\n"}, {2, u"計算命令: CPP<br />\n"},
        {3, u"計算命令: SSE2<br />\n"}, {4, u"計算命令: AVX<br />\n"}, {5, u"計算命令: AVX2<br />\n"},
        {6, u"計算命令: DEEP<br />\n"}, {7, u"計算命令: <br />\n"}, {-1, u"計算命令: <br />\n"},
    };
    for (const auto& c : cases) {
        s.method = c.method;
        // The searched line runs from the label to the line break, so SSE cannot be found inside
        // SSE2, nor AVX inside AVX2.
        EXPECT_NE(ReportHeadText(marchSecond, s).find(c.line), std::u16string::npos) << c.method;
    }
    // A negative count is printed as it stands, neither clamped nor replaced.
    s.autoZoomSteps = -5;
    EXPECT_NE(ReportHeadText(marchSecond, s).find(u"最大画像数: -5回<br />\n"), std::u16string::npos);
}

TEST(ReportText, RowOfTheStartView)
{
    ExploreNode node = NodeWithView(-4.0 / 3.0, -1.0, 4.0 / 3.0, 1.0, 1000);
    // Coordinates have at most 15 significant digits and no trailing zeros: 4/3 becomes
    // 1.33333333333333 and 1.0 becomes 1.
    EXPECT_EQ(ReportRowText(0, node),
              u"<tr><td><a href=\"images/0000.bmp\"><img src=\"images/0000.bmp\" width=160 heigth=120></a></td>"
              u"<td>-1.33333333333333</td><td>-1</td><td>1.33333333333333</td><td>1</td><td>1000</td>"
              u"<td>images/0000.bmp</td></tr>\n");
}

TEST(ReportText, RowNumbersAndDeepCoordinates)
{
    ExploreNode node = NodeWithView(-0.7436438870371587, 0.1318259042053, -0.7436438870370587, 1e-300, 32768);
    // Four digits are the least width of an image number, not a limit: 10000 takes five, and 7
    // below becomes 0007. At 15 digits -0.7436438870371587 is rounded to -0.743643887037159, and a
    // tiny value changes to exponent form.
    EXPECT_EQ(ReportRowText(10000, node),
              u"<tr><td><a href=\"images/10000.bmp\"><img src=\"images/10000.bmp\" width=160 heigth=120></a></td>"
              u"<td>-0.743643887037159</td><td>0.1318259042053</td><td>-0.743643887037059</td><td>1e-300</td>"
              u"<td>32768</td><td>images/10000.bmp</td></tr>\n");
    EXPECT_NE(ReportRowText(7, node).find(u"images/0007.bmp\"><img src=\"images/0007.bmp\""), std::u16string::npos);
}

TEST(ReportText, TailWithTheRunningTime)
{
    EXPECT_EQ(ReportTailText(12.5), u"</table>\n実行時間 12.500000秒<br />\n</body>\n</html>\n");
    EXPECT_EQ(ReportTailText(0.0), u"</table>\n実行時間 0.000000秒<br />\n</body>\n</html>\n");
}

TEST(ReportText, EncoderWritesUtf16LittleEndianWithCrLf)
{
    std::vector<uint8_t> bytes = EncodePageBytes(u"a\nマ\n\n");
    // The character 0x30DE is stored as DE 30, and both line feeds of the empty line get a
    // carriage return of their own.
    const std::vector<uint8_t> expected = {0x61, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0xDE, 0x30,
                                           0x0D, 0x00, 0x0A, 0x00, 0x0D, 0x00, 0x0A, 0x00};
    EXPECT_EQ(bytes, expected);
    // The encoder adds no byte-order mark, so empty text gives no bytes. That lets rows be encoded
    // one by one and put into the page without marks in its middle.
    EXPECT_TRUE(EncodePageBytes(u"").empty());
    EXPECT_EQ(pageByteOrderMark[0], 0xFF);
    EXPECT_EQ(pageByteOrderMark[1], 0xFE);
}

TEST_F(ReportFiles, ARunLeavesItsFolderImagesAndPage)
{
    ExplorationReport report;
    ASSERT_TRUE(BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    EXPECT_EQ(report.runFolder, RunPath().u16string());
    EXPECT_EQ(report.savedImageCount, 0);
    EXPECT_TRUE(fs::is_directory(RunPath() / "images"));

    ExploreNode first = NodeWithView(-4.0 / 3.0, -1.0, 4.0 / 3.0, 1.0, 1000);
    ExploreNode second = NodeWithView(0.25, 0.5, 0.375, 0.625, 17);
    EXPECT_TRUE(Kept(ReportImage(&report, first, frameBuffer)));
    // Changing one pixel between two images lets the bytes of the files tell which state of the
    // buffer was saved.
    frameBuffer.pixels[0] = 0x00ABCDEFu;
    EXPECT_TRUE(Kept(ReportImage(&report, second, frameBuffer)));
    EXPECT_TRUE(Kept(ReportImage(&report, second, frameBuffer)));
    EXPECT_EQ(report.savedImageCount, 3);
    // Equals savedImageCount only because no image failed;
    // AnImageThatCannotBeSavedUsesItsNumberAndItsRowSaysSo shows the two drifting apart.
    EXPECT_EQ(report.writtenImageCount, 3);
    EXPECT_TRUE(EndReportAfter(&report, 1234));

    for (const char* name : {"0000.bmp", "0001.bmp", "0002.bmp"}) {
        std::string bmp = ReadBytes(RunPath() / "images" / name);
        // A 54-byte bitmap header is followed by 8 x 4 pixels of four bytes, 182 bytes in all.
        ASSERT_EQ(bmp.size(), 54u + 32 * 4) << name;
        EXPECT_EQ(bmp.substr(0, 2), "BM");
    }
    EXPECT_EQ(static_cast<uint8_t>(ReadBytes(RunPath() / "images" / "0000.bmp")[54]), 0x00);
    // Byte 54 is the first one after the header. Pixel 0 is written first with its low byte in
    // front, so 0x00ABCDEF starts with EF.
    EXPECT_EQ(static_cast<uint8_t>(ReadBytes(RunPath() / "images" / "0001.bmp")[54]), 0xEF);
    EXPECT_FALSE(fs::exists(RunPath() / "images" / "0003.bmp"));

    std::u16string page = DecodePage(ReadBytes(RunPath() / "index.html"));
    // The 1234 ms given to EndReportAfter appear as 1.234000 seconds. Rows 1 and 2 come from the
    // same node and differ only in the image number.
    EXPECT_EQ(page, ReportHeadText(marchSecond, renderSettings) + ReportRowText(0, first) + ReportRowText(1, second) +
                        ReportRowText(2, second) + ReportTailText(1.234));
    // Nothing but the page and the images folder.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(RunPath())) {
        ++entries;
        EXPECT_TRUE(entry.path().filename() == "index.html" || entry.path().filename() == "images")
            << entry.path().filename();
    }
    EXPECT_EQ(entries, 2);
}

TEST_F(ReportFiles, ARunWithoutImagesHasOnlyTheTableHead)
{
    ExplorationReport report;
    ASSERT_TRUE(BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    EXPECT_TRUE(EndReport(&report, 0));
    EXPECT_TRUE(fs::is_empty(RunPath() / "images"));
    std::u16string page = DecodePage(ReadBytes(RunPath() / "index.html"));
    std::u16string head = ReportHeadText(marchSecond, renderSettings);
    // Must stop the test on failure: substr below throws when the page is shorter than the head.
    ASSERT_EQ(page.compare(0, head.size(), head), 0);
    // The running time is not fixed by this test, so only its form is checked, while the head is
    // compared exactly.
    EXPECT_TRUE(IsTailWithSomeTime(page.substr(head.size()))) << ToUtf8(page.substr(head.size()));
}

TEST_F(ReportFiles, TheCurrentDirectoryIsTheDefaultParent)
{
    // The current directory belongs to the whole process, so it has to be put back before anything
    // can end the test. That is why the result is kept in begun and asserted only after the
    // restore.
    fs::path previous = fs::current_path();
    fs::current_path(folder);
    ExplorationReport report;
    bool begun = BeginReport(&report, marchSecond, renderSettings, u"", MonotonicMilliseconds());
    if (begun) {
        // With an empty parent the path is the bare folder name, with no separator in front.
        EXPECT_EQ(report.runFolder, u"image20260302090503");
        EXPECT_TRUE(EndReportAfter(&report, 0));
    }
    fs::current_path(previous);
    ASSERT_TRUE(begun);
    EXPECT_TRUE(fs::is_regular_file(RunPath() / "index.html"));
}

// A folder of the run's name belongs to another run (or to the user): it is left as it is, and
// the run takes the next free name of the same pattern.
TEST_F(ReportFiles, ATakenNameIsLeftAloneAndTheRunTakesTheNextFreeOne)
{
    // The first name is taken by a folder with a long page of its own, the second by a plain file,
    // so the run has to end up at suffix 3. The long page would show any write or truncation.
    fs::create_directories(RunPath() / "images");
    {
        std::ofstream old(RunPath() / "index.html", std::ios::binary);
        old << std::string(100000, 'x');
    }
    { std::ofstream blocker(folder / "image20260302090503-2"); blocker << "x"; }  // a file takes a name too
    ExplorationReport report;
    ASSERT_TRUE(BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    const fs::path third = folder / "image20260302090503-3";
    EXPECT_EQ(report.runFolder, third.u16string());
    EXPECT_EQ(report.folderSuffix, 3);
    EXPECT_TRUE(Kept(ReportImage(&report, NodeWithView(0, 0, 1, 1, 5), frameBuffer)));
    EXPECT_TRUE(EndReportAfter(&report, 0));
    EXPECT_EQ(ReadBytes(RunPath() / "index.html"), std::string(100000, 'x'));
    EXPECT_TRUE(fs::is_empty(RunPath() / "images"));
    EXPECT_EQ(ReadBytes(folder / "image20260302090503-2"), "x");
    EXPECT_TRUE(fs::is_regular_file(third / "images" / "0000.bmp"));
    std::u16string page = DecodePage(ReadBytes(third / "index.html"));
    EXPECT_EQ(page, ReportHeadText(marchSecond, renderSettings, 3) + ReportRowText(0, NodeWithView(0, 0, 1, 1, 5)) +
                        ReportTailText(0.0));
}

// Two runs begun in the same second into one parent, one after the other's folder exists.
TEST_F(ReportFiles, TwoRunsOfOneSecondGetTwoFolders)
{
    ExplorationReport first, second;
    ASSERT_TRUE(BeginReport(&first, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    // Begun while the first run is still open. The two runs then save in turn and end in reverse
    // order, so a count or page handle shared between them would mix up the numbers or rows.
    ASSERT_TRUE(BeginReport(&second, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    EXPECT_EQ(first.runFolder, RunPath().u16string());
    EXPECT_EQ(second.runFolder, (folder / "image20260302090503-2").u16string());
    ExploreNode a = NodeWithView(0, 0, 1, 1, 5), b = NodeWithView(0, 0, 2, 2, 6);
    EXPECT_TRUE(Kept(ReportImage(&first, a, frameBuffer)));
    EXPECT_TRUE(Kept(ReportImage(&second, b, frameBuffer)));
    EXPECT_TRUE(Kept(ReportImage(&second, b, frameBuffer)));
    EXPECT_TRUE(EndReportAfter(&second, 0));
    EXPECT_TRUE(EndReportAfter(&first, 0));
    EXPECT_EQ(DecodePage(ReadBytes(RunPath() / "index.html")),
              ReportHeadText(marchSecond, renderSettings) + ReportRowText(0, a) + ReportTailText(0.0));
    EXPECT_EQ(DecodePage(ReadBytes(folder / "image20260302090503-2" / "index.html")),
              ReportHeadText(marchSecond, renderSettings, 2) + ReportRowText(0, b) + ReportRowText(1, b) +
                  ReportTailText(0.0));
    EXPECT_TRUE(fs::is_regular_file(RunPath() / "images" / "0000.bmp"));
    EXPECT_FALSE(fs::exists(RunPath() / "images" / "0001.bmp"));
    EXPECT_TRUE(fs::is_regular_file(folder / "image20260302090503-2" / "images" / "0001.bmp"));
}

// The page on disk is a whole page after every step: a run that is killed at any moment leaves
// one that lists every row written until then, closed with the running time so far.
TEST_F(ReportFiles, ThePageOnDiskIsWholeAfterEveryStep)
{
    ExplorationReport report;
    ASSERT_TRUE(BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    const std::u16string head = ReportHeadText(marchSecond, renderSettings);
    std::u16string rows;
    auto expectWhole = [&](const char* when) {
        std::u16string page = DecodePage(ReadBytes(RunPath() / "index.html"));
        // A failed ASSERT leaves only this lambda, not the test. It still protects the substr
        // below from a page shorter than the expected text.
        ASSERT_EQ(page.compare(0, head.size() + rows.size(), head + rows), 0) << when;
        EXPECT_TRUE(IsTailWithSomeTime(page.substr(head.size() + rows.size()))) << when << ": "
                                                                                << ToUtf8(page.substr(head.size()));
    };
    expectWhole("after the head");
    for (int i = 0; i < 3; ++i) {
        ExploreNode node = NodeWithView(0.125 * i, -1, 1, 1e-300, 100 + i);
        EXPECT_TRUE(Kept(ReportImage(&report, node, frameBuffer)));
        // The expected rows grow only after the image is reported, so the next check wants exactly
        // one row more than the last.
        rows += ReportRowText(i, node);
        expectWhole("after a row");
    }
    // A longer running time at the end is written over the closing part, not beside it.
    EXPECT_TRUE(EndReportAfter(&report, 123456789));
    // 123456789 ms print as 123456.789000, five characters more than a time below ten seconds.
    // Comparing the whole page would show leftovers of the shorter closing part.
    EXPECT_EQ(DecodePage(ReadBytes(RunPath() / "index.html")), head + rows + ReportTailText(123456.789));
}

TEST_F(ReportFiles, APageThatCannotBeOpenedStopsTheRunBeforeItStarts)
{
    ExplorationReport report;
    // The parent does not exist: neither folder can be made.
    fs::path missing = folder / "missing" / "deeper";
    // BeginReport makes the run's own folder but not the missing parents above it, as the check on
    // "missing" below shows.
    EXPECT_FALSE(BeginReport(&report, marchSecond, renderSettings, missing.u16string(), MonotonicMilliseconds()));
    EXPECT_EQ(report.page.handle, -1);
    EXPECT_FALSE(fs::exists(folder / "missing"));
    // Ending a run that has no open page reports failure; the handle is still -1 from the failed
    // start.
    EXPECT_FALSE(EndReportAfter(&report, 0));

    // Every name the run may take is taken.
    for (int32_t suffix = 1; suffix <= runFolderNameLimit; ++suffix) {
        // Suffix 1 gives the plain name, so the loop blocks that one and -2 to -1000, a thousand
        // names in all.
        std::ofstream blocker(folder / fs::path(RunFolderName(marchSecond, suffix)));
        blocker << "x";
    }
    EXPECT_FALSE(BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    EXPECT_EQ(report.page.handle, -1);
    EXPECT_EQ(report.startFailure.kind, FILE_NAMES_TAKEN);
    EXPECT_TRUE(fs::is_regular_file(RunPath()));
    size_t entries = 0;
    // Anything but a regular file adds 100000, so a folder left by the failed start, or a blocker
    // that was removed or replaced, moves the sum away from 1000.
    for (const auto& entry : fs::directory_iterator(folder)) entries += entry.is_regular_file() ? 1 : 100000;
    EXPECT_EQ(entries, static_cast<size_t>(runFolderNameLimit));
}

TEST(ReportText, RowOfAnImageThatWasNotSaved)
{
    ExploreNode node = NodeWithView(-0.7436438870371587, 0.1318259042053, -0.7436438870370587, 1e-300, 32768);
    // The message takes the place of both the thumbnail and the file name, so the row needs no
    // image number.
    EXPECT_EQ(ReportUnsavedRowText(node),
              u"<tr><td>保存できませんでした</td>"
              u"<td>-0.743643887037159</td><td>0.1318259042053</td><td>-0.743643887037059</td><td>1e-300</td>"
              u"<td>32768</td><td>保存できませんでした</td></tr>\n");
}

TEST_F(ReportFiles, AnImageThatCannotBeSavedUsesItsNumberAndItsRowSaysSo)
{
    ExplorationReport report;
    ASSERT_TRUE(BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    // Has to come after BeginReport, which makes the images folder and would otherwise find the
    // run's name taken.
    fs::create_directories(RunPath() / "images" / "0000.bmp");  // a folder where the image goes
    ExploreNode node = NodeWithView(0, 0, 1, 1, 5);
    EXPECT_FALSE(ReportImage(&report, node, frameBuffer).saved);
    EXPECT_TRUE(Kept(ReportImage(&report, node, frameBuffer)));
    // Counts the numbers used, not the files written: the failed image keeps 0000 and the next one
    // becomes 0001. Row numbers and file names therefore stay in step.
    EXPECT_EQ(report.savedImageCount, 2);
    EXPECT_EQ(report.writtenImageCount, 1);
    EXPECT_TRUE(EndReportAfter(&report, 0));
    // The failed save must not remove what stood at the image's path.
    EXPECT_TRUE(fs::is_directory(RunPath() / "images" / "0000.bmp"));
    EXPECT_TRUE(fs::is_regular_file(RunPath() / "images" / "0001.bmp"));
    std::u16string page = DecodePage(ReadBytes(RunPath() / "index.html"));
    EXPECT_EQ(page, ReportHeadText(marchSecond, renderSettings) + ReportUnsavedRowText(node) + ReportRowText(1, node) +
                        ReportTailText(0.0));
    // The reason of the failed image is still there after the later image was saved.
    EXPECT_EQ(report.imageFailure.kind, FILE_IS_FOLDER);
}

TEST_F(ReportFiles, ImagePathsFollowTheSavingOrder)
{
    ExplorationReport report;
    // Filled by hand without BeginReport: building a path needs only the folder's name and the
    // number passed in, and touches no disk.
    report.runFolder = u"run";
    report.savedImageCount = 0;
    // The separator is the character right after "run", at index 3; it is read from the result
    // because it depends on the platform.
    std::u16string sep = ReportImagePath(report, 0).substr(3, 1);
    EXPECT_TRUE(sep == u"/" || sep == u"\\");
    EXPECT_EQ(ReportImagePath(report, 0), u"run" + sep + u"images" + sep + u"0000.bmp");
    EXPECT_EQ(ReportImagePath(report, 42), u"run" + sep + u"images" + sep + u"0042.bmp");
    EXPECT_EQ(ReportImagePath(report, 10000), u"run" + sep + u"images" + sep + u"10000.bmp");
}

#ifndef _WIN32
// A page whose every write fails (its file swapped for /dev/full): the row cannot be written
// nor the page put back, the image saved for it is removed, and the end says so.
TEST_F(ReportFiles, APageThatCannotBePutBackIsReportedAtTheEnd)
{
    ExplorationReport report;
    ASSERT_TRUE(BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    EXPECT_TRUE(Kept(ReportImage(&report, NodeWithView(0, 0, 1, 1, 5), frameBuffer)));
    // Writes to /dev/full fail with the disk-full error, while opening it succeeds.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // The page's descriptor keeps its number but now leads to /dev/full, so the report writes
    // there without noticing. Images go to files of their own and can still be saved.
    ASSERT_GE(dup2(full, static_cast<int>(report.page.handle)), 0);
    close(full);
    ReportImageResult result = ReportImage(&report, NodeWithView(0, 0, 1, 1, 6), frameBuffer);
    // The image is saved before its row is written, so saved stays true even though the file is
    // removed again once the row has failed.
    EXPECT_TRUE(result.saved);
    EXPECT_FALSE(result.listed);
    EXPECT_FALSE(result.strayImage);
    EXPECT_FALSE(fs::exists(RunPath() / "images" / "0001.bmp"));
    EXPECT_TRUE(report.pageBroken);
    EXPECT_EQ(report.pageFailure.kind, FILE_DISK_FULL);
    EXPECT_EQ(report.writtenImageCount, 1);
    EXPECT_FALSE(EndReportAfter(&report, 0));
    // The page is closed even when the end reports failure.
    EXPECT_EQ(report.page.handle, -1);
}

// The file-size limit of this process, set for one test with SIGXFSZ ignored, so that a
// write beyond it fails as on a full disk.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before);
        // By default SIGXFSZ ends the process, so it is ignored before the limit is lowered; a
        // write beyond the limit then returns an error instead.
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The reverse of the constructor's order: the limit is lifted before the signal gets its
        // old handler back, so no write meets the low limit with the default action in force.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, previousHandler);
    }
    rlimit before;
    void (*previousHandler)(int);
};

// A row that does not fit under the limit: the page is put back to end with the row before
// and its closing lines, and the image of the row is removed, so the page and the folder agree.
TEST_F(ReportFiles, ARowThatDoesNotFitIsUndoneAndItsImageRemoved)
{
    ExplorationReport report;
    ASSERT_TRUE(BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds()));
    ExploreNode first = NodeWithView(0, 0, 1, 1, 5);
    EXPECT_TRUE(Kept(ReportImage(&report, first, frameBuffer)));
    const std::string before = ReadBytes(RunPath() / "index.html");
    // Declared outside the block so that the limit is lifted before the checks run.
    ReportImageResult result;
    {
        // Room for the image (182 bytes) and for part of the next row, not all of it.
        FileSizeLimit limit(before.size() + 200);
        // This row takes 172 UTF-16 units, 344 bytes, and would make the page that much longer,
        // but only 200 more are allowed. The write therefore breaks off within the new text.
        result = ReportImage(&report, NodeWithView(0, 0, 1, 1, 6), frameBuffer);
    }
    EXPECT_TRUE(result.saved);
    EXPECT_FALSE(result.listed);
    EXPECT_FALSE(result.strayImage);
    // Unlike with /dev/full the old page could be restored, so the run is still usable and ends
    // with success below, although pageFailure keeps the reason.
    EXPECT_FALSE(report.pageBroken);
    EXPECT_EQ(report.pageFailure.kind, FILE_TOO_LARGE);
    // Equal byte for byte, so the closing part is back with the running time it showed before the
    // failed row.
    EXPECT_EQ(ReadBytes(RunPath() / "index.html"), before);
    EXPECT_FALSE(fs::exists(RunPath() / "images" / "0001.bmp"));
    EXPECT_TRUE(fs::is_regular_file(RunPath() / "images" / "0000.bmp"));
    EXPECT_TRUE(EndReportAfter(&report, 0));
    EXPECT_EQ(DecodePage(ReadBytes(RunPath() / "index.html")),
              ReportHeadText(marchSecond, renderSettings) + ReportRowText(0, first) + ReportTailText(0.0));
}

// A page that cannot be written at all (a size limit of 0): the run does not start and leaves
// nothing behind, with the system's reason.
TEST_F(ReportFiles, ARunThatCannotWriteItsPageLeavesNothing)
{
    ExplorationReport report;
    bool begun;
    {
        // The limit applies to file contents, not to making folders. Whatever the start has
        // created before the page fails must be removed again, which the empty parent folder below
        // confirms.
        FileSizeLimit limit(0);
        begun = BeginReport(&report, marchSecond, renderSettings, folder.u16string(), MonotonicMilliseconds());
    }
    EXPECT_FALSE(begun);
    EXPECT_EQ(report.startFailure.kind, FILE_TOO_LARGE);
    EXPECT_EQ(report.page.handle, -1);
    EXPECT_TRUE(fs::is_empty(folder));
}
#endif

TEST(ReportTime, LocalTimeIsACalendarDate)
{
    CalendarTime now = CurrentLocalTime();
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_GE(now.hour, 0);
    EXPECT_LE(now.hour, 23);
    // Also shows that the current year comes out with four digits.
    EXPECT_EQ(RunFolderName(now).size(), 19u);
}
