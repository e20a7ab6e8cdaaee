#include "explore/explore_node.h"

#include <cstddef>
#include <new>

ExploreNode* AllocateExploreNodes(int32_t count)
{
    if (count < 0) return nullptr;
    // The byte size is an unsigned 32-bit product; one that would wrap asks for everything,
    // so that the request fails instead of returning a block too small for the run.
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(ExploreNode);
    if (bytes > UINT32_MAX) return nullptr;
    size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    ExploreNode* nodes = new (std::nothrow) ExploreNode[n];
    if (!nodes) return nullptr;
    for (size_t i = 0; i < n; ++i) nodes[i] = ExploreNode{};
    return nodes;
}

void FreeExploreNodes(ExploreNode* nodes)
{
    delete[] nodes;
}

bool ExploreNodeCountUsable(int32_t count)
{
    ExploreNode* nodes = AllocateExploreNodes(count);
    if (!nodes) return false;
    FreeExploreNodes(nodes);
    return true;
}
