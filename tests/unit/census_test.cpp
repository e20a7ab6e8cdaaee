#include "explore/census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "render/frame_buffer.h"
#include "render/kernels.h"
#include "render/render_settings.h"

namespace {

// A frame of one colour with room to plant single pixels.
struct Frame {
    int32_t width;
    int32_t height;
    std::vector<uint32_t> pixels;
    Frame(int32_t w, int32_t h, uint32_t fill = 0x00112233u) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t& at(int32_t row, int32_t column) { return pixels[size_t(row) * width + column]; }
};

CellCounts CountCells(const Frame& frame)
{
    CellCounts counts;
    for (uint32_t& c : counts.counts) c = 0xDEADBEEFu;
    CensusCells(&counts, frame.pixels.data(), frame.width, frame.height);
    return counts;
}

uint32_t CountWhole(const Frame& frame)
{
    return CountDistinctColors(frame.pixels.data(), frame.width, 0, frame.height, 0, frame.width);
}

// The cell a pixel belongs to, from the documented geometry, or -1.
int ReferenceCell(int32_t width, int32_t height, int32_t row, int32_t column)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            CellBounds b = CensusCellBounds(width, height, r, c);
            if (row >= b.rowStart && row < b.rowEnd && column >= b.colStart && column < b.colEnd) return 4 * r + c;
        }
    }
    return -1;
}

}  // namespace

TEST(CensusGeometry, LastBandEndsOneShortWhenTheSizeIsAMultipleOfFour)
{
    struct Case {
        int32_t width, height;
        int row, column;
        CellBounds expected;
    };
    const Case cases[] = {
        {800, 600, 0, 0, {0, 150, 0, 200}},
        {800, 600, 1, 2, {150, 300, 400, 600}},
        {800, 600, 3, 3, {450, 599, 600, 799}},
        {800, 602, 3, 0, {450, 600, 0, 200}},
        {804, 602, 3, 3, {450, 600, 603, 803}},
        {4, 8, 0, 3, {0, 2, 3, 3}},
        {4, 8, 3, 2, {6, 7, 2, 3}},
        {3, 3, 0, 0, {0, 0, 0, 0}},
        {3, 3, 3, 3, {0, 0, 0, 0}},
        {7, 7, 3, 3, {3, 4, 3, 4}},
        {8, 1, 0, 0, {0, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        CellBounds b = CensusCellBounds(c.width, c.height, c.row, c.column);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " cell " << c.row << "," << c.column);
        EXPECT_EQ(b.rowStart, c.expected.rowStart);
        EXPECT_EQ(b.rowEnd, c.expected.rowEnd);
        EXPECT_EQ(b.colStart, c.expected.colStart);
        EXPECT_EQ(b.colEnd, c.expected.colEnd);
    }
}

TEST(CensusCells, OneColourFrame)
{
    Frame square(8, 8);
    EXPECT_EQ(CountWhole(square), 1u);
    CellCounts counts = CountCells(square);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(counts.counts[i], 1u) << i;

    // Width 4: the fourth column of cells runs from column 3 to column 3.
    Frame narrow(4, 8);
    EXPECT_EQ(CountWhole(narrow), 1u);
    counts = CountCells(narrow);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(counts.counts[4 * r + c], c == 3 ? 0u : 1u) << r << "," << c;
    }
}

TEST(CensusCells, FramesNarrowerOrLowerThanFourHaveOnlyEmptyCells)
{
    for (auto size : {std::pair<int32_t, int32_t>{3, 8}, {8, 3}, {1, 1}, {3, 600}}) {
        Frame frame(size.first, size.second);
        frame.at(0, 0) = 7;
        EXPECT_EQ(CountWhole(frame), size.first * size.second > 1 ? 2u : 1u);
        CellCounts counts = CountCells(frame);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(counts.counts[i], 0u) << size.first << "x" << size.second << " " << i;
    }
}

