#include "explore/explore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/shell.h"
#include "explore/census.h"
#include "nav/history.h"
#include "render/cpu.h"
#include "render/deep.h"
#include "render/frame_buffer.h"
#include "render/palette.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/text.h"

namespace fs = std::filesystem;

namespace {

// Fixed so that folder names and page titles are predictable: these fields give the folder
// image20260302090503 that RunPath expects.
const CalendarTime runTime{2026, 3, 2, 9, 5, 3};
// The smallest cell has 7 x 7 = 49 pixels, which is the largest count a script can ask of every
// cell.
constexpr int32_t frameSide = 32;  // cells of 8 x 8, the last row and column 7 x 7

// Cell counts as a fake frame should show them: every cell 1 unless given.
struct CellScript {
    // Row-major: the cell at row r and column c is entry 4 * r + c.
    uint32_t counts[16];
};
// Builds a script from (cell, count) pairs. Cells({{6, 5}}) gives 5 colours to row 1, column 2 and
// one colour to the other fifteen. The default rest of 1 matters: the search never enters a cell
// of count 0, so with 1 every cell remains a place to backtrack to.
CellScript Cells(std::initializer_list<std::pair<int, uint32_t>> rich, uint32_t rest = 1)
{
    CellScript s;
    for (uint32_t& c : s.counts) c = rest;
    for (const auto& r : rich) s.counts[r.first] = r.second;
    return s;
}

// Paints the frame buffer so that the census sees exactly these cell counts.
void PaintCells(const CellScript& script)
{
    const int32_t w = renderSettings.imageWidth, h = renderSettings.imageHeight;
    // The last row and column lie in no cell and keep this white, so the whole frame has one
    // colour more than its cells together. Cells({{6, 5}}) gives 5 + 15 + 1 = 21.
    for (int32_t i = 0; i < w * h; ++i) frameBuffer.pixels[i] = 0x00FFFFFFu;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            CellBounds b = CensusCellBounds(w, h, r, c);
            uint32_t want = script.counts[4 * r + c];
            uint32_t k = 0;
            for (int32_t y = b.rowStart; y < b.rowEnd; ++y) {
                for (int32_t x = b.colStart; x < b.colEnd; ++x, ++k) {
                    // The cell number sits above the low byte, so no two cells share a colour, and
                    // the low byte counts up to want - 1 and stays there. Cell 6 with want 5 gets
                    // 0x600 to 0x604, then 0x604 for its other pixels. This needs a count from 1
                    // up to the number of pixels in the cell, and no more than 256, or the ramp
                    // would run into the cell number.
                    frameBuffer.pixels[y * w + x] = (uint32_t(4 * r + c) << 8) | (k < want ? k : want - 1);
                }
            }
        }
    }
}

// A host that records what the run asks of it.
struct FakeHost {
    // The default paints one colour per cell, too poor to save or enter, so a run with it ends
    // after its root frame.
    std::function<CellScript(int frame)> script = [](int) { return Cells({}); };
    bool realRender = false;
    int stopOnCall = -1;     // the stop hook answers true on this call (0 = before the first frame)
    int failRenderAt = -1;   // this render returns false
    int stopCalls = 0;
    int renders = 0;
    // Views of the frames that were not failed by failRenderAt. After such a failure this list is
    // one shorter than renders.
    std::vector<ViewRect> rendered;
    // One entry per hook call, in call order across all hooks. An empty list proves that the run
    // ended before it asked the host anything.
    std::vector<std::string> events;
    std::vector<std::pair<int, std::u16string>> status;
    std::vector<ExploreProgress> progress;
    std::vector<std::u16string> saveErrors;
    std::vector<FileFailure> saveFailures;
    std::vector<uint32_t> frameTotals;  // distinct colours of each rendered frame, counted here
};

// The context is the pointer HostFor put into the host, so the cast is valid only for hosts built
// on a FakeHost.
FakeHost* Fake(void* context) { return static_cast<FakeHost*>(context); }

bool FakeStop(void* context)
{
    FakeHost* f = Fake(context);
    f->events.push_back("stop");
    // The old value is compared, so calls are numbered from 0: stopOnCall 2 lets two frames
    // through and stops before the third. The default of -1 matches no call.
    return f->stopCalls++ == f->stopOnCall;
}
void FakeStatus(void* context, int part, const std::u16string& text)
{
    Fake(context)->events.push_back("status" + std::to_string(part));
    Fake(context)->status.emplace_back(part, text);
}
bool FakeRender(void* context)
{
    FakeHost* f = Fake(context);
    f->events.push_back("render");
    // Counted before the failure check, so a failed render is included in renders but leaves no
    // view and no total.
    int frame = f->renders++;
    if (frame == f->failRenderAt) return false;
    // The view is copied now because the loop moves renderSettings.view on to the next frame
    // afterwards.
    f->rendered.push_back(renderSettings.view);
    if (f->realRender) {
        if (!RenderFrame()) return false;
    } else {
        PaintCells(f->script(frame));
    }
    // A count by std::set that shares no code with the census, so the totals the loop reports are
    // checked against a second method.
    std::set<uint32_t> distinct(frameBuffer.pixels,
                                frameBuffer.pixels + renderSettings.imageWidth * renderSettings.imageHeight);
    f->frameTotals.push_back(static_cast<uint32_t>(distinct.size()));
    return true;
}
void FakePresent(void* context) { Fake(context)->events.push_back("present"); }
void FakeSaveError(void* context, const std::u16string& path, const FileFailure& failure)
{
    Fake(context)->events.push_back("saveError");
    Fake(context)->saveErrors.push_back(path);
    Fake(context)->saveFailures.push_back(failure);
}
void FakeProgress(void* context, const ExploreProgress& p)
{
    Fake(context)->events.push_back("progress");
    Fake(context)->progress.push_back(p);
}

// The host keeps only a pointer to the fake, which must outlive the run. The hooks are given by
// position, in the order ExploreHost declares them.
ExploreHost HostFor(FakeHost* fake)
{
    return ExploreHost{fake, FakeStop, FakeStatus, FakeRender, FakePresent, FakeSaveError, FakeProgress};
}

// The quarter of a view in which census cell (row, column) lies, worked out here on its own.
ViewRect Quarter(const ViewRect& v, int row, int column)
{
    // View 0..4 in both directions, row 1, column 2: the steps are 1, so x is 2..3 and y is 4 - 2
    // = 2 to 3. Rows count down from yMax as image rows do, while columns count up from xMin.
    double qx = (v.xMax - v.xMin) / 4, qy = (v.yMax - v.yMin) / 4;
    ViewRect q;
    q.xMin = v.xMin + column * qx;
    q.xMax = q.xMin + qx;
    q.yMin = v.yMax - (row + 1) * qy;  // row 0 is the quarter next to yMax
    q.yMax = q.yMin + qy;
    return q;
}

// Compares without tolerance. That works because the views compared in these tests, such as 0..4,
// have quarters that a double holds exactly. A start view with rounded quarters could fail here
// merely because two formulas round differently.
bool SameView(const ViewRect& a, const ViewRect& b)
{
    return a.xMin == b.xMin && a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax;
}

std::string Describe(const ViewRect& v)
{
    char text[160];
    // Seventeen significant digits tell any two doubles apart, so a message shows even a
    // difference in the last bit. Each number takes at most 24 characters, so the four of them and
    // the labels fit the buffer.
    std::snprintf(text, sizeof text, "x %.17g..%.17g y %.17g..%.17g", v.xMin, v.xMax, v.yMin, v.yMax);
    return text;
}

// The arguments are evaluated again for the message when the check fails, so they should have no
// side effects. A bare ViewRect{...} argument needs parentheses around it, since the preprocessor
// splits macro arguments at commas inside braces.
#define EXPECT_VIEW(actual, expected) EXPECT_TRUE(SameView(actual, expected)) << Describe(actual) << " vs " << Describe(expected)

// Binary mode keeps carriage returns and the byte order mark as they are on disk. A file that
// cannot be opened gives an empty string.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes a UTF-16 little-endian page. Without the leading FF FE the result is empty, so a page in
// another encoding fails the text checks. The mark itself is left out, a carriage return before a
// line feed is dropped so that tests can search for plain \n, and an odd last byte is ignored.
std::u16string PageText(const fs::path& path)
{
    std::string bytes = ReadBytes(path);
    std::u16string text;
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xFE) return text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (c == u'\n' && !text.empty() && text.back() == u'\r') text.pop_back();
        text += c;
    }
    return text;
}

