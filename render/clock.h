#pragma once
#include <cstdint>

// Elapsed wall-clock milliseconds from a monotonic clock (never processor time).
int64_t MonotonicMilliseconds();