TEST(CensusCells, DegenerateSizesReadNothing)
{
    // No pixel memory at all: a cell that tried to read would crash.
    const int32_t sizes[][2] = {{0, 0}, {0, 600}, {800, 0}, {-4, 8}, {8, -4}, {-800, -600}};
    for (const auto& s : sizes) {
        CellCounts counts;
        CensusCells(&counts, nullptr, s[0], s[1]);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(counts.counts[i], 0u);
    }
}

TEST(CensusCells, DefaultFrameLeavesTheLastColumnAndRowOut)
{
    Frame frame(800, 600);
    CellCounts plain = CountCells(frame);

    struct Plant {
        int32_t row, column;
        int cell;  // the cell whose count rises, -1 for none
    };
    const Plant plants[] = {
        {10, 799, -1}, {599, 10, -1}, {599, 799, -1}, {10, 798, 3}, {598, 10, 12},
        {598, 798, 15}, {0, 0, 0}, {149, 199, 0}, {150, 200, 5}, {450, 600, 15},
    };
    for (const Plant& p : plants) {
        Frame planted(800, 600);
        planted.at(p.row, p.column) = 0x00FFFFFFu;
        SCOPED_TRACE(testing::Message() << "pixel row " << p.row << " column " << p.column);
        EXPECT_EQ(CountWhole(planted), 2u);
        CellCounts counts = CountCells(planted);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(counts.counts[i], plain.counts[i] + (i == p.cell ? 1u : 0u)) << i;
        EXPECT_EQ(ReferenceCell(800, 600, p.row, p.column), p.cell);
    }
}

TEST(CensusCells, HeightNotAMultipleOfFourKeepsItsLastFullRow)
{
    // Height 602: cells are 150 rows, the fourth row of cells covers 450..599, rows 600 and 601
    // lie in no cell.
    const struct { int32_t row; bool counted; } rows[] = {{599, true}, {600, false}, {601, false}, {450, true}};
    for (const auto& r : rows) {
        Frame planted(800, 602);
        planted.at(r.row, 0) = 5;
        EXPECT_EQ(CountWhole(planted), 2u);
        CellCounts counts = CountCells(planted);
        EXPECT_EQ(counts.counts[12], r.counted ? 2u : 1u) << "row " << r.row;
    }
}

TEST(CensusCells, EachCellCountsItsOwnColours)
{
    // A different number of colours in every cell; shared values across cells still count in each.
    Frame frame(40, 40);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            int want = 4 * r + c + 1;
            CellBounds b = CensusCellBounds(40, 40, r, c);
            int k = 0;
            for (int32_t y = b.rowStart; y < b.rowEnd; ++y)
                for (int32_t x = b.colStart; x < b.colEnd; ++x) frame.at(y, x) = static_cast<uint32_t>(k++ % want);
        }
    }
    CellCounts counts = CountCells(frame);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(counts.counts[i], static_cast<uint32_t>(i + 1)) << i;
    // The last row and column keep the fill colour and lie in no cell: one more in the total.
    EXPECT_EQ(CountWhole(frame), 17u);
}

TEST(CountDistinctColors, MatchesASetOnRandomRectangles)
{
    std::mt19937 random(12345);
    const int32_t width = 97, height = 61;
    for (uint32_t range : {1u, 3u, 64u, 1000u, 0xFFFFFFFFu}) {
        std::vector<uint32_t> pixels(size_t(width) * height);
        for (uint32_t& p : pixels) p = range == 0xFFFFFFFFu ? random() : random() % range;
        for (int trial = 0; trial < 20; ++trial) {
            uint32_t r0 = random() % height, r1 = random() % (height + 1);
            uint32_t c0 = random() % width, c1 = random() % (width + 1);
            std::set<uint32_t> seen;
            for (uint32_t y = r0; y < r1; ++y)
                for (uint32_t x = c0; x < c1; ++x) seen.insert(pixels[size_t(y) * width + x]);
            EXPECT_EQ(CountDistinctColors(pixels.data(), width, r0, r1, c0, c1), seen.size())
                << "range " << range << " rows " << r0 << ".." << r1 << " columns " << c0 << ".." << c1;
        }
    }
}