size_t CountOf(const std::u16string& text, const std::u16string& part)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too; the
    // row and link texts searched for here cannot overlap themselves.
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Chunk allocations of the node array: the bytes each asked for, and the call that fails
// (counted from 1; 0 for none).
struct ChunkLog {
    std::vector<size_t> sizes;
    int failAt = 0;
};
// A global, because the allocator hook receives only a byte count and has no context through which
// to reach a test's own log.
ChunkLog chunkLog;
void* LoggedChunkAllocator(size_t bytes)
{
    // Logged before the failure check, so the list length is the number of this call and a refused
    // request is recorded as well. With failAt 2 the first call gets memory, the second gets null,
    // and the log holds both sizes.
    chunkLog.sizes.push_back(bytes);
    if (static_cast<int>(chunkLog.sizes.size()) == chunkLog.failAt) return nullptr;
    return DefaultExploreChunkAllocator(bytes);
}
// Empties the log and installs the logging allocator; call it right before the run to be measured.
// It stays installed until TearDown restores the default one.
void LogChunks(int failAt)
{
    chunkLog = ChunkLog{};
    chunkLog.failAt = failAt;
    exploreChunkAllocator = LoggedChunkAllocator;
}
std::vector<size_t> ChunkNodes()
{
    std::vector<size_t> nodes;
    // The division drops a remainder, so a caller that cares about whole nodes must check the byte
    // sizes as well, as the chunk test does.
    for (size_t bytes : chunkLog.sizes) nodes.push_back(bytes / sizeof(ExploreNode));
    return nodes;
}

// Gives each test its own temporary folder, a 32 x 32 frame buffer and known settings, and puts
// the replaced globals back afterwards so that tests do not depend on their order.
class ExploreRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // Test name and clock reading together keep apart the folders of different tests and of
        // repeated executions, so leftovers of an earlier one cannot satisfy a check.
        folder = fs::temp_directory_path() / (std::string("mb-explore-") + info->name() + "-" + std::to_string(stamp));
        fs::create_directories(folder);
        savedSettings = renderSettings;
        savedBuffer = frameBuffer;
        // Must come before Resize, which destroys whatever frameBuffer holds. Without it the saved
        // buffer's pixels would be released and TearDown would restore a buffer that no longer
        // owns memory.
        frameBuffer = FrameBuffer{};
        renderSettings = ProgramStartSettings();
        // A width of 4 makes the first quarters exactly 1 wide. With the double precision unit and
        // width 32 the floor is about 7.1e-10, and the half width of 2 stays above it down to
        // depth 15, so short descents end for other reasons than precision.
        renderSettings.view = ViewRect{0.0, 4.0, 0.0, 4.0};
        renderSettings.method = METHOD_CPP;
        renderSettings.autoZoomSteps = 100;
        Resize(frameSide, frameSide);
    }
    void TearDown() override
    {
        // Tests may have replaced these two hooks. They are reset here rather than in the tests,
        // so that a failed ASSERT which leaves a test early still cleans up.
        exploreChunkAllocator = DefaultExploreChunkAllocator;
        exploreClock = CurrentLocalTime;
        FreeWorkerBuffers(maxWorkers);
        // The test's buffer has to go before the saved one is copied back, or its memory would be
        // lost.
        DestroyFrameBuffer(&frameBuffer);
        frameBuffer = savedBuffer;
        renderSettings = savedSettings;
        // Set after the settings are restored: the restored copy carries the flag from before the
        // test, while the worker buffers have just been freed.
        renderSettings.workerBuffersStale = true;
        std::error_code ignored;
        // The error code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(folder, ignored);
    }
    // Changes the settings and the buffer together, because a census of a buffer whose size
    // disagrees with the settings counts nothing. The assertion returns only from this helper, so
    // a caller continues after a failed allocation.
    void Resize(int32_t width, int32_t height)
    {
        DestroyFrameBuffer(&frameBuffer);
        renderSettings.imageWidth = width;
        renderSettings.imageHeight = height;
        renderSettings.workerBuffersStale = true;
        ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, width, height));
    }
    // Runs the loop once with the current settings and fake. Nothing is reset here: a second call
    // goes on from the view the first one left and adds to the same records.
    ExploreResult Run()
    {
        ExploreHost host = HostFor(&fake);
        ExploreRunOptions options{&runTime, folder.u16string()};
        return RunExplorationLoop(host, options);
    }
    // The folder of the first run in this test's parent folder. Tests that compare several runs
    // remove it in between, so that the name is free again.
    fs::path RunPath() const { return folder / "image20260302090503"; }
    std::u16string Page() const { return PageText(RunPath() / "index.html"); }
    // Counts image rows only. An image that could not be saved also has a row, so this can exceed
    // savedImageCount.
    size_t Rows() const { return CountOf(Page(), u"<tr><td>"); }

    FakeHost fake;
    fs::path folder;
    RenderSettings savedSettings;
    FrameBuffer savedBuffer;
};

}  // namespace

TEST(ExplorePrecision, UnitsAndFloors)
{
    // Method numbers outside the known range get the single precision unit, the coarser one, so
    // the search then stops earlier.
    const struct { int32_t method; uint64_t bits; } units[] = {
        {METHOD_FPU, doublePrecisionUnitBits}, {METHOD_SSE, singlePrecisionUnitBits},
        {METHOD_CPP, doublePrecisionUnitBits}, {METHOD_SSE2, doublePrecisionUnitBits},
        {METHOD_AVX, singlePrecisionUnitBits}, {METHOD_AVX2, doublePrecisionUnitBits},
        {-1, singlePrecisionUnitBits}, {6, singlePrecisionUnitBits}, {1000, singlePrecisionUnitBits},
    };
    for (const auto& u : units) {
        double unit = PrecisionUnit(u.method);
        // Compares bit patterns, so a unit that is merely close does not pass.
        uint64_t bits;
        std::memcpy(&bits, &unit, sizeof bits);
        EXPECT_EQ(bits, u.bits) << u.method;
    }
    EXPECT_EQ(PrecisionUnit(METHOD_SSE), 10000.0 / 4294967296.0);
    EXPECT_EQ(PrecisionUnit(METHOD_CPP), 2.220446049250311e-12);
    // The double precision constant ends in ...311e-12, while 10000 x 2^-52 ends in ...313e-12.
    // This pins the slightly smaller value, so replacing it by the formula would be noticed.
    EXPECT_LT(PrecisionUnit(METHOD_CPP), 10000.0 * std::ldexp(1.0, -52));
    // The floor is unit x width x 10: 10000 / 2^32 is about 2.33e-6, and times 8000 that is
    // 0.0186.
    EXPECT_EQ(PrecisionFloor(METHOD_SSE, 800), 0.01862645149230957);
    EXPECT_EQ(PrecisionFloor(METHOD_FPU, 800), 2.220446049250311e-12 * 8000.0);
    EXPECT_NEAR(PrecisionFloor(METHOD_SSE2, 800), 1.7763568394002488e-08, 1e-22);
    // The width times ten is an integer product; a width that would wrap 32 bits does not.
    EXPECT_EQ(PrecisionFloor(METHOD_SSE, 300000000), PrecisionUnit(METHOD_SSE) * 3000000000.0);
}

TEST(ExploreNextView, EveryCellIsAQuarterOfTheBase)
{
    // The x and y ranges differ so that swapped axes show. Row 3, column 0 must give x -2..-1 and
    // y -1..0.
    const ViewRect base{-2.0, 2.0, -1.0, 3.0};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            ViewRect next = NextView(base.xMin, base.yMin, base.xMax, base.yMax, row, column);
            EXPECT_VIEW(next, Quarter(base, row, column));
        }
    }
    // Row 0 ends at yMax, column 0 begins at xMin.
    ViewRect corner = NextView(base.xMin, base.yMin, base.xMax, base.yMax, 0, 0);
    EXPECT_EQ(corner.xMin, -2.0);
    EXPECT_EQ(corner.yMax, 3.0);
}

