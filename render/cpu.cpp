#include "render/cpu.h"

#include <cpuid.h>
#include <cstdint>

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

// XCR0, the register states the system saves. Only to be read when OSXSAVE is set: without
// it the instruction faults.
static uint64_t ReadXcr0()
{
    uint32_t low = 0, high = 0;
    __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

bool HasAvx()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned osxsave = 1u << 27;
    const unsigned avx = 1u << 28;
    if ((ecx & (osxsave | avx)) != (osxsave | avx)) return false;
    const uint64_t xmmAndYmm = 0x6;
    return (ReadXcr0() & xmmAndYmm) == xmmAndYmm;
}

bool HasAvx2()
{
    if (!HasAvx()) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx >> 5) & 1u;
}

// AVX-512 as the wide kernels use it: the foundation with its doubleword/quadword, byte/word and
// vector-length subsets (CPUID leaf 7, subleaf 0, EBX bits 16, 17, 30 and 31) and BMI2 (bit 8),
// and the system saving the opmask and all 512 bits of the 32 vector registers besides the XMM
// and YMM state (XGETBV 0, bits 5, 6 and 7 with 1 and 2).
bool HasAvx512()
{
    if (!HasAvx2()) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned subsets = (1u << 8) | (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    if ((ebx & subsets) != subsets) return false;
    const uint64_t wideState = 0xE6;
    return (ReadXcr0() & wideState) == wideState;
}
