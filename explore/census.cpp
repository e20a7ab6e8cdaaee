#include "explore/census.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The one-pass census: every value of the frame once in a table of its own, with the cells
// it has been met in, so the frame and its 16 cells are counted in one reading of the pixels.
struct FrameSlot {
    uint32_t stamp;
    uint32_t value;
    uint32_t cells;  // bit 4 * row + column for every cell the value was met in
};
FrameSlot frameSlots[censusSlotCount];

static_assert(censusSlotCount >= 2 * distinctColorCap, "the table must stay at most half full");

// A stamp no slot of an earlier call carries.
uint32_t NextGeneration()
{
    if (++censusGeneration == 0) {
        // Slots stamped in the previous round would pass for this call's: clear them once.
        memset(censusSlots, 0, sizeof censusSlots);
        memset(frameSlots, 0, sizeof frameSlots);
        censusGeneration = 1;
    }
    return censusGeneration;
}

// The slot of value in table for this generation, claimed for it (the rest of the slot
// zeroed) if it was not there yet; fresh tells which.
template <typename Slot>
inline Slot* ClaimSlot(Slot* table, uint32_t value, uint32_t generation, bool* fresh)
{
    uint32_t slot = CensusHashSlot(value);
    for (;;) {
        Slot& s = table[slot];
        if (s.stamp != generation) {
            s = Slot{};
            s.stamp = generation;
            s.value = value;
            *fresh = true;
            return &s;
        }
        if (s.value == value) {
            *fresh = false;
            return &s;
        }
        slot = (slot + 1) & (censusSlotCount - 1);
    }
}

// True when value was not yet in the table of this generation (it is now).
inline bool InsertValue(uint32_t value, uint32_t generation)
{
    bool fresh = false;
    ClaimSlot(censusSlots, value, generation, &fresh);
    return fresh;
}

}  // namespace

uint32_t censusGeneration = 0;

uint32_t CensusChanges4Plain(const uint32_t* q)
{
    return static_cast<uint32_t>(q[0] != q[-1]) | static_cast<uint32_t>(q[1] != q[0]) << 1 |
           static_cast<uint32_t>(q[2] != q[1]) << 2 | static_cast<uint32_t>(q[3] != q[2]) << 3;
}

#if defined(__SSE2__)
uint32_t CensusChanges4(const uint32_t* q)
{
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1));
    const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(here, left)));
    return ~static_cast<uint32_t>(same) & 15u;
}
#else
uint32_t CensusChanges4(const uint32_t* q)
{
    return CensusChanges4Plain(q);
}
#endif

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

namespace {

// The running counts of the one-pass census.
struct FrameTally {
    uint32_t generation;
    uint32_t total;
    uint32_t cellCounts[16];
    uint32_t listed;
    bool listAll;  // distinctColorList takes every new value of the frame, not of one cell
};

// Counts v, met in cell (bit = 1 << cell; 0 and -1 outside every cell); listing when the
// cell's values go to distinctColorList. False when the frame's count reaches the cap.
inline bool Tally(FrameTally* t, uint32_t v, uint32_t bit, int cell, bool listing)
{
    bool fresh = false;
    FrameSlot* s = ClaimSlot(frameSlots, v, t->generation, &fresh);
    if (fresh) {
        if (++t->total >= distinctColorCap) return false;
        if (t->listAll) distinctColorList[t->listed++] = v;
    }
    if (bit && !(s->cells & bit)) {
        s->cells |= bit;
        ++t->cellCounts[cell];
        if (listing) distinctColorList[t->listed++] = v;
    }
    return true;
}

// Counts the frame and its cells in one pass; false, with node untouched, when the frame holds
// so many values that the whole-frame count reaches the cap (the table then could not hold
// the values the cells still need). The counts, and what distinctColorList is left holding,
// are those of the frame count followed by the 16 cell counts.
bool CensusFrameOnePass(ExploreNode* node, const uint32_t* pixels, int32_t width, int32_t height)
{
    CellBounds bounds[16];
    // The last region counted with at least one pixel leaves its values in distinctColorList:
    // the last non-empty cell, or the whole frame when every cell is empty.
    int listCell = -1;
    for (int c = 0; c < 16; ++c) {
        bounds[c] = CensusCellBounds(width, height, c / 4, c % 4);
        if (bounds[c].rowStart < bounds[c].rowEnd && bounds[c].colStart < bounds[c].colEnd) listCell = c;
    }
    FrameTally t{};
    t.generation = NextGeneration();
    t.listAll = listCell < 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        // The row in spans of one cell (or of none).
        int32_t x = 0;
        while (x < width) {
            int cell = -1;
            int32_t end = width;
            for (int c = 0; c < 16; ++c) {
                const CellBounds& b = bounds[c];
                if (y < b.rowStart || y >= b.rowEnd || b.colStart >= b.colEnd) continue;
                if (x >= b.colStart && x < b.colEnd) {
                    cell = c;
                    end = b.colEnd;
                    break;
                }
                if (b.colStart > x && b.colStart < end) end = b.colStart;
            }
            const uint32_t bit = cell >= 0 ? 1u << cell : 0u;
            const bool listing = listCell >= 0 && cell == listCell;
            // A repeat of its left neighbour in the same span changes nothing, so four pixels
            // that all repeat it are passed over. Where one of four differs, all four are
            // looked up in order: a repeat is found with its cell already marked, and that
            // costs less than the branch that would pick it out.
            if (!Tally(&t, row[x], bit, cell, listing)) return false;
            for (++x; x + 4 <= end; x += 4) {
                if (CensusChanges4(row + x) == 0) continue;
                for (int32_t k = 0; k < 4; ++k) {
                    if (!Tally(&t, row[x + k], bit, cell, listing)) return false;
                }
            }
            for (; x < end; ++x) {
                if (row[x] != row[x - 1] && !Tally(&t, row[x], bit, cell, listing)) return false;
            }
        }
    }
    node->totalColors = static_cast<int32_t>(t.total);
    for (int c = 0; c < 16; ++c) node->cellCounts.counts[c] = t.cellCounts[c];
    return true;
}

}  // namespace

void CensusFrame(ExploreNode* node, const uint32_t* pixels, int32_t width, int32_t height)
{
    if (width > 0 && height > 0 && pixels && CensusFrameOnePass(node, pixels, width, height)) return;
    // Too many values for one table: the frame, then each cell, each counted on its own.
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