// A deep run goes on far past where doubles give out, and every row of its page holds its frame's
// centre and extents so exactly that rendering them again gives the saved image byte for byte.
TEST_F(ExploreRun, ADeepRunsPageRendersEachFrameAgain)
{
    Resize(64, 48);
    renderSettings.view = WindowStartView();
    renderSettings.method = METHOD_DEEP;
    renderSettings.colorCount = renderSettings.maxIterations = 4096;
    renderSettings.threadCount = 4;
    renderSettings.autoZoomSteps = 70;
    SettleAnchor(&renderSettings);
    fake = FakeHost{};
    fake.realRender = true;
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_COUNT);
    const std::u16string page = Page();
    const std::u16string cellEnd = u"</td><td>";
    struct Row {
        std::string image;
        std::u16string x, y;
        double width, height;
    };
    std::vector<Row> rows;
    for (size_t at = page.find(u"<td>images/"); at != std::u16string::npos; at = page.find(u"<td>images/", at + 1)) {
        std::vector<std::u16string> cells;
        size_t from = at + 4;
        for (int k = 0; k < 5; ++k) {
            const size_t end = page.find(k < 4 ? cellEnd : u"</td></tr>", from);
            ASSERT_NE(end, std::u16string::npos);
            cells.push_back(page.substr(from, end - from));
            from = end + cellEnd.size();
        }
        const std::string w(cells[3].begin(), cells[3].end()), h(cells[4].begin(), cells[4].end());
        rows.push_back(Row{std::string(cells[0].begin(), cells[0].end()), cells[1], cells[2], std::strtod(w.c_str(), nullptr),
                           std::strtod(h.c_str(), nullptr)});
    }
    ASSERT_EQ(rows.size(), static_cast<size_t>(result.savedImageCount));
    int deepRows = 0;
    for (const Row& row : rows) {
        // The shallow rows are what every method can do; the deep ones are the point.
        if (!(row.width < 1e-13)) continue;
        ++deepRows;
        SCOPED_TRACE(row.image);
        RenderSettings again = renderSettings;
        ASSERT_TRUE(ParseDeepDecimal(row.x.c_str(), &again.anchor.x));
        ASSERT_TRUE(ParseDeepDecimal(row.y.c_str(), &again.anchor.y));
        again.view = ViewRect{-row.width / 2, row.width / 2, -row.height / 2, row.height / 2};
        SettleAnchor(&again);
        renderSettings = again;
        for (int32_t i = 0; i < 64 * 48; ++i) frameBuffer.pixels[i] = 0x01020304u;
        ASSERT_TRUE(RenderFrame());
        const std::string saved = ReadBytes(RunPath() / row.image);
        ASSERT_EQ(saved.size(), 54u + 64 * 48 * 4);
        EXPECT_EQ(std::memcmp(saved.data() + 54, frameBuffer.pixels, 64 * 48 * 4), 0);
    }
    EXPECT_GE(deepRows, 10);
    fs::remove_all(RunPath());
}

TEST(ExplorePickUnvisitedCell, BestCellWithoutAChild)
{
    // The function is given the child and searches the cells of its parent, skipping those that
    // already have a child. Cell 0 has the best count, 9, but is taken, so cell 2 wins; cell 5
    // also has 7 and loses the tie by its later position. As children are added the choice moves
    // to cell 5 (row 1, column 1) and then to cell 15 (row 3, column 3).
    ExploreNode parent{};
    ExploreNode child{};
    child.parent = &parent;
    const uint32_t counts[16] = {9, 0, 7, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    std::memcpy(parent.cellCounts.counts, counts, sizeof counts);
    parent.children[0] = &child;

    int row = -1, column = -1;
    PickUnvisitedCell(&child, &row, &column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 2);

    parent.children[2] = &child;
    row = column = -1;
    PickUnvisitedCell(&child, &row, &column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);

    parent.children[5] = &child;
    row = column = -1;
    PickUnvisitedCell(&child, &row, &column);
    EXPECT_EQ(row, 3);  // a cell of 3 colours is entered on the way back
    EXPECT_EQ(column, 3);

    // Cells of count 0 are never chosen; finding nothing leaves the outputs alone.
    parent.children[15] = &child;
    row = column = -1;
    PickUnvisitedCell(&child, &row, &column);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
}

TEST_F(ExploreRun, DescendsIntoTheRichestCell)
{
    // Cell 6 is row 1, column 2, which in the view 0..4 is x 2..3 and y 2..3. The second frame has
    // one colour per cell, so it is not saved and the search returns to the root, where cell 0 is
    // the first one free: x 0..1, y 3..4.
    renderSettings.autoZoomSteps = 2;
    fake.script = [](int frame) { return frame == 0 ? Cells({{6, 5}}) : Cells({}); };
    ExploreResult result = Run();
    EXPECT_EQ(result.start, EXPLORE_STARTED);
    EXPECT_EQ(result.end, EXPLORE_END_COUNT);
    ASSERT_EQ(fake.rendered.size(), 2u);
    EXPECT_VIEW(fake.rendered[1], (ViewRect{2.0, 3.0, 2.0, 3.0}));
    // The second frame backtracks to the first cell of the root with a colour; that view is
    // left in the settings, never rendered.
    EXPECT_VIEW(renderSettings.view, (ViewRect{0.0, 1.0, 3.0, 4.0}));
    EXPECT_EQ(result.savedImageCount, 1);
    EXPECT_TRUE(result.reportComplete);
}

TEST_F(ExploreRun, EachCellLeadsToItsQuarter)
{
    for (int cell = 0; cell < 16; ++cell) {
        // The previous pass left the view on another cell, so view and fake are set again for each
        // cell. A count of 4 is the smallest that makes the search descend.
        renderSettings.view = ViewRect{-1.0, 3.0, -2.0, 2.0};
        renderSettings.autoZoomSteps = 2;
        fake = FakeHost{};
        fake.script = [cell](int frame) { return frame == 0 ? Cells({{cell, 4}}) : Cells({}); };
        Run();
        ASSERT_EQ(fake.rendered.size(), 2u);
        EXPECT_VIEW(fake.rendered[1], Quarter(ViewRect{-1.0, 3.0, -2.0, 2.0}, cell / 4, cell % 4)) << "cell " << cell;
    }
}

TEST_F(ExploreRun, FourColoursAreSavedThreeAreNot)
{
    // Root: 4 colours in cell 0, saved, descend. Child: 3 colours, not saved, backtrack.
    renderSettings.autoZoomSteps = 3;
    fake.script = [](int frame) {
        if (frame == 0) return Cells({{0, 4}, {9, 2}});
        // The best count here is 3, so the search goes back to the root. Cell 0 has been entered,
        // and cell 9 (row 2, column 1) with 2 colours beats the cells with 1.
        if (frame == 1) return Cells({{3, 3}});
        return Cells({{12, 4}});
    };
    ExploreResult result = Run();
    ASSERT_EQ(fake.rendered.size(), 3u);
    EXPECT_VIEW(fake.rendered[1], Quarter(fake.rendered[0], 0, 0));
    EXPECT_VIEW(fake.rendered[2], Quarter(fake.rendered[0], 2, 1));
    EXPECT_EQ(result.savedImageCount, 2);
    EXPECT_TRUE(fs::is_regular_file(RunPath() / "images" / "0000.bmp"));
    EXPECT_TRUE(fs::is_regular_file(RunPath() / "images" / "0001.bmp"));
    EXPECT_FALSE(fs::exists(RunPath() / "images" / "0002.bmp"));

    // The page lists the saved frames, in order, with their views and colour counts.
    ExploreNode first{}, third{};
    // Nodes are rebuilt from the recorded views only to feed ReportRowText. The third frame gets
    // row number 1, not 2, because images are numbered by attempted saves and the second frame was
    // not rich enough for one.
    first.xMin = fake.rendered[0].xMin;
    first.yMin = fake.rendered[0].yMin;
    first.xMax = fake.rendered[0].xMax;
    first.yMax = fake.rendered[0].yMax;
    first.totalColors = static_cast<int32_t>(fake.frameTotals[0]);
    third.xMin = fake.rendered[2].xMin;
    third.yMin = fake.rendered[2].yMin;
    third.xMax = fake.rendered[2].xMax;
    third.yMax = fake.rendered[2].yMax;
    third.totalColors = static_cast<int32_t>(fake.frameTotals[2]);
    std::u16string page = Page();
    std::u16string expectedStart = ReportHeadText(runTime, renderSettings) + ReportRowText(0, first) + ReportRowText(1, third);
    // Only the beginning is compared, as the page ends with the running time, which differs from
    // run to run.
    EXPECT_EQ(page.compare(0, expectedStart.size(), expectedStart), 0) << ToUtf8(page);
    EXPECT_EQ(Rows(), 2u);
    EXPECT_NE(page.find(u"</table>\n実行時間 "), std::u16string::npos);
}

TEST_F(ExploreRun, BacktracksByCountThenRowMajorUntilTheTreeIsExhausted)
{
    // Only the root is rich: every other frame sends the search back to the root's next cell.
    fake.script = [](int frame) { return frame == 0 ? Cells({{0, 9}, {6, 7}, {15, 7}, {5, 2}}) : Cells({{4, 3}}); };
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_TREE);
    // Count 9 first, then the two 7s in row-major order, then 2, then the cells of 1 in order.
    // Every child has a best count of 3 and so is never entered deeper. Root plus sixteen cells
    // gives the 17 frames, after which no cell is left.
    const int order[] = {0, 6, 15, 5, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14};
    ASSERT_EQ(fake.rendered.size(), 17u);
    EXPECT_EQ(result.framesProcessed, 17);
    for (int i = 0; i < 16; ++i) {
        EXPECT_VIEW(fake.rendered[i + 1], Quarter(fake.rendered[0], order[i] / 4, order[i] % 4)) << "frame " << i + 1;
    }
    // The run ends on the last rendered view.
    EXPECT_VIEW(renderSettings.view, fake.rendered[16]);
    EXPECT_EQ(result.savedImageCount, 1);
    EXPECT_EQ(Rows(), 1u);
}

