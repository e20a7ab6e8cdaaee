#pragma once
#include <cstdint>

// The yardstick of the all-core figures: the kernels' escape-time step alone, with as many
// vectors in flight as the kernel of the same vector type, on points that never escape, so
// no lane ever takes a new pixel and nothing is stored. What it loses on every core against
// one alone is what the machine loses, not the renderer.
enum PlainVector : int32_t {
    PLAIN_SSE = 0,   // float x 4, a*b then doubled
    PLAIN_SSE2 = 1,  // double x 2, a*b then doubled
    PLAIN_AVX = 2,   // float x 8, a*b then doubled, the points loaded by every step
    PLAIN_AVX2 = 3,  // double x 4, a doubled then times b
    PLAIN_AVX512_FLOAT = 4,   // float x 16, a*b then doubled: AVX at 512 bits
    PLAIN_AVX512_DOUBLE = 5,  // double x 8, a doubled then times b: AVX2 at 512 bits
    plainVectorCount = 6,
};

struct PlainLoopRun {
    uint64_t steps;  // steps every lane took
    bool escaped;    // a lane escaped: the loop stopped early and is no yardstick
};

// Runs steps steps of every lane from z = 0, rounded up to whole batches of the kernels.
// finalA and finalB, when given, receive the lanes' states afterwards (PlainLoopLanes entries
// each).
typedef PlainLoopRun (*PlainLoopFunction)(uint64_t steps, double* finalA, double* finalB);

PlainLoopRun PlainLoopSse(uint64_t steps, double* finalA, double* finalB);
PlainLoopRun PlainLoopSse2(uint64_t steps, double* finalA, double* finalB);
// Need AVX, AVX2 and AVX-512.
PlainLoopRun PlainLoopAvx(uint64_t steps, double* finalA, double* finalB);
PlainLoopRun PlainLoopAvx2(uint64_t steps, double* finalA, double* finalB);
PlainLoopRun PlainLoopAvx512Float(uint64_t steps, double* finalA, double* finalB);
PlainLoopRun PlainLoopAvx512Double(uint64_t steps, double* finalA, double* finalB);

// Lanes of each loop: groups in flight times the vector's width.
int32_t PlainLoopLanes(PlainVector vector);
// The loop of a vector type, or null where this processor lacks its instructions.
PlainLoopFunction PlainLoopFor(PlainVector vector);
// The plain loop of the vector type of a method's kernel (of the width KernelForMethod picks
// for AVX and AVX2), or -1 for a method without one (FPU, CPP).
int32_t PlainVectorOfMethod(int32_t method);

// Whether the loop's lanes end, after steps steps (or the whole batches that hold them), exactly where a one-lane scalar loop with
// the same points and the same order of operations ends, and none escaped.
bool PlainLoopExact(PlainVector vector, uint64_t steps);
