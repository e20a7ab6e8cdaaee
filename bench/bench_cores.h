#pragma once
#include <sched.h>

#include "render/render_settings.h"

// The processors this process may run on (all of them, or what taskset allows), so that a
// run under taskset -c 0,1 measures a two-core machine.
inline int BenchCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    const int n = CPU_COUNT(&allowed);
    return n < 1 ? 1 : (n > maxThreadCount ? maxThreadCount : n);
}

// The k-th of those processors, or -1.
inline int BenchProcessor(int k)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &allowed) && k-- == 0) return i;
    }
    return -1;
}