TEST_F(ExploreRun, ClimbsToTheGrandparentWhenTheParentIsUsedUp)
{
    // Frame 1 is rich and is entered through its cell 3. All later frames are poor, so the search
    // uses up frame 1's other fifteen cells, then climbs to the root and takes cell 1, whose 2
    // beats the remaining 1s, and then cells 2 to 15. That makes 1 + 1 + 16 + 15 = 33 frames.
    fake.script = [](int frame) {
        if (frame == 0) return Cells({{0, 9}, {1, 2}});
        if (frame == 1) return Cells({{3, 8}});
        return Cells({});
    };
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_TREE);
    std::vector<ViewRect> expected;
    // The fallback avoids indexing an empty list when nothing was rendered; the size check below
    // then reports the failure.
    ViewRect root = fake.rendered.empty() ? ViewRect{} : fake.rendered[0];
    ViewRect child = Quarter(root, 0, 0);
    expected.push_back(root);
    expected.push_back(child);
    expected.push_back(Quarter(child, 0, 3));
    for (int cell = 0; cell < 16; ++cell) {
        if (cell != 3) expected.push_back(Quarter(child, cell / 4, cell % 4));
    }
    expected.push_back(Quarter(root, 0, 1));
    for (int cell = 2; cell < 16; ++cell) expected.push_back(Quarter(root, cell / 4, cell % 4));
    ASSERT_EQ(fake.rendered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_VIEW(fake.rendered[i], expected[i]) << "frame " << i;
    EXPECT_EQ(result.savedImageCount, 2);
    // Depths as the run reported them.
    ASSERT_EQ(fake.progress.size(), expected.size());
    EXPECT_EQ(fake.progress[0].depth, 0);
    EXPECT_EQ(fake.progress[1].depth, 1);
    // Frames 2 to 17 are the sixteen cells of frame 1, and from frame 18 on the views are the
    // root's remaining cells.
    for (size_t i = 2; i < 18; ++i) EXPECT_EQ(fake.progress[i].depth, 2) << i;
    for (size_t i = 18; i < expected.size(); ++i) EXPECT_EQ(fake.progress[i].depth, 1) << i;
}

TEST_F(ExploreRun, ARichFrameBelowTheFloorIsSavedAndLeft)
{
    // Single precision at width 32: floor 10000 x 2^-32 x 320. From a width of 1 the half widths
    // are 2^-1, 2^-3, ... 2^-9 (depth 4, still above) and 2^-11 (depth 5, below).
    renderSettings.method = METHOD_SSE;
    renderSettings.view = ViewRect{0.0, 1.0, 0.0, 1.0};
    renderSettings.autoZoomSteps = 8;
    // The best count is 6 in every frame, so only the floor can stop the descent. It is about
    // 7.45e-4: at depth 4 the half width is 2^-9, about 1.95e-3, and at depth 5 it is 2^-11, about
    // 4.9e-4. All eight frames are saved, since the floor decides about descending and not about
    // saving.
    fake.script = [](int) { return Cells({{5, 6}}, 4); };
    ExploreResult result = Run();
    ASSERT_EQ(fake.rendered.size(), 8u);
    const int depths[] = {0, 1, 2, 3, 4, 5, 5, 5};
    for (int i = 0; i < 8; ++i) {
        double width = fake.rendered[i].xMax - fake.rendered[i].xMin;
        EXPECT_EQ(width, std::ldexp(1.0, -2 * depths[i])) << "frame " << i;
        EXPECT_EQ(fake.progress[i].depth, depths[i]);
    }
    // Below the floor the search moves to the siblings in order: cell 5 was entered, so 0, 1, ...
    EXPECT_VIEW(fake.rendered[6], Quarter(fake.rendered[4], 0, 0));
    EXPECT_VIEW(fake.rendered[7], Quarter(fake.rendered[4], 0, 1));
    EXPECT_EQ(result.savedImageCount, 8);
}

TEST_F(ExploreRun, HalfWidthEqualToTheFloorStillDescends)
{
    renderSettings.method = METHOD_SSE;
    double floor = PrecisionFloor(METHOD_SSE, frameSide);
    // Twice the floor as width makes the half width exactly the floor, and a frame on the limit is
    // still entered. Its child has a quarter of that and is left for the next sibling, cell 1.
    renderSettings.view = ViewRect{0.0, 2 * floor, 0.0, 2 * floor};
    renderSettings.autoZoomSteps = 3;
    fake.script = [](int) { return Cells({{0, 5}}, 4); };
    Run();
    ASSERT_EQ(fake.rendered.size(), 3u);
    EXPECT_VIEW(fake.rendered[1], Quarter(fake.rendered[0], 0, 0));
    // The child's half width is below: its sibling follows.
    EXPECT_VIEW(fake.rendered[2], Quarter(fake.rendered[0], 0, 1));
}

TEST_F(ExploreRun, ARootThatBacktracksEndsTheRunAfterOneFrame)
{
    // A poor first frame: not saved, run over.
    fake.script = [](int) { return Cells({{3, 3}}); };
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_TREE);
    EXPECT_EQ(fake.rendered.size(), 1u);
    EXPECT_EQ(result.savedImageCount, 0);
    // The root has no parent to return to, so no next view is chosen and the start view stays.
    EXPECT_VIEW(renderSettings.view, (ViewRect{0.0, 4.0, 0.0, 4.0}));
    EXPECT_TRUE(fs::is_empty(RunPath() / "images"));
    EXPECT_EQ(Rows(), 0u);
}

TEST_F(ExploreRun, AStartViewAlreadyBelowTheFloorIsSavedOnce)
{
    renderSettings.method = METHOD_SSE;
    // Half of the width 0.0001 is 0.00005, far below the floor of about 7.45e-4. The frame is rich
    // enough to save, but it cannot be entered and, as the root, has nowhere to go back to.
    renderSettings.view = ViewRect{0.5, 0.5001, 0.5, 0.5001};
    fake.script = [](int) { return Cells({{7, 12}}); };
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_TREE);
    EXPECT_EQ(fake.rendered.size(), 1u);
    EXPECT_EQ(result.savedImageCount, 1);
    EXPECT_EQ(Rows(), 1u);
}

TEST_F(ExploreRun, TheCountEndsTheRunOnAViewNotRendered)
{
    const struct { int32_t steps; size_t renders; } cases[] = {{1, 1}, {3, 3}, {5, 5}};
    for (const auto& c : cases) {
        renderSettings.view = ViewRect{0.0, 4.0, 0.0, 4.0};
        renderSettings.autoZoomSteps = c.steps;
        fake = FakeHost{};
        fake.script = [](int) { return Cells({{9, 6}}); };
        ExploreResult result = Run();
        EXPECT_EQ(result.end, EXPLORE_END_COUNT);
        EXPECT_EQ(result.framesProcessed, c.steps);
        ASSERT_EQ(fake.rendered.size(), c.renders);
        // The stop hook is asked once before each frame and not again after the last one, because
        // the count ends the run first.
        EXPECT_EQ(fake.stopCalls, c.steps);
        // The next view is chosen before the count is checked, so the settings point at cell 9
        // (row 2, column 1) of the last frame.
        EXPECT_VIEW(renderSettings.view, Quarter(fake.rendered.back(), 2, 1));
        EXPECT_EQ(result.savedImageCount, c.steps);
    }
}

