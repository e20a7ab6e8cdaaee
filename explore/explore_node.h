#pragma once
#include <cstdint>

struct CellCounts {
    uint32_t counts[16];  // index 4 x row + column; row 0 starts at frame-buffer row 0
};

// One processed frame of an exploration run.
struct ExploreNode {
    double xMin;
    double yMin;
    double xMax;
    double yMax;
    CellCounts cellCounts;
    ExploreNode* children[16];
    ExploreNode* parent;
    int32_t totalColors;
};

// The run's node array: one block of count nodes, every node initialised (no links, zero counts).
// Returns null for a negative count or one whose byte size does not fit 32 bits or memory.
ExploreNode* AllocateExploreNodes(int32_t count);
void FreeExploreNodes(ExploreNode* nodes);
// True when a run of count frames could get its node array (count >= 0 and the block obtainable).
bool ExploreNodeCountUsable(int32_t count);
