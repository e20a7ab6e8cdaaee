#pragma once
#include <cstdint>
#include "explore/explore_node.h"

// The largest count a census reports; also the length of the scratch list.
constexpr uint32_t distinctColorCap = 32768;

// Scratch list of CountDistinctColors: each call fills it from index 0. One per process, so the
// census must run on one thread only.
extern uint32_t distinctColorList[distinctColorCap];

// Distinct 32-bit pixel values in rows rowStart <= y < rowEnd, columns colStart <= x < colEnd
// of pixels (rowStride pixels a row), capped at 32768: reading stops at the 32768th new value.
// distinctColorList holds the values in the order they were first met. The cost is linear in
// the pixels read: the values seen so far are kept in a fixed hash table, not searched.
uint32_t CountDistinctColors(const uint32_t* pixels, uint32_t rowStride, uint32_t rowStart, uint32_t rowEnd,
                             uint32_t colStart, uint32_t colEnd);

// The hash table behind CountDistinctColors: open addressing with linear probing, twice the
// cap in slots so that it is never more than half full. A slot belongs to the running call only
// when its stamp equals censusGeneration, which each call advances, so the table is never
// cleared except when the generation wraps. Exposed for tests of collisions and of the wrap.
constexpr uint32_t censusSlotBits = 16;
constexpr uint32_t censusSlotCount = 1u << censusSlotBits;
constexpr uint32_t censusHashMultiplier = 0x9E3779B1u;  // odd, so the hash is a bijection
extern uint32_t censusGeneration;
inline uint32_t CensusHashSlot(uint32_t value)
{
    return (value * censusHashMultiplier) >> (32 - censusSlotBits);
}

// Bit k (k = 0..3) set where q[k] differs from its left neighbour q[k - 1]: how the census
// finds the pixels of a row that are not repeats. CensusChanges4 uses the processor's vector
// compare where the build has one; CensusChanges4Plain is the same in plain code, exposed so
// that tests hold the two against each other.
uint32_t CensusChanges4(const uint32_t* q);
uint32_t CensusChanges4Plain(const uint32_t* q);

// Bounds of cell (row, column) of the 4 x 4 grid over a width x height frame. A band whose end
// would reach the frame's size ends one short of it, so with a size that is a multiple of 4 the
// last row or column lies in no cell.
struct CellBounds {
    int32_t rowStart;
    int32_t rowEnd;
    int32_t colStart;
    int32_t colEnd;
};
CellBounds CensusCellBounds(int32_t width, int32_t height, int row, int column);

// The 16 cell counts of a frame.
void CensusCells(CellCounts* cellCounts, const uint32_t* pixels, int32_t width, int32_t height);

// Whole-frame count into node->totalColors, then the cells into node->cellCounts; nothing else
// of the node changes. The counts, and what distinctColorList is left holding, are those of
// CountDistinctColors over the frame followed by CensusCells, but the pixels are read once,
// with a repeat of the left neighbour skipped, unless the frame reaches the cap.
void CensusFrame(ExploreNode* node, const uint32_t* pixels, int32_t width, int32_t height);
// CensusFrame over frameBuffer at imageWidth x imageHeight of renderSettings.
void CensusNode(ExploreNode* node);

// Highest count (strictly greater wins, row-major, first of equal maxima), with its cell;
// all zeros give 0 at row 0, column 0. row and column are always written.
uint32_t PickBestCell(const CellCounts* cellCounts, int* row, int* column);