TEST_F(ExploreRun, CountZeroRendersNothing)
{
    renderSettings.autoZoomSteps = 0;
    ExploreResult result = Run();
    EXPECT_EQ(result.start, EXPLORE_STARTED);
    EXPECT_EQ(result.end, EXPLORE_END_COUNT);
    EXPECT_EQ(result.framesProcessed, 0);
    // Even the stop hook is not asked, yet the folder and a complete page without rows are still
    // written.
    EXPECT_TRUE(fake.events.empty());
    EXPECT_VIEW(renderSettings.view, (ViewRect{0.0, 4.0, 0.0, 4.0}));
    EXPECT_TRUE(result.reportComplete);
    EXPECT_TRUE(fs::is_directory(RunPath() / "images"));
    EXPECT_EQ(Rows(), 0u);
    EXPECT_NE(Page().find(u"最大画像数: 0回<br />"), std::u16string::npos);
}

TEST_F(ExploreRun, AKeyEndsTheRunBeforeTheNextFrame)
{
    fake.script = [](int) { return Cells({{0, 6}}); };
    // Calls 0 and 1 precede the first two frames, and call 2 ends the run before the third.
    fake.stopOnCall = 2;
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_STOPPED);
    EXPECT_EQ(result.framesProcessed, 2);
    ASSERT_EQ(fake.rendered.size(), 2u);
    // The view computed after the last frame stays, unrendered.
    EXPECT_VIEW(renderSettings.view, Quarter(fake.rendered[1], 0, 0));
    EXPECT_TRUE(result.reportComplete);
    EXPECT_EQ(Rows(), 2u);
    EXPECT_NE(Page().find(u"</body>\n</html>\n"), std::u16string::npos);
}

TEST_F(ExploreRun, AKeyBeforeTheFirstFrameLeavesAnEmptyTable)
{
    fake.stopOnCall = 0;
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_STOPPED);
    EXPECT_EQ(result.framesProcessed, 0);
    EXPECT_EQ(fake.renders, 0);
    EXPECT_VIEW(renderSettings.view, (ViewRect{0.0, 4.0, 0.0, 4.0}));
    EXPECT_TRUE(result.reportComplete);
    EXPECT_EQ(Rows(), 0u);
    EXPECT_NE(Page().find(u"</table>\n実行時間 "), std::u16string::npos);
}

TEST_F(ExploreRun, AFailedRenderEndsTheRunWithACompleteReport)
{
    // After a render without a frame the stop hook is asked once more: yes means the user
    // cancelled the frame (the run ends as stopped), no that it could not be made.
    struct Case {
        int stopOnCall;
        ExploreEnd end;
    };
    // Calls 0 to 2 come before frames 0 to 2, and call 3 follows the failed render of frame 2.
    // Answering yes only on call 3 turns the failure into a stop; in both cases four calls are
    // made and two frames count.
    const Case cases[] = {{-1, EXPLORE_END_RENDER_FAILED}, {3, EXPLORE_END_STOPPED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopOnCall);
        fake = FakeHost{};
        renderSettings.view = ViewRect{0.0, 4.0, 0.0, 4.0};
        fake.script = [](int) { return Cells({{0, 6}}); };
        fake.failRenderAt = 2;
        fake.stopOnCall = c.stopOnCall;
        // The view of the frame that failed. Two descents into cell 0 lead from 0..4 to x 0..1, y
        // 3..4 and then to x 0..0.25, y 3.75..4.
        ViewRect expectedLeft = Quarter(Quarter(ViewRect{0.0, 4.0, 0.0, 4.0}, 0, 0), 0, 0);
        ExploreResult result = Run();
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.framesProcessed, 2);
        EXPECT_EQ(fake.stopCalls, 4);
        EXPECT_VIEW(renderSettings.view, expectedLeft);
        EXPECT_TRUE(result.reportComplete);
        EXPECT_EQ(Rows(), 2u);
        EXPECT_NE(Page().find(u"</body>\n</html>\n"), std::u16string::npos);
    }
}

TEST_F(ExploreRun, ACountNoMemoryCouldHoldIsRefusedBeforeAnything)
{
    // The smallest count that is refused in this build; negative counts are refused as well. The
    // empty chunk log and folder show that the check comes before any allocation or file.
    const int32_t beyond = MaxExploreNodeCount(AddressSpaceBytes()) + 1;
    for (int32_t steps : {-1, -100, INT32_MIN, INT32_MAX, 2000000000, beyond}) {
        renderSettings.autoZoomSteps = steps;
        fake = FakeHost{};
        LogChunks(0);
        ExploreResult result = Run();
        EXPECT_EQ(result.start, EXPLORE_NO_MEMORY) << steps;
        EXPECT_EQ(result.end, EXPLORE_END_NONE);
        EXPECT_TRUE(fake.events.empty());
        EXPECT_TRUE(chunkLog.sizes.empty());
        EXPECT_TRUE(fs::is_empty(folder)) << "no folder for " << steps;
        EXPECT_VIEW(renderSettings.view, (ViewRect{0.0, 4.0, 0.0, 4.0}));
    }
}

// The limit: the node bytes must fit the unsigned 32-bit product and the address space.
TEST(ExploreNodeCount, RefusedOnlyWhereNoMemoryCouldEverHoldIt)
{
    const uint64_t node = sizeof(ExploreNode);
    // The smaller of two bounds wins, and the division rounds down. An address space of 2^32 still
    // yields 4294967295 / node, because the byte product must fit 32 bits; one byte less than 1000
    // nodes leaves 999. For 240-byte nodes the top limit is 4294967295 / 240 = 17895697.
    const struct { uint64_t addressSpace; uint64_t count; } limits[] = {
        {UINT64_MAX, 4294967295u / node},
        {uint64_t(1) << 32, 4294967295u / node},
        {uint64_t(1) << 31, (uint64_t(1) << 31) / node},
        {node * 1000, 1000},
        {node * 1000 - 1, 999},
        {node - 1, 0},
        {0, 0},
    };
    for (const auto& l : limits) EXPECT_EQ(MaxExploreNodeCount(l.addressSpace), static_cast<int32_t>(l.count)) << l.addressSpace;
    // The node sizes of the two kinds of build, with their products' limits.
    if (node == 240) {
        EXPECT_EQ(MaxExploreNodeCount(UINT64_MAX), 17895697);
    } else if (node == 168) {
        EXPECT_EQ(MaxExploreNodeCount(UINT64_MAX), 25565281);
    }
    EXPECT_TRUE(node == 240 || node == 168) << node;

    const int32_t largest = MaxExploreNodeCount(AddressSpaceBytes());
    const struct { int32_t count; bool usable; } counts[] = {
        {INT32_MIN, false}, {-1, false}, {0, true}, {1, true}, {100, true},
        {largest, true}, {largest + 1, false}, {INT32_MAX, false},
    };
    for (const auto& c : counts) EXPECT_EQ(ExploreNodeCountUsable(c.count), c.usable) << c.count;
    if (sizeof(void*) == 4) {
        // A 32-bit process holds 4 GiB at the very most (2 GiB unless it says it can use more):
        // 13,000,000 nodes of 168 bytes take 2.18 GB.
        EXPECT_LE(AddressSpaceBytes(), uint64_t(1) << 32);
        EXPECT_EQ(ExploreNodeCountUsable(13000000), AddressSpaceBytes() >= 13000000 * node);
    } else {
        EXPECT_TRUE(ExploreNodeCountUsable(13000000));
        EXPECT_TRUE(ExploreNodeCountUsable(17895697));
        EXPECT_FALSE(ExploreNodeCountUsable(17895698));
    }
}

TEST_F(ExploreRun, NoReportPageNoRun)
{
    fake.script = [](int) { return Cells({{0, 6}}); };
    ExploreHost host = HostFor(&fake);
    // The parent folder does not exist and the run does not create it, so it ends before the first
    // hook call, with the view unchanged.
    ExploreRunOptions options{&runTime, (folder / "missing").u16string()};
    ExploreResult result = RunExplorationLoop(host, options);
    EXPECT_EQ(result.start, EXPLORE_NO_REPORT);
    EXPECT_EQ(result.end, EXPLORE_END_NONE);
    EXPECT_TRUE(fake.events.empty());
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_VIEW(renderSettings.view, (ViewRect{0.0, 4.0, 0.0, 4.0}));
}