TEST(CountDistinctColors, AllThirtyTwoBitsCount)
{
    // Values that differ only in the top byte or in the lowest bit are different colours.
    const uint32_t pixels[] = {0x00000000u, 0xFF000000u, 0x00000001u, 0x80000000u, 0x00000000u, 0xFF000000u};
    EXPECT_EQ(CountDistinctColors(pixels, 6, 0, 1, 0, 6), 4u);
}

TEST(CountDistinctColors, EmptyRectanglesReadNoPixel)
{
    // Null pixel memory: any read would crash.
    EXPECT_EQ(CountDistinctColors(nullptr, 800, 5, 5, 0, 800), 0u);
    EXPECT_EQ(CountDistinctColors(nullptr, 800, 6, 5, 0, 800), 0u);
    EXPECT_EQ(CountDistinctColors(nullptr, 800, 0, 600, 10, 10), 0u);
    EXPECT_EQ(CountDistinctColors(nullptr, 800, 0, 600, 11, 10), 0u);
    EXPECT_EQ(CountDistinctColors(nullptr, 800, 0xFFFFFFFFu, 0, 0, 800), 0u);
}

TEST(CountDistinctColors, StopsAtTheCapWithoutReadingFurther)
{
    // 40000 distinct values, but the memory ends right after the 32768th: the rectangle claims
    // 40000 columns, so a count that read one pixel past the cap would overrun the block (the
    // native build checks every access).
    const uint32_t cap = distinctColorCap;
    std::unique_ptr<uint32_t[]> exact(new uint32_t[cap]);
    for (uint32_t i = 0; i < cap; ++i) exact[i] = i * 2654435761u;
    EXPECT_EQ(CountDistinctColors(exact.get(), 40000, 0, 1, 0, 40000), cap);

    // The same over rows: the cap falls inside the second row, the third is never reached.
    std::unique_ptr<uint32_t[]> rows(new uint32_t[20000 + 12768]);
    for (uint32_t i = 0; i < 20000 + 12768; ++i) rows[i] = 0x01000000u + i;
    EXPECT_EQ(CountDistinctColors(rows.get(), 20000, 0, 3, 0, 20000), cap);

    // The cap counts new values, not pixels: every value twice, the last new one at the very end.
    std::unique_ptr<uint32_t[]> doubled(new uint32_t[2 * cap]);
    for (uint32_t i = 0; i < 2 * cap; ++i) doubled[i] = (i / 2) ^ 0x5A5A5A5Au;
    EXPECT_EQ(CountDistinctColors(doubled.get(), 2 * cap + 1000, 0, 1, 0, 2 * cap + 1000), cap);
}

TEST(CountDistinctColors, OneBelowTheCapIsCountedExactly)
{
    const uint32_t distinct = distinctColorCap - 1;
    std::vector<uint32_t> pixels(distinct + 5000);
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = i < distinct ? i : i % distinct;
    EXPECT_EQ(CountDistinctColors(pixels.data(), uint32_t(pixels.size()), 0, 1, 0, uint32_t(pixels.size())),
              distinct);
}

