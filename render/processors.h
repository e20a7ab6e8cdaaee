#pragma once
#include <cstdint>

// Processors a frame's workers are bound to: band i runs on the i-th processor of the set the
// process may run on, wrapping around, so a process limited to some processors (taskset, a
// cpuset, a Windows job) never binds outside them.

constexpr int32_t maxSetProcessors = 64;

// The first processors of the allowed set, ascending. Bands number at most 64, so band i only
// ever needs entry i mod count; a set of more than 64 keeps its first 64, which gives every
// band the same processor as the whole set would.
struct ProcessorSet {
    int32_t count;
    int32_t processors[maxSetProcessors];
};

// Adds processor to a set built in ascending order; ignored once the set is full.
void AddProcessor(ProcessorSet* set, int32_t processor);

// The processor band is bound to, or -1 (no binding) for an empty set or a negative band.
int32_t BandProcessor(const ProcessorSet& set, int32_t band);

// Platform layer (workers_win32.cpp / workers_posix.cpp): the processors this process may run
// on now. An empty set where the system cannot tell.
ProcessorSet AllowedProcessors();