TEST_F(ExploreRun, AnImageThatCannotBeSavedIsReportedAndTheRunGoesOn)
{
    renderSettings.autoZoomSteps = 3;
    // During the first frame a folder appears where the second image goes.
    fake.script = [this](int frame) {
        // The script runs inside the render hook, when the run's folder already exists but image 1
        // has not been written. A folder of the same name makes only that save fail. Its number is
        // not used again, so the third image is 0002.bmp.
        if (frame == 0) fs::create_directories(RunPath() / "images" / "0001.bmp");
        return Cells({{0, 6}});
    };
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_COUNT);
    ASSERT_EQ(fake.saveErrors.size(), 1u);
    EXPECT_EQ(fake.saveErrors[0], (RunPath() / "images" / "0001.bmp").u16string());
    // Only what was saved counts as saved; the failed image keeps its number and row.
    EXPECT_EQ(result.savedImageCount, 2);
    EXPECT_EQ(result.unsavedImageCount, 1);
    ASSERT_EQ(fake.progress.size(), 3u);
    EXPECT_EQ(fake.progress[0].savedImageCount, 1);
    EXPECT_EQ(fake.progress[1].savedImageCount, 1);
    EXPECT_EQ(fake.progress[2].savedImageCount, 2);
    EXPECT_TRUE(fs::is_regular_file(RunPath() / "images" / "0000.bmp"));
    EXPECT_TRUE(fs::is_regular_file(RunPath() / "images" / "0002.bmp"));
    EXPECT_EQ(Rows(), 3u);
}

TEST(ExploreEnd, OnlyFailuresNoLaterSaveCanEscapeEndTheRun)
{
    const struct { int32_t kind; bool ends; } cases[] = {
        {FILE_DISK_FULL, true}, {FILE_TOO_LARGE, true}, {FILE_NO_FOLDER, true}, {FILE_NO_ACCESS, true},
        {FILE_READ_ONLY_DISK, true}, {FILE_IS_FOLDER, false}, {FILE_IN_USE, false}, {FILE_NOT_A_FOLDER, false},
        {FILE_OTHER, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SaveFailureEndsRun(FileFailure{c.kind, 0}), c.ends) << c.kind;
}

// The run's images folder vanishes during frame 1: that frame's save fails, its row says so,
// and the run ends there with a complete page instead of failing every frame after it.
TEST_F(ExploreRun, AVanishedFolderEndsTheRunWithThePageTrue)
{
    renderSettings.autoZoomSteps = 50;
    fake.script = [this](int frame) {
        if (frame == 1) fs::remove_all(RunPath() / "images");
        return Cells({{0, 6}});
    };
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_SAVE_FAILED);
    EXPECT_EQ(result.framesProcessed, 2);
    EXPECT_EQ(fake.renders, 2);
    ASSERT_EQ(fake.saveErrors.size(), 1u);
    EXPECT_EQ(fake.saveFailures[0].kind, FILE_NO_FOLDER);
    EXPECT_EQ(result.saveFailure.kind, FILE_NO_FOLDER);
    EXPECT_EQ(result.savedImageCount, 1);
    EXPECT_EQ(result.unsavedImageCount, 1);
    EXPECT_TRUE(result.reportComplete);
    EXPECT_EQ(Rows(), 2u);
    EXPECT_EQ(CountOf(Page(), u"<tr><td>保存できませんでした</td>"), 1u);
    EXPECT_EQ(CountOf(Page(), u"<a href=\"images/0000.bmp\">"), 1u);
    EXPECT_FALSE(fs::exists(RunPath() / "images"));
}

#ifndef _WIN32
// The run works through its folders, not their paths: a run folder moved during frame 2 keeps
// every image and the whole page together in its new place, and nothing temporary is left.
// Only the path the run would print is wrong, and the result says so. (Windows refuses to move
// a folder in which the page is open.)
TEST_F(ExploreRun, AMovedRunFolderKeepsItsFilesTogether)
{
    renderSettings.autoZoomSteps = 5;
    const fs::path moved = folder / "moved";
    fake.script = [this, &moved](int frame) {
        if (frame == 2) fs::rename(RunPath(), moved);
        return Cells({{0, 6}});
    };
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_COUNT);
    EXPECT_EQ(result.framesProcessed, 5);
    EXPECT_TRUE(fake.saveErrors.empty());
    EXPECT_TRUE(result.folderMoved);
    EXPECT_FALSE(result.pageLost);
    EXPECT_TRUE(result.reportComplete);
    EXPECT_FALSE(fs::exists(RunPath()));
    const std::u16string page = PageText(moved / "index.html");
    EXPECT_EQ(CountOf(page, u"<tr><td><a href="), 5u);
    EXPECT_NE(page.find(u"</html>"), std::u16string::npos);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(moved)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"0000.bmp", "0001.bmp", "0002.bmp", "0003.bmp", "0004.bmp", "images",
                                               "index.html"}));
}
#endif

// A page removed, or replaced by another file, during a run ends it after that frame's row:
// never a run that looks done while no page lists its images. A run that never lists an image
// after the loss learns of it at its end. (Wine keeps the name of a file deleted while open
// until its last handle closes and tells nobody; Windows refuses to open such a name, or drops
// it at once. The tool's own case removes the page from outside Wine.)
#ifndef _WIN32
TEST_F(ExploreRun, APageRemovedOrReplacedEndsTheRun)
{
    const struct { const char* what; bool replace; uint32_t bestCount; int frame; } cases[] = {
        {"removed", false, 6, 1}, {"replaced", true, 6, 1}, {"removed, no rows", false, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renderSettings.view = ViewRect{0.0, 4.0, 0.0, 4.0};
        renderSettings.autoZoomSteps = 50;
        fake.renders = 0;
        const fs::path page = RunPath() / "index.html";
        fake.script = [&](int frame) {
            if (frame == c.frame) {
                fs::remove(page);
                if (c.replace) std::ofstream(page) << "another page";
            }
            return Cells({{0, c.bestCount}});
        };
        ExploreResult result = Run();
        if (c.bestCount >= 4) {
            EXPECT_EQ(result.end, EXPLORE_END_PAGE_LOST);
            EXPECT_EQ(result.framesProcessed, 2);
        }
        EXPECT_TRUE(result.pageLost);
        EXPECT_FALSE(result.reportComplete);
        EXPECT_FALSE(result.folderMoved);
        EXPECT_EQ(fs::exists(page), c.replace);
        fs::remove_all(RunPath());
    }
}
#endif

// Memory follows the nodes the run really makes: chunks of 16, 32, 64 ... nodes, the last one
// cut to the count, obtained only when a frame needs one.
TEST_F(ExploreRun, NodesAreObtainedInChunksAsTheFramesAreMade)
{
    const int32_t largest = MaxExploreNodeCount(AddressSpaceBytes());
    struct Case { int32_t steps; int frames; std::vector<size_t> chunks; };
    // Two chunks hold 16 + 32 = 48 nodes, so frame 49 needs a third. Its regular size of 64 is cut
    // to 100 - 48 = 52, as no more nodes can be used. With 5 steps the first chunk is already cut
    // to 5, and even the largest accepted count takes only 16 nodes for three frames.
    const Case cases[] = {
        {0, 0, {}},
        {100, 1, {16}},
        {100, 16, {16}},
        {100, 17, {16, 32}},
        {100, 49, {16, 32, 52}},
        {100, 100, {16, 32, 52}},
        {5, 5, {5}},
        {largest, 3, {16}},
    };
    fake.script = [](int) { return Cells({{5, 6}, {10, 5}, {3, 4}}); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps, " << c.frames << " frames");
        renderSettings.view = ViewRect{0.0, 4.0, 0.0, 4.0};
        renderSettings.autoZoomSteps = c.steps;
        // Only the records are cleared, since a new FakeHost would lose the script set above the
        // loop. The stop number equals the wanted frame count, because that call comes just before
        // the first frame too many.
        fake.renders = fake.stopCalls = 0;
        fake.stopOnCall = c.frames;
        fake.rendered.clear();
        fake.progress.clear();
        LogChunks(0);
        ExploreResult result = Run();
        EXPECT_EQ(result.framesProcessed, c.frames);
        EXPECT_EQ(ChunkNodes(), c.chunks);
        for (size_t bytes : chunkLog.sizes) EXPECT_EQ(bytes % sizeof(ExploreNode), 0u);
        fs::remove_all(RunPath());
    }
    // Sizes double from 16 and reach 65536 at chunk 12, where they stay.
    const int32_t sizes[] = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 65536, 65536};
    for (int32_t k = 0; k < 15; ++k) EXPECT_EQ(ExploreChunkNodes(k), sizes[k]) << k;
}

