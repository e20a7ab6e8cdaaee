#pragma once
#include <chrono>
#include <cstdint>

// The processor's clock as this thread sees it now: a chain of dependent integer additions,
// one cycle each, timed. rounds x 100 additions.
inline double DependentAddHz(uint64_t rounds)
{
    if (rounds == 0) return 0;
    uint64_t x = 0;
    uint64_t n = rounds;
    const auto start = std::chrono::steady_clock::now();
    __asm__ volatile(
        "1:\n\t"
        ".rept 100\n\t"
        "add $1, %0\n\t"
        ".endr\n\t"
        "dec %1\n\t"
        "jnz 1b\n\t"
        : "+r"(x), "+r"(n)
        :
        : "cc");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > 0 ? static_cast<double>(rounds) * 100 / seconds : 0;
}
