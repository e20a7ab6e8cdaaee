#include "explore/explore_node.h"

#include <windows.h>

uint64_t AddressSpaceBytes()
{
    // 2 GiB for a 32-bit program that is not marked large-address-aware, whatever the memory.
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return SIZE_MAX;
    return status.ullTotalVirtual;
}
