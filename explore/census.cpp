#include "explore/census.h"

#include <cstddef>
#include <cstring>

#include "render/frame_buffer.h"
#include "render/render_settings.h"

uint32_t distinctColorList[distinctColorCap];

namespace {

// Stamp and value side by side: a probe touches one cache line.
struct CensusSlot {
    uint32_t stamp;
    uint32_t value;
};
CensusSlot censusSlots[censusSlotCount];

static_assert(censusSlotCount >= 2 * distinctColorCap, "the table must stay at most half full");

// A stamp no slot of an earlier call carries.
uint32_t NextGeneration()
{
    if (++censusGeneration == 0) {
        // Slots stamped in the previous round would pass for this call's: clear them once.
        memset(censusSlots, 0, sizeof censusSlots);
        censusGeneration = 1;
    }
    return censusGeneration;
}

// True when value was not yet in the table of this generation (it is now).
inline bool InsertValue(uint32_t value, uint32_t generation)
{
    uint32_t slot = CensusHashSlot(value);
    for (;;) {
        CensusSlot& s = censusSlots[slot];
        if (s.stamp != generation) {
            s.stamp = generation;
            s.value = value;
            return true;
        }
        if (s.value == value) return false;
        slot = (slot + 1) & (censusSlotCount - 1);
    }
}

}  // namespace

uint32_t censusGeneration = 0;

uint32_t CountDistinctColors(const uint32_t* pixels, uint32_t rowStride, uint32_t rowStart, uint32_t rowEnd,
                             uint32_t colStart, uint32_t colEnd)
{
    if (rowStart >= rowEnd || colStart >= colEnd) return 0;
    const uint32_t generation = NextGeneration();
    uint32_t n = 0;
    // Every pixel is looked up, repeats of its left neighbour included: on frames with much
    // boundary a test for runs mispredicts more than the probe of a slot in cache costs.
    for (uint32_t y = rowStart; y < rowEnd; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * rowStride;
        for (uint32_t x = colStart; x < colEnd; ++x) {
            const uint32_t v = row[x];
            if (InsertValue(v, generation)) {
                distinctColorList[n++] = v;
                if (n >= distinctColorCap) return distinctColorCap;
            }
        }
    }
    return n;
}

CellBounds CensusCellBounds(int32_t width, int32_t height, int row, int column)
{
    int32_t cellWidth = width / 4;
    int32_t cellHeight = height / 4;
    CellBounds b;
    b.rowStart = row * cellHeight;
    b.rowEnd = (row + 1) * cellHeight < height ? (row + 1) * cellHeight : height - 1;
    b.colStart = column * cellWidth;
    b.colEnd = (column + 1) * cellWidth < width ? (column + 1) * cellWidth : width - 1;
    return b;
}

void CensusCells(CellCounts* cellCounts, const uint32_t* pixels, int32_t width, int32_t height)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            CellBounds b = CensusCellBounds(width, height, row, column);
            // Compared signed: a size of 0 or below would make an end of -1 that, unsigned,
            // reads far past the frame.
            uint32_t count = 0;
            if (b.rowStart < b.rowEnd && b.colStart < b.colEnd) {
                count = CountDistinctColors(pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(b.rowStart),
                                            static_cast<uint32_t>(b.rowEnd), static_cast<uint32_t>(b.colStart),
                                            static_cast<uint32_t>(b.colEnd));
            }
            cellCounts->counts[4 * row + column] = count;
        }
    }
}

void CensusFrame(ExploreNode* node, const uint32_t* pixels, int32_t width, int32_t height)
{
    uint32_t total = 0;
    if (width > 0 && height > 0 && pixels) {
        total = CountDistinctColors(pixels, static_cast<uint32_t>(width), 0, static_cast<uint32_t>(height), 0,
                                    static_cast<uint32_t>(width));
    }
    node->totalColors = static_cast<int32_t>(total);
    if (pixels) {
        CensusCells(&node->cellCounts, pixels, width, height);
    } else {
        node->cellCounts = CellCounts{};
    }
}

void CensusNode(ExploreNode* node)
{
    // A frame buffer of another size than the settings say would be read out of bounds.
    bool matches = frameBuffer.header.biWidth == renderSettings.imageWidth &&
                   frameBuffer.header.biHeight == renderSettings.imageHeight;
    CensusFrame(node, matches ? frameBuffer.pixels : nullptr, renderSettings.imageWidth, renderSettings.imageHeight);
}

uint32_t PickBestCell(const CellCounts* cellCounts, int* row, int* column)
{
    uint32_t best = 0;
    *row = 0;
    *column = 0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (cellCounts->counts[4 * r + c] > best) {
                best = cellCounts->counts[4 * r + c];
                *row = r;
                *column = c;
            }
        }
    }
    return best;
}