// Frames linked across chunks: the search climbs from nodes of later chunks to their parents
// in the first one, exactly as with one block.
TEST_F(ExploreRun, TreesSpanningChunksSearchAsOneArray)
{
    // The tree of 33 frames from the climbing test. Nodes 0 to 15 lie in the first chunk and 16 to
    // 32 in the second, so the parent links of later frames cross the border.
    fake.script = [](int frame) {
        if (frame == 0) return Cells({{0, 9}, {1, 2}});
        if (frame == 1) return Cells({{3, 8}});
        return Cells({});
    };
    LogChunks(0);
    ExploreResult result = Run();
    EXPECT_EQ(result.end, EXPLORE_END_TREE);
    EXPECT_EQ(result.framesProcessed, 33);
    EXPECT_EQ(ChunkNodes(), (std::vector<size_t>{16, 32}));
    ASSERT_EQ(fake.rendered.size(), 33u);
    // Frame 17 (second chunk) backtracks to the root's next cell: its grandparent, in chunk 0.
    EXPECT_VIEW(fake.rendered[18], Quarter(fake.rendered[0], 0, 1));
    std::set<std::vector<double>> seen;
    for (const ViewRect& v : fake.rendered) EXPECT_TRUE(seen.insert({v.xMin, v.xMax, v.yMin, v.yMax}).second);
}

// Where the next frame's node cannot be had, the run ends as if its count were reached: the
// frames so far are kept, the next view is stored, the page is complete.
TEST_F(ExploreRun, NoMemoryForTheNextNodeEndsTheRunAsIfTheCountWereReached)
{
    // Every frame has a best count of 7 or 4, so each one is saved, and the chosen cell varies
    // from frame to frame. The two runs therefore have many places to differ if the ending were
    // handled differently.
    const auto script = [](int frame) { return frame % 3 ? Cells({{frame % 16, 4}}) : Cells({{15 - frame % 16, 7}}); };
    for (int failAt : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "allocation " << failAt << " fails");
        // The frames that fit before the failing request: none, the first chunk's 16, or 16 + 32 =
        // 48.
        const int frames = failAt == 1 ? 0 : failAt == 2 ? 16 : 48;
        // The same run with exactly that count, for comparison.
        renderSettings.view = ViewRect{0.0, 4.0, 0.0, 4.0};
        // The reference run stops by its count at the same frame. Its page is read and its folder
        // removed before the second run, which then gets the same folder name.
        renderSettings.autoZoomSteps = frames;
        fake = FakeHost{};
        fake.script = script;
        LogChunks(0);
        ExploreResult counted = Run();
        const ViewRect countedView = renderSettings.view;
        const std::vector<ViewRect> countedFrames = fake.rendered;
        const std::u16string countedPage = Page();
        fs::remove_all(RunPath());

        renderSettings.view = ViewRect{0.0, 4.0, 0.0, 4.0};
        renderSettings.autoZoomSteps = 100;
        fake = FakeHost{};
        fake.script = script;
        LogChunks(failAt);
        ExploreResult result = Run();
        EXPECT_EQ(result.start, EXPLORE_STARTED);
        EXPECT_EQ(result.end, EXPLORE_END_NO_MEMORY);
        EXPECT_EQ(result.framesProcessed, frames);
        EXPECT_EQ(static_cast<int>(chunkLog.sizes.size()), failAt);
        EXPECT_EQ(fake.renders, frames);  // no frame is rendered without its node
        EXPECT_TRUE(result.reportComplete);
        EXPECT_EQ(result.savedImageCount, counted.savedImageCount);
        EXPECT_EQ(Rows(), static_cast<size_t>(counted.savedImageCount));
        ASSERT_EQ(fake.rendered.size(), countedFrames.size());
        for (size_t i = 0; i < countedFrames.size(); ++i) EXPECT_VIEW(fake.rendered[i], countedFrames[i]);
        EXPECT_VIEW(renderSettings.view, countedView);
        // The pages differ only in the count of the head and the running time.
        std::u16string page = Page();
        size_t rowsAt = page.find(u"<tr><td>"), tailAt = page.find(u"</table>");
        size_t countedRowsAt = countedPage.find(u"<tr><td>"), countedTailAt = countedPage.find(u"</table>");
        // Without rows the search returns npos, and substr would throw on that position.
        if (frames > 0 && counted.savedImageCount > 0) {
            EXPECT_EQ(page.substr(rowsAt, tailAt - rowsAt), countedPage.substr(countedRowsAt, countedTailAt - countedRowsAt));
        }
        EXPECT_NE(page.find(u"</body>\n</html>\n"), std::u16string::npos);
        fs::remove_all(RunPath());
    }
}

// Two runs started in the same second into one parent: the second takes the next name, and
// neither touches the other's folder.
TEST_F(ExploreRun, TwoRunsInOneSecondGetTwoFolders)
{
    exploreClock = [] { return runTime; };
    ExploreHost host = HostFor(&fake);
    // A null time makes the run read exploreClock, which always returns the same second here.
    // Run() would pass a time of its own, so the loop is called directly.
    ExploreRunOptions options{nullptr, folder.u16string()};
    fake.script = [](int) { return Cells({{0, 6}}); };
    renderSettings.autoZoomSteps = 2;
    ExploreResult first = RunExplorationLoop(host, options);
    renderSettings.autoZoomSteps = 3;
    ExploreResult second = RunExplorationLoop(host, options);
    const fs::path secondPath = folder / "image20260302090503-2";
    EXPECT_EQ(first.runFolder, RunPath().u16string());
    EXPECT_EQ(second.runFolder, secondPath.u16string());
    EXPECT_EQ(Rows(), 2u);
    std::u16string secondPage = PageText(secondPath / "index.html");
    EXPECT_EQ(CountOf(secondPage, u"<tr><td>"), 3u);
    EXPECT_NE(secondPage.find(u"<title>マンデルブロ 2026/03/02 09:05:03-2</title>"), std::u16string::npos);
    EXPECT_NE(Page().find(u"<title>マンデルブロ 2026/03/02 09:05:03</title>"), std::u16string::npos);
    EXPECT_FALSE(fs::exists(RunPath() / "images" / "0002.bmp"));
    EXPECT_TRUE(fs::is_regular_file(secondPath / "images" / "0002.bmp"));
}

TEST_F(ExploreRun, HostCallsAndStatusTextsOfAFrame)
{
    renderSettings.view = WindowStartView();
    renderSettings.autoZoomSteps = 2;
    fake.script = [](int frame) { return frame == 0 ? Cells({{0, 4}}) : Cells({}); };
    Run();
    // The four view bounds are shown before the render, and the frame number with its colour total
    // after the picture is presented. Progress comes last, so it can already include the result of
    // the save.
    const std::vector<std::string> oneFrame = {"stop", "status0", "status1", "status2", "status3",
                                               "render", "present", "status6", "progress"};
    std::vector<std::string> expected = oneFrame;
    expected.insert(expected.end(), oneFrame.begin(), oneFrame.end());
    EXPECT_EQ(fake.events, expected);
    ASSERT_EQ(fake.status.size(), 10u);
    EXPECT_EQ(fake.status[0].second, u"-1.333333");
    EXPECT_EQ(fake.status[1].second, u"-1.000000");
    EXPECT_EQ(fake.status[2].second, u"1.333333");
    EXPECT_EQ(fake.status[3].second, u"1.000000");
    EXPECT_EQ(fake.status[4].first, 6);
    EXPECT_EQ(fake.status[4].second, FormatText(256, u"%i %d色", 0, static_cast<int>(fake.frameTotals[0])));
    // Each frame sends five texts, so entry 5 begins the second frame. The parts are xMin, yMin,
    // xMax and yMax; cell 0 of a view of height 2 starts at y = 1 - 0.5 = 0.5.
    EXPECT_EQ(fake.status[5].second, u"-1.333333");
    EXPECT_EQ(fake.status[6].second, u"0.500000");  // row 0 is the quarter next to yMax
    EXPECT_EQ(fake.status[9].second, FormatText(256, u"%i %d色", 1, static_cast<int>(fake.frameTotals[1])));
    ASSERT_EQ(fake.progress.size(), 2u);
    EXPECT_EQ(fake.progress[0].frameIndex, 0);
    EXPECT_EQ(fake.progress[0].savedImageCount, 1);
    EXPECT_EQ(fake.progress[0].bestCount, 4u);
    EXPECT_EQ(fake.progress[0].totalColors, static_cast<int32_t>(fake.frameTotals[0]));
    EXPECT_EQ(fake.progress[1].savedImageCount, 1);
}

