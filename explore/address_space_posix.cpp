#include "explore/explore_node.h"

#include <sys/resource.h>

uint64_t AddressSpaceBytes()
{
    // The hard limit is as far as the process could ever raise its own.
    uint64_t bytes = SIZE_MAX;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) {
        bytes = static_cast<uint64_t>(limit.rlim_max);
    }
    return bytes;
}
