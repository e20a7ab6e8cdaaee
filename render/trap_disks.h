#pragma once
#include <cstdint>

// Trap disks: a point whose orbit under z -> z^2 - c is drawn to an attracting fixed point or
// 2-cycle converges there, near the edge of the main cardioid and of the period-2 disk, so
// slowly that its state may not repeat exactly within the limit. Around such a cycle the
// kernels are given one or two disks D_i = D(p_i, r_i) for which it is proven, with a bound on
// the rounding of the kernels' own double steps, that a computed state inside one of them
// stays inside the chain for ever with |z| <= 1.9: its squared modulus never reaches 4, so
// the point's count is the limit, exactly as if every step had run (trap_disks.cpp).

// A chain of count disks (0: none proven, 1 around a fixed point, 2 around a 2-cycle): a
// computed state in disk i goes to disk (i + 1) mod count. inner[i] is what a state's
// squared distance from centre i, computed as InTrapDisk does, may be at most for the state
// to lie in disk i; -1 for a disk that is not there, so that no distance passes.
struct TrapDisks {
    int32_t count;
    double centreA[2];
    double centreB[2];
    double radius[2];
    double inner[2];
};

// The proof: whether the chain traps the orbits of the point (x, y) as the double kernels
// compute them. Refuses any chain it cannot prove (a radius below 2^-400 or not a number
// among them).
bool TrapChainHolds(double x, double y, const TrapDisks& disks);

// The same proof for a chain of count disks, 1 to longestTrapChain (trap_chains.h holds the
// search for the longer ones): D(centre i, radius i) goes to disk (i + 1) mod count.
constexpr int32_t longestTrapChain = 64;
bool TrapLinksHold(double x, double y, int32_t count, const double* centreA, const double* centreB, const double* radius);

// The chain of count disks around the centres whose first radius is first and each next one the
// smallest the proof accepts from the one before, into radius; whether it holds. The same proof
// as TrapLinksHold, every link but the last holding by construction, in one pass.
bool TrapChainFrom(double x, double y, int32_t count, const double* centreA, const double* centreB, double first,
                   double* radius);

// What a state's squared distance from a centre, computed as InTrapDisk does, may be at most
// for the state to lie in the disk of radius r.
double TrapInnerBound(double r);

// A centre's part as the proof takes it: 0 where its magnitude is below 2^-500.
double TrapCentrePart(double part);

// The candidates: the attracting fixed point (period 1) or a point of the attracting 2-cycle
// (period 2) of the point (x, y), from the closed form polished by a step of Newton's method;
// false when the cycle is not attracting.
bool CycleCandidate(double x, double y, int32_t period, double* a, double* b);

// The largest proven chain the search finds for the point (x, y): period 1 tried first,
// then period 2; count 0 when neither can be proven (the cycle is not attracting, or too
// weakly for the rounding bound).
TrapDisks FindTrapDisks(double x, double y);

// Whether the computed state (a, b) lies in disk i (the vector kernels evaluate the same
// operations lane by lane): the squared distance as rounded, against inner.
inline bool InTrapDisk(const TrapDisks& disks, int32_t i, double a, double b)
{
    const double da = a - disks.centreA[i];
    const double db = b - disks.centreB[i];
    return da * da + db * db <= disks.inner[i];
}