TEST(CensusNode, FillsTotalAndCellsOfTheFrameBufferOnly)
{
    RenderSettings savedSettings = renderSettings;
    FrameBuffer savedBuffer = frameBuffer;
    frameBuffer = FrameBuffer{};
    ASSERT_TRUE(CreateFrameBuffer(&frameBuffer, 16, 12));
    renderSettings.imageWidth = 16;
    renderSettings.imageHeight = 12;
    for (int i = 0; i < 16 * 12; ++i) frameBuffer.pixels[i] = static_cast<uint32_t>(i % 5);
    frameBuffer.pixels[16 * 12 - 1] = 99;  // last row and column: in the total, in no cell

    ExploreNode node{};
    ExploreNode other{};
    node.xMin = 1.5;
    node.yMin = 2.5;
    node.xMax = 3.5;
    node.yMax = 4.5;
    node.parent = &other;
    node.children[7] = &other;
    CensusNode(&node);
    EXPECT_EQ(node.totalColors, 6);
    Frame copy(16, 12);
    copy.pixels.assign(frameBuffer.pixels, frameBuffer.pixels + 16 * 12);
    CellCounts expected = CountCells(copy);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(node.cellCounts.counts[i], expected.counts[i]) << i;
    EXPECT_EQ(node.xMin, 1.5);
    EXPECT_EQ(node.yMin, 2.5);
    EXPECT_EQ(node.xMax, 3.5);
    EXPECT_EQ(node.yMax, 4.5);
    EXPECT_EQ(node.parent, &other);
    EXPECT_EQ(node.children[7], &other);
    for (int i = 0; i < 16; ++i) {
        if (i != 7) {
            EXPECT_EQ(node.children[i], nullptr);
        }
    }

    // Settings that disagree with the frame buffer's size are not read past its end.
    renderSettings.imageWidth = 1600;
    renderSettings.imageHeight = 1200;
    CensusNode(&node);
    EXPECT_EQ(node.totalColors, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(node.cellCounts.counts[i], 0u);

    DestroyFrameBuffer(&frameBuffer);
    frameBuffer = savedBuffer;
    renderSettings = savedSettings;
}

TEST(PickBestCell, StrictlyGreaterRowMajorFirstWins)
{
    struct Case {
        std::vector<uint32_t> counts;  // the rest are 0
        uint32_t best;
        int row, column;
    };
    const Case cases[] = {
        {{0, 5, 5, 2, 1, 1}, 5, 0, 1},
        {{}, 0, 0, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 3, 3},
        {{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 3, 0, 0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 16, 3, 3},
        {{2, 2, 2, 2, 2, 2, 9, 2, 2, 2, 9, 2, 2, 2, 2, 2}, 9, 1, 2},
        {{7, 0x80000000u, 0xFFFFFFFFu, 1}, 0xFFFFFFFFu, 0, 2},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 32768, 32768}, 32768, 2, 1},
    };
    for (const Case& c : cases) {
        CellCounts counts{};
        for (size_t i = 0; i < c.counts.size(); ++i) counts.counts[i] = c.counts[i];
        int row = -7, column = -7;
        EXPECT_EQ(PickBestCell(&counts, &row, &column), c.best);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
    }
}

