#include "render/cpu.h"

#include <cpuid.h>

static unsigned Leaf1Edx()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return edx;
}

bool HasSse()
{
    return (Leaf1Edx() >> 25) & 1u;
}

bool HasSse2()
{
    return (Leaf1Edx() >> 26) & 1u;
}
