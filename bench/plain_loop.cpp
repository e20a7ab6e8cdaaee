/*
 * Iterates a fixed set of points through a squaring loop in vector lanes and checks the outcome
 * against scalar arithmetic. PlainLoopFor picks the loop for a vector kind, and PlainLoopLanes
 * gives the number of doubles its two result arrays must hold. PlainLoopExact ties them together:
 * it runs the loop, then replays each lane through ModelLane and demands equal values.
 */
#include "bench/plain_loop.h"
#include "bench/plain_loop_lanes.h"
#include "render/cpu.h"
#include "render/kernels.h"
#include "render/kernels_sse_ops.h"
#include "render/render_settings.h"


#include <vector>

namespace {


// One lane in Scalar, in the order of operations of the vector loop; false when it escaped.
template <class Scalar>
bool ModelLane(int k, int lanes, bool doubleFirst, uint64_t steps, double* finalA, double* finalB)
{
    double px, py;
    PlainLoopPoint(k, lanes, &px, &py);
    const Scalar x = static_cast<Scalar>(px);
    const Scalar y = static_cast<Scalar>(py);
    const Scalar two = 2;
    Scalar a = 0, b = 0;
    for (uint64_t t = 0; t < steps; ++t) {
        const Scalar aa = a * a;
        const Scalar bb = b * b;
        const Scalar s = aa + bb;
        // Doubling is exact in the normal range, so the two orders differ only at the extremes,
        // such as when a * b is subnormal and rounds before it is doubled.
        const Scalar twoAb = doubleFirst ? (a * two) * b : (a * b) * two;
        a = (aa - bb) - x;
        b = twoAb - y;
        // s comes from the values before this step's update. The negated test makes NaN count as
        // escaped, as well as s == 4.
        if (!(s < 4)) return false;
    }
    *finalA = a;
    *finalB = b;
    return true;
}

}  // namespace

PlainLoopRun PlainLoopSse(uint64_t steps, double* finalA, double* finalB)
{
    return RunPlainLoop<SseOps, sseGroups>(steps, finalA, finalB);
}

PlainLoopRun PlainLoopSse2(uint64_t steps, double* finalA, double* finalB)
{
    return RunPlainLoop<Sse2Ops, sse2Groups>(steps, finalA, finalB);
}

int32_t PlainLoopLanes(PlainVector vector)
{
    switch (vector) {
    case PLAIN_SSE: return sseGroups * 4;
    case PLAIN_SSE2: return sse2Groups * 2;
    case PLAIN_AVX: return plainAvxGroups * 8;
    case PLAIN_AVX2: return plainAvx2Groups * 4;
    case PLAIN_AVX512_FLOAT: return plainAvx512FloatGroups * 16;
    case PLAIN_AVX512_DOUBLE: return plainAvx512DoubleGroups * 8;
    default: return 0;
    }
}

PlainLoopFunction PlainLoopFor(PlainVector vector)
{
    switch (vector) {
    case PLAIN_SSE: return PlainLoopSse;
    case PLAIN_SSE2: return PlainLoopSse2;
    // Null when the CPU lacks the instructions, so test the pointer before calling.
    case PLAIN_AVX: return HasAvx() ? PlainLoopAvx : nullptr;
    case PLAIN_AVX2: return HasAvx2() ? PlainLoopAvx2 : nullptr;
    case PLAIN_AVX512_FLOAT: return HasAvx512() ? PlainLoopAvx512Float : nullptr;
    case PLAIN_AVX512_DOUBLE: return HasAvx512() ? PlainLoopAvx512Double : nullptr;
    default: return nullptr;
    }
}

int32_t PlainVectorOfMethod(int32_t method)
{
    switch (method) {
    case METHOD_SSE: return PLAIN_SSE;
    case METHOD_SSE2: return PLAIN_SSE2;
    // One method can run on either of two kernels, so the kernel selected decides which plain loop
    // matches it.
    case METHOD_AVX: return KernelForMethod(METHOD_AVX) == IterateAvxWide ? PLAIN_AVX512_FLOAT : PLAIN_AVX;
    case METHOD_AVX2: return KernelForMethod(METHOD_AVX2) == IterateAvx2Wide ? PLAIN_AVX512_DOUBLE : PLAIN_AVX2;
    default: return -1;
    }
}

bool PlainLoopExact(PlainVector vector, uint64_t steps)
{
    const PlainLoopFunction loop = PlainLoopFor(vector);
    const int32_t lanes = PlainLoopLanes(vector);
    if (!loop || lanes <= 0) return false;
    std::vector<double> a(static_cast<size_t>(lanes)), b(static_cast<size_t>(lanes));
    const PlainLoopRun run = loop(steps, a.data(), b.data());
    // The loop may run more steps than asked; the replay below uses run.steps so both sides stop
    // at the same iteration.
    if (run.escaped || run.steps < steps) return false;
    const bool inFloat = vector == PLAIN_SSE || vector == PLAIN_AVX || vector == PLAIN_AVX512_FLOAT;
    const bool doubleFirst = vector == PLAIN_AVX2 || vector == PLAIN_AVX512_DOUBLE;
    for (int32_t k = 0; k < lanes; ++k) {
        double ma = 0, mb = 0;
        const bool kept = inFloat ? ModelLane<float>(k, lanes, doubleFirst, run.steps, &ma, &mb)
                                  : ModelLane<double>(k, lanes, doubleFirst, run.steps, &ma, &mb);
        // Float results widen to double without rounding, so exact comparison is valid for both
        // precisions.
        if (!kept || ma != a[k] || mb != b[k]) return false;
    }
    return true;
}