TEST_F(ExploreRun, NullHooksAreSkipped)
{
    // Only a render: everything else may be absent.
    renderSettings.autoZoomSteps = 4;
    ExploreHost host{&fake, nullptr, nullptr, FakeRender, nullptr, nullptr, nullptr};
    fake.script = [](int) { return Cells({{2, 5}}); };
    ExploreRunOptions options{&runTime, folder.u16string()};
    ExploreResult result = RunExplorationLoop(host, options);
    EXPECT_EQ(result.end, EXPLORE_END_COUNT);
    EXPECT_EQ(fake.renders, 4);
}

// Real frames from the window's start view: the depth at which the run stops descending is set
// by the kernel's precision, four quarterings for single precision and fourteen for double.
TEST_F(ExploreRun, RealRendersDescendAsFarAsThePrecisionAllows)
{
    struct Case { int32_t method; int limit; int32_t steps; };
    // The start view has a half width of 1.3333. For single precision the floor at width 800 is
    // 0.0186: depth 3 has 0.0208 and is still entered, depth 4 has 0.0052 and is not. For double
    // precision the floor is about 1.78e-8: depth 13 has 1.99e-8 and depth 14 has 4.97e-9. The
    // step counts leave frames over to show the search moving on after the limit.
    const Case cases[] = {{METHOD_SSE, 4, 12}, {METHOD_FPU, 14, 20}, {METHOD_CPP, 14, 20}, {METHOD_SSE2, 14, 20}};
    // Both flags are cleared and the history is copied so that the checks at the end can show that
    // the run touched none of them.
    needsRecompute = 0;
    pushHistoryPending = 0;
    ViewHistory historyBefore = viewHistory;
    for (const Case& c : cases) {
        if (c.method == METHOD_SSE && !HasSse()) continue;
        if (c.method == METHOD_SSE2 && !HasSse2()) continue;
        SCOPED_TRACE(testing::Message() << "method " << c.method);
        Resize(800, 600);
        renderSettings.view = WindowStartView();
        renderSettings.method = c.method;
        renderSettings.threadCount = 4;
        renderSettings.autoZoomSteps = c.steps;
        fake = FakeHost{};
        fake.realRender = true;
        ExploreResult result = Run();
        EXPECT_EQ(result.end, EXPLORE_END_COUNT);
        ASSERT_EQ(fake.rendered.size(), static_cast<size_t>(c.steps));
        const double startWidth = fake.rendered[0].xMax - fake.rendered[0].xMin;
        int deepest = 0;
        std::set<std::vector<double>> seen;
        for (size_t i = 0; i < fake.rendered.size(); ++i) {
            const ViewRect& v = fake.rendered[i];
            // Each level divides the width by 4, which is 2 in log2, hence the halving; lround
            // removes the rounding error of the narrow views.
            int depth = static_cast<int>(std::lround(std::log2(startWidth / (v.xMax - v.xMin)) / 2));
            EXPECT_EQ(depth, fake.progress[i].depth) << "frame " << i;
            EXPECT_LE(depth, c.limit) << "frame " << i;
            deepest = std::max(deepest, depth);
            EXPECT_TRUE(seen.insert({v.xMin, v.xMax, v.yMin, v.yMax}).second) << "frame " << i << " rendered twice";
            if (i + 1 < fake.rendered.size()) {
                const ViewRect& next = fake.rendered[i + 1];
                // Either a poor frame or the precision limit prevents a descent. In that case the
                // next frame is a sibling or lies higher up, so its depth cannot be one greater.
                bool descends = fake.progress[i].bestCount >= 4 && depth < c.limit;
                int nextDepth = static_cast<int>(std::lround(std::log2(startWidth / (next.xMax - next.xMin)) / 2));
                EXPECT_EQ(nextDepth == depth + 1, descends) << "frame " << i;
                if (descends) {
                    EXPECT_TRUE(next.xMin >= v.xMin && next.xMax <= v.xMax && next.yMin >= v.yMin && next.yMax <= v.yMax)
                        << "frame " << i + 1 << " is not inside its parent";
                }
            }
            // The census of a real frame agrees with a plain count of its pixels.
            EXPECT_EQ(static_cast<uint32_t>(fake.progress[i].totalColors), fake.frameTotals[i]) << "frame " << i;
        }
        // Together with the upper bound checked per frame, this shows that the limit is really
        // reached and not just respected.
        EXPECT_EQ(deepest, c.limit);
        EXPECT_EQ(result.savedImageCount, fake.progress.back().savedImageCount);
        EXPECT_EQ(Rows(), static_cast<size_t>(result.savedImageCount));
        fs::remove_all(RunPath());
    }
    // The run stays out of the paint cycle and the history.
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_EQ(pushHistoryPending, 0);
    EXPECT_EQ(std::memcmp(&historyBefore, &viewHistory, sizeof historyBefore), 0);
}

// The census counts the counts, not the scheme's colours: a run in another scheme takes the same
// path and writes the same page, and its images are the standard ones in the scheme's colours.
TEST_F(ExploreRun, TwoSchemesWriteTheSamePage)
{
    struct Outcome {
        std::u16string page;
        std::vector<std::string> images;
        int32_t saved;
    };
    auto run = [&](int32_t scheme, const char* parent) {
        Resize(160, 120);
        renderSettings.view = WindowStartView();
        renderSettings.method = METHOD_CPP;
        renderSettings.threadCount = 2;
        renderSettings.autoZoomSteps = 12;
        renderSettings.colorScheme = scheme;
        fake = FakeHost{};
        fake.realRender = true;
        fs::create_directories(folder / parent);
        ExploreRunOptions options{&runTime, (folder / parent).u16string()};
        ExploreHost host = HostFor(&fake);
        ExploreResult result = RunExplorationLoop(host, options);
        EXPECT_EQ(result.end, EXPLORE_END_COUNT);
        const fs::path runPath = folder / parent / "image20260302090503";
        Outcome outcome{PageText(runPath / "index.html"), {}, result.savedImageCount};
        // The running time is the one line that may differ.
        const size_t time = outcome.page.find(u"実行時間");
        if (time != std::u16string::npos) outcome.page.erase(time, outcome.page.find(u'\n', time) - time);
        for (int32_t i = 0; i < result.savedImageCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%04d.bmp", i);
            outcome.images.push_back(ReadBytes(runPath / "images" / name));
        }
        return outcome;
    };
    const Outcome standard = run(SCHEME_STANDARD, "standard");
    const Outcome fire = run(SCHEME_FIRE, "fire");
    ASSERT_GT(standard.saved, 1);
    EXPECT_EQ(fire.page, standard.page);
    ASSERT_EQ(fire.images.size(), standard.images.size());
    for (size_t i = 0; i < standard.images.size(); ++i) {
        ASSERT_EQ(fire.images[i].size(), standard.images[i].size()) << i;
        EXPECT_EQ(fire.images[i].compare(0, 54, standard.images[i], 0, 54), 0) << "headers of image " << i;
        size_t differing = 0;
        for (size_t at = 54; at + 4 <= standard.images[i].size(); at += 4) {
            uint32_t a = 0, b = 0;
            std::memcpy(&a, standard.images[i].data() + at, 4);
            std::memcpy(&b, fire.images[i].data() + at, 4);
            ASSERT_EQ(b, SchemeColor(SCHEME_FIRE, UnpackCount(a, 64), 64)) << "image " << i << " byte " << at;
            differing += a != b;
        }
        EXPECT_GT(differing, 0u) << "image " << i << " is in the scheme's colours";
    }
}
