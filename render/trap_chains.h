#pragma once
#include "render/trap_disks.h"

#include <cstdint>

// Trap chains for the longer cycles: a point in a bulb of period 3 to 64 (or in a satellite of
// one) whose orbit converges to its attracting cycle too slowly to repeat exactly within the
// limit. Its handed-off orbit, once it nearly repeats, gives the cycle (Newton's method on
// f^p from the orbit's state), and a chain of p disks around it is proven with the trap
// disks' bound and widening (TrapLinksHold); a computed state in any disk of the chain stays
// in it for ever with |z| <= 1.9, so the point's count is the limit.

// A proven chain: disk i goes to disk (i + 1) mod count; count 0 when none was proven. Disk 0
// lies around the cycle's point nearest the state the chain was looked for from, and inner is
// what a state's squared distance from centre 0, computed as InTrapDisk does, may be at most
// for the state to lie in disk 0 (-1 without a chain).
struct TrapChain {
    int32_t count;
    double centreA[longestTrapChain];
    double centreB[longestTrapChain];
    double radius[longestTrapChain];
    double inner;
};

// The chain the search finds for the point (x, y) from the orbit's state (a, b): count 0 when
// the orbit does not nearly repeat with a period up to longestTrapChain, the cycle Newton's
// method finds is not attracting, or no radii can be proven.
TrapChain FindTrapChain(double x, double y, double a, double b);

// Disk 0 of a chain, all that the kernels keep of it (they test only that disk: a state in any
// disk of the chain is trapped, and a trapped orbit passes disk 0 once a period).
struct ChainEntry {
    double centreA;
    double centreB;
    double inner;    // -1 without a chain, so that no distance passes
    int32_t period;  // 0 without a chain
};

// The kernels' look: FindTrapChain's disk 0, but none for an orbit that already comes back
// within the rounding of its cycle, which soon repeats exactly (trap_chains.cpp). It writes no
// memory but its result, declared so: a call of it clobbers nothing, and the plain kernel's
// loop, from which it is reached through the loop of old pixels, keeps its values in registers
// (with an unknown call on that path it ran 30 % slower).
__attribute__((pure)) ChainEntry FindChainEntry(double x, double y, double a, double b);

inline bool InChainEntry(const ChainEntry& entry, double a, double b)
{
    const double da = a - entry.centreA;
    const double db = b - entry.centreB;
    return da * da + db * db <= entry.inner;
}
