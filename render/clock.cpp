/*
 * Reads the steady clock; only differences between readings carry meaning.
 */
#include "render/clock.h"

#include <chrono>

int64_t MonotonicMilliseconds()
{
    using namespace std::chrono;
    // The cast truncates: 1999 microseconds give 1.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
