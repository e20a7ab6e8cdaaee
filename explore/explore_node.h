#pragma once
#include <cstddef>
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

// The run's nodes. They are obtained in chunks as the run makes them (16 nodes, then twice as
// many each time up to 65536 a chunk, the last chunk cut to the count), so memory follows the
// frames really processed, and a node never moves: links stay valid while the run grows.
constexpr int32_t exploreFirstChunkNodes = 16;
constexpr int32_t exploreLargestChunkNodes = 65536;
constexpr int32_t exploreChunkLimit = 512;
struct ExploreNodeArray {
    ExploreNode* chunks[exploreChunkLimit];
    int32_t chunkCount;  // chunks obtained
    int32_t count;       // nodes the run may make: its frame count
    int32_t made;        // nodes handed out
    int32_t capacity;    // nodes the chunks obtained so far hold
    int32_t lastChunkStart;  // number of the first node in the newest chunk
};

// Nodes in chunk number k before it is cut to the count.
int32_t ExploreChunkNodes(int32_t chunk);

// The user-mode address space of this process in bytes (what it could ever hold at most).
uint64_t AddressSpaceBytes();

// The largest frame count whose node bytes fit both the unsigned 32-bit product and an address
// space of the given size.
int32_t MaxExploreNodeCount(uint64_t addressSpaceBytes);
// True when a run of count frames may start: count >= 0 and count <= MaxExploreNodeCount of
// this process. Nothing is allocated.
bool ExploreNodeCountUsable(int32_t count);

// Every chunk comes from here; tests replace it to make a chosen allocation fail. Returns null
// when there is no memory. Chunks are released with operator delete.
extern void* (*exploreChunkAllocator)(size_t bytes);
void* DefaultExploreChunkAllocator(size_t bytes);

// An empty array for count nodes; allocates nothing.
void BeginExploreNodes(ExploreNodeArray* nodes, int32_t count);
// The next node, initialised (no links, zero counts); null when the count is reached or the
// chunk it needs cannot be obtained (the nodes handed out so far stay as they are).
ExploreNode* NextExploreNode(ExploreNodeArray* nodes);
// Releases every chunk; the array is empty afterwards.
void FreeExploreNodes(ExploreNodeArray* nodes);
