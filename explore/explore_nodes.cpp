/*
 * Hands out nodes one at a time from chunks allocated only when the previous one is full, so a
 * large count takes memory only as far as it is used. BeginExploreNodes must set the record up
 * first, NextExploreNode then fills slots in order, and FreeExploreNodes gives the chunks back.
 * Chunks are never moved or resized, so a node keeps its address until then.
 */
#include "explore/explore_node.h"

#include <new>

int32_t ExploreChunkNodes(int32_t chunk)
{
    int32_t nodes = exploreFirstChunkNodes;
    for (int32_t k = 0; k < chunk && nodes < exploreLargestChunkNodes; ++k) nodes *= 2;
    return nodes;
}

// Chunks needed for the largest count any build can accept (4 GiB of nodes of this size).
static constexpr int32_t ChunksForLargestCount()
{
    int64_t largest = int64_t(UINT32_MAX) / int64_t(sizeof(ExploreNode));
    int64_t held = 0;
    int32_t chunks = 0;
    // Follows the same doubling as ExploreChunkNodes; if one changes without the other, the
    // assertion below checks the wrong number of chunks.
    for (int64_t size = exploreFirstChunkNodes; held < largest; ++chunks) {
        held += size;
        if (size < exploreLargestChunkNodes) size *= 2;
    }
    return chunks;
}
static_assert(ChunksForLargestCount() <= exploreChunkLimit, "the chunk table must hold every usable count");

int32_t MaxExploreNodeCount(uint64_t addressSpaceBytes)
{
    // The byte size is an unsigned 32-bit product of the count and the node size: a count
    // whose product does not fit is never run, and neither is one the address space cannot hold.
    uint64_t bytes = addressSpaceBytes < UINT32_MAX ? addressSpaceBytes : UINT32_MAX;
    uint64_t count = bytes / sizeof(ExploreNode);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

bool ExploreNodeCountUsable(int32_t count)
{
    return count >= 0 && count <= MaxExploreNodeCount(AddressSpaceBytes());
}

void* DefaultExploreChunkAllocator(size_t bytes)
{
    return ::operator new(bytes, std::nothrow);
}

void* (*exploreChunkAllocator)(size_t bytes) = DefaultExploreChunkAllocator;

void BeginExploreNodes(ExploreNodeArray* nodes, int32_t count)
{
    nodes->chunkCount = 0;
    nodes->count = count > 0 ? count : 0;
    nodes->made = 0;
    nodes->capacity = 0;
    nodes->lastChunkStart = 0;
}

ExploreNode* NextExploreNode(ExploreNodeArray* nodes)
{
    if (nodes->made >= nodes->count) return nullptr;
    if (nodes->made == nodes->capacity) {
        if (nodes->chunkCount >= exploreChunkLimit) return nullptr;
        int32_t size = ExploreChunkNodes(nodes->chunkCount);
        int32_t left = nodes->count - nodes->capacity;
        // The last chunk is cut to what the count still allows: with 100 left and a chunk size of
        // 256, it holds 100.
        if (size > left) size = left;
        void* memory = exploreChunkAllocator(static_cast<size_t>(size) * sizeof(ExploreNode));
        // Nothing has changed yet at this point, so the nodes made so far stay usable and can
        // still be freed.
        if (!memory) return nullptr;
        nodes->chunks[nodes->chunkCount++] = static_cast<ExploreNode*>(memory);
        nodes->lastChunkStart = nodes->capacity;
        nodes->capacity += size;
    }
    ExploreNode* chunk = nodes->chunks[nodes->chunkCount - 1];
    // The index counts from the start of the newest chunk: with made 10 and lastChunkStart 8, the
    // node goes into slot 2.
    ExploreNode* node = new (&chunk[nodes->made - nodes->lastChunkStart]) ExploreNode{};
    ++nodes->made;
    return node;
}

void FreeExploreNodes(ExploreNodeArray* nodes)
{
    // Chunks go back through operator delete without running node destructors, so a replacement
    // exploreChunkAllocator has to return memory that operator delete accepts.
    for (int32_t k = 0; k < nodes->chunkCount; ++k) ::operator delete(nodes->chunks[k]);
    nodes->chunkCount = 0;
    nodes->made = 0;
    nodes->capacity = 0;
    nodes->lastChunkStart = 0;
}