namespace {

// The census as a plain list searched from the start for every pixel: slow, obviously right.
// Returns the count and leaves the distinct values in first-seen order in list.
uint32_t LinearCount(const uint32_t* pixels, uint32_t rowStride, uint32_t rowStart, uint32_t rowEnd,
                     uint32_t colStart, uint32_t colEnd, std::vector<uint32_t>* list)
{
    list->assign(distinctColorCap, 0);
    uint32_t* seen = list->data();
    uint32_t n = 0;
    for (uint32_t y = rowStart; y < rowEnd; ++y) {
        for (uint32_t x = colStart; x < colEnd; ++x) {
            const uint32_t v = pixels[size_t(y) * rowStride + x];
            uint32_t i = 0;
            while (i < n && seen[i] != v) ++i;
            if (i == n) seen[n++] = v;
            if (n >= distinctColorCap) break;
        }
        if (n >= distinctColorCap) break;
    }
    list->resize(n);
    return n;
}

// The inverse of an odd multiplier modulo 2^32 (Newton's iteration doubles the correct bits).
uint32_t InverseOf(uint32_t odd)
{
    uint32_t inverse = odd;
    for (int i = 0; i < 5; ++i) inverse *= 2u - odd * inverse;
    return inverse;
}

// count values that all land in the hash slot given.
std::vector<uint32_t> ValuesInSlot(uint32_t slot, uint32_t count, uint32_t firstLow = 0)
{
    const uint32_t inverse = InverseOf(censusHashMultiplier);
    std::vector<uint32_t> values;
    for (uint32_t low = firstLow; low < firstLow + count; ++low) {
        values.push_back(((slot << (32 - censusSlotBits)) | low) * inverse);
    }
    return values;
}

void ExpectSameAsLinear(const uint32_t* pixels, uint32_t rowStride, uint32_t rowStart, uint32_t rowEnd,
                        uint32_t colStart, uint32_t colEnd)
{
    std::vector<uint32_t> expected;
    const uint32_t want = LinearCount(pixels, rowStride, rowStart, rowEnd, colStart, colEnd, &expected);
    const uint32_t got = CountDistinctColors(pixels, rowStride, rowStart, rowEnd, colStart, colEnd);
    ASSERT_EQ(got, want) << "rows " << rowStart << ".." << rowEnd << " columns " << colStart << ".." << colEnd;
    for (uint32_t i = 0; i < want; ++i) {
        ASSERT_EQ(distinctColorList[i], expected[i]) << "list entry " << i;
    }
}

struct Distribution {
    const char* name;
    int32_t width, height;
    std::vector<uint32_t> (*make)(std::mt19937& random, size_t pixels);
    int rectangles;  // random rectangles besides the whole frame
};

std::vector<uint32_t> FromRange(std::mt19937& random, size_t pixels, uint32_t range)
{
    std::vector<uint32_t> v(pixels);
    for (uint32_t& p : v) p = random() % range;
    return v;
}

// Runs of one value of random length, as the kernels produce along a row.
std::vector<uint32_t> Runs(std::mt19937& random, size_t pixels, uint32_t range)
{
    std::vector<uint32_t> v(pixels);
    size_t i = 0;
    while (i < pixels) {
        const uint32_t value = random() % range;
        for (size_t k = random() % 40 + 1; k > 0 && i < pixels; --k) v[i++] = value;
    }
    return v;
}

// Each of the given values at least once, the rest drawn from them, in random order.
std::vector<uint32_t> Covering(std::mt19937& random, size_t pixels, const std::vector<uint32_t>& values)
{
    std::vector<uint32_t> v(pixels);
    for (size_t i = 0; i < pixels; ++i) v[i] = i < values.size() ? values[i] : values[random() % values.size()];
    std::shuffle(v.begin(), v.end(), random);
    return v;
}

std::vector<uint32_t> Sequence(uint32_t count, uint32_t first, uint32_t step)
{
    std::vector<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) values[i] = first + i * step;
    return values;
}

const Distribution distributions[] = {
    {"one value", 97, 61, [](std::mt19937& r, size_t n) { return FromRange(r, n, 1); }, 40},
    {"three values", 97, 61, [](std::mt19937& r, size_t n) { return FromRange(r, n, 3); }, 40},
    {"64 values in runs", 320, 240, [](std::mt19937& r, size_t n) { return Runs(r, n, 64); }, 40},
    {"palette words", 200, 150,
     [](std::mt19937& r, size_t n) {
         std::vector<uint32_t> v(n);
         for (uint32_t& p : v) p = PackColor(r() % 4096, 4096);
         return v;
     },
     20},
    {"random words", 101, 83,
     [](std::mt19937& r, size_t n) {
         std::vector<uint32_t> v(n);
         for (uint32_t& p : v) p = r();
         return v;
     },
     10},
    // Everything in three neighbouring slots at the table's end, so probes wrap to slot 0.
    {"colliding values", 120, 100,
     [](std::mt19937& r, size_t n) {
         std::vector<uint32_t> values;
         for (uint32_t slot : {censusSlotCount - 2, censusSlotCount - 1, 0u}) {
             std::vector<uint32_t> s = ValuesInSlot(slot, 1500, slot * 7);
             values.insert(values.end(), s.begin(), s.end());
         }
         return Covering(r, n, values);
     },
     6},
    // Exactly the cap: the whole frame reaches it with its very last new value at the earliest.
    {"exactly 32768 values", 256, 144,
     [](std::mt19937& r, size_t n) { return Covering(r, n, Sequence(distinctColorCap, 0x00010000u, 3)); }, 2},
    {"more than 32768 values", 256, 144,
     [](std::mt19937& r, size_t n) { return Covering(r, n, Sequence(distinctColorCap + 4000, 0xFFFFFFFFu, 0x01000193u)); },
     2},
};

}  // namespace

TEST(CountDistinctColors, MatchesTheLinearListOnRandomRectangles)
{
    std::mt19937 random(20240601);
    for (const Distribution& d : distributions) {
        SCOPED_TRACE(d.name);
        const std::vector<uint32_t> pixels = d.make(random, size_t(d.width) * d.height);
        const uint32_t w = uint32_t(d.width), h = uint32_t(d.height);
        ExpectSameAsLinear(pixels.data(), w, 0, h, 0, w);
        for (int trial = 0; trial < d.rectangles; ++trial) {
            // Ends may lie before starts (empty) and a rectangle may be one pixel wide or tall.
            const uint32_t r0 = random() % h, r1 = random() % (h + 1);
            const uint32_t c0 = random() % w, c1 = random() % (w + 1);
            ExpectSameAsLinear(pixels.data(), w, r0, r1, c0, c1);
        }
        // The 16 cells through the same list, as CensusNode runs them.
        CellCounts counts = {};
        CensusCells(&counts, pixels.data(), d.width, d.height);
        for (int i = 0; i < 16; ++i) {
            CellBounds b = CensusCellBounds(d.width, d.height, i / 4, i % 4);
            std::vector<uint32_t> list;
            EXPECT_EQ(counts.counts[i], LinearCount(pixels.data(), w, b.rowStart, b.rowEnd, b.colStart, b.colEnd, &list))
                << "cell " << i;
        }
    }
}

// CensusFrame counts in one reading what the whole-frame count followed by the 16 cell counts
// gives, and leaves distinctColorList as the last of those counts leaves it.
void ExpectCensusFrameAsSeventeenCounts(const std::vector<uint32_t>& pixels, int32_t width, int32_t height)
{
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    ExploreNode expected{};
    expected.totalColors = int32_t(CountDistinctColors(pixels.data(), w, 0, h, 0, w));
    uint32_t listed = uint32_t(expected.totalColors);
    CensusCells(&expected.cellCounts, pixels.data(), width, height);
    for (int i = 0; i < 16; ++i) {
        const CellBounds b = CensusCellBounds(width, height, i / 4, i % 4);
        if (b.rowStart < b.rowEnd && b.colStart < b.colEnd) listed = expected.cellCounts.counts[i];
    }
    const std::vector<uint32_t> expectedList(distinctColorList, distinctColorList + listed);

    std::fill(distinctColorList, distinctColorList + distinctColorCap, 0xDEADBEEFu);
    ExploreNode got{};
    CensusFrame(&got, pixels.data(), width, height);
    ASSERT_EQ(got.totalColors, expected.totalColors);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(got.cellCounts.counts[i], expected.cellCounts.counts[i]) << "cell " << i;
    for (uint32_t i = 0; i < listed; ++i) ASSERT_EQ(distinctColorList[i], expectedList[i]) << "list entry " << i;
}

TEST(CensusFrame, CountsAsTheFrameCountFollowedByTheCellCounts)
{
    std::mt19937 random(20261222);
    for (const Distribution& d : distributions) {
        SCOPED_TRACE(d.name);
        ExpectCensusFrameAsSeventeenCounts(d.make(random, size_t(d.width) * d.height), d.width, d.height);
    }
    // One short of the cap over the whole frame: still counted in one reading.
    ExpectCensusFrameAsSeventeenCounts(Covering(random, 256 * 144, Sequence(distinctColorCap - 1, 7, 0x9E3779B9u)), 256, 144);
    // Small sizes, where cells are empty or one pixel wide and the list is the whole frame's
    // or that of a cell before the last.
    for (int32_t width = 1; width <= 10; ++width) {
        for (int32_t height = 1; height <= 10; ++height) {
            ExpectCensusFrameAsSeventeenCounts(Runs(random, size_t(width) * height, 6), width, height);
            ExpectCensusFrameAsSeventeenCounts(FromRange(random, size_t(width) * height, 1000), width, height);
        }
    }
    // Sizes that are not multiples of four, with runs crossing cell edges.
    for (int32_t width : {13, 63, 801}) {
        ExpectCensusFrameAsSeventeenCounts(Runs(random, size_t(width) * 37, 300), width, 37);
    }
}

TEST(CensusFrame, FourAtATimeChangesAreThePlainOnes)
{
    // Every pattern of equal neighbours over five words, with values that differ only in the
    // top bit or the bottom bit too.
    for (uint32_t pattern = 0; pattern < 16; ++pattern) {
        for (uint32_t step : {1u, 0x80000000u}) {
            uint32_t words[5];
            words[0] = 0x12345678u;
            for (int k = 1; k < 5; ++k) words[k] = (pattern >> (k - 1) & 1u) ? words[k - 1] + step : words[k - 1];
            const uint32_t* q = words + 1;
            EXPECT_EQ(CensusChanges4(q), pattern) << pattern;
            EXPECT_EQ(CensusChanges4Plain(q), pattern) << pattern;
        }
    }
}

TEST(CensusFrame, EveryCallStartsAfreshOverTheGenerationWrap)
{
    std::mt19937 random(5);
    const std::vector<uint32_t> pixels = Runs(random, 40 * 30, 50);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) censusGeneration = 0xFFFFFFFFu;
        ExpectCensusFrameAsSeventeenCounts(pixels, 40, 30);
        ExpectCensusFrameAsSeventeenCounts(pixels, 40, 30);
    }
    // The call after a wrap has the generation of a call long ago: what that call stamped
    // must not count as seen. 8 x 8 of one value: cells of 2 x 2 but the last row and column.
    const std::vector<uint32_t> fives(8 * 8, 5u);
    ExploreNode node{};
    censusGeneration = 0;
    CensusFrame(&node, fives.data(), 8, 8);
    censusGeneration = 0xFFFFFFFFu;
    CensusFrame(&node, fives.data(), 8, 8);
    EXPECT_EQ(node.totalColors, 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(node.cellCounts.counts[i], 1u) << i;
}

TEST(CountDistinctColors, ValuesInOneSlotAreStillTold)
{
    // 2000 different values with the same hash, each twice, then a value of a neighbouring slot
    // that has been pushed along by the cluster.
    std::vector<uint32_t> values = ValuesInSlot(12345, 2000);
    for (uint32_t v : values) ASSERT_EQ(CensusHashSlot(v), 12345u);
    std::vector<uint32_t> pixels = values;
    pixels.insert(pixels.end(), values.rbegin(), values.rend());
    const uint32_t neighbour = ValuesInSlot(12346, 1)[0];
    pixels.push_back(neighbour);
    pixels.push_back(values[1999]);
    pixels.push_back(neighbour);
    EXPECT_EQ(CountDistinctColors(pixels.data(), uint32_t(pixels.size()), 0, 1, 0, uint32_t(pixels.size())), 2001u);
    for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(distinctColorList[i], values[i]) << i;
    EXPECT_EQ(distinctColorList[2000], neighbour);
}

TEST(CountDistinctColors, EveryCallStartsAfresh)
{
    // The values of one call must not count as seen in the next, also over the generation wrap.
    std::vector<uint32_t> values = Sequence(500, 0x00ABCDEFu, 0x10001u);
    const uint32_t n = uint32_t(values.size());
    EXPECT_EQ(CountDistinctColors(values.data(), n, 0, 1, 0, n), n);
    EXPECT_EQ(CountDistinctColors(values.data(), n, 0, 1, 0, n), n);
    for (int round = 0; round < 2; ++round) {
        censusGeneration = 0xFFFFFFFFu;
        EXPECT_EQ(CountDistinctColors(values.data(), n, 0, 1, 0, n), n) << "round " << round;
        EXPECT_EQ(CountDistinctColors(values.data(), n, 0, 1, 0, n / 2), n / 2) << "round " << round;
    }
    // After a wrap the value 0 in a slot never stamped is no colour.
    const uint32_t zero[] = {0u, 0u, 1u};
    censusGeneration = 0xFFFFFFFFu;
    EXPECT_EQ(CountDistinctColors(zero, 3, 0, 1, 0, 3), 2u);
    EXPECT_EQ(distinctColorList[0], 0u);
    EXPECT_EQ(distinctColorList[1], 1u);
}
