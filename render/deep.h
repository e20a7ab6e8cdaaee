#pragma once
#include <cstdint>
#include <string>

struct ViewRect;

// A number of the deep method's positions, as a plain value: sign x 0.words x 2^exponent with
// the words most significant first. 1152 bits reach a pixel of a view 1e-300 wide anywhere in
// the plane with bits to spare. Zero is all zero (sign 0), so a zeroed record is the origin.
constexpr int deepWords = 36;
struct DeepReal {
    int32_t sign;  // -1, 0 or 1
    int32_t exponent;
    uint32_t words[deepWords];
};

// Where a deep view's ViewRect is measured from. The six double methods keep it at zero.
struct DeepPoint {
    DeepReal x;
    DeepReal y;
};

// The narrowest view the deep method renders: its pixel steps stay normal doubles.
constexpr double deepWidthFloor = 1e-300;

DeepReal DeepFromDouble(double value);
// Rounded to the nearest double.
double DeepToDouble(const DeepReal& value);
bool DeepIsZero(const DeepPoint& point);

// The centre of view folded into anchor in high precision: view becomes the same region
// measured from the new anchor, its edges rounded to doubles there, so they carry full
// precision relative to the view's size.
void ReanchorView(DeepPoint* anchor, ViewRect* view);

// anchor + view as plain doubles, each edge rounded to the nearest.
ViewRect AbsoluteView(const DeepPoint& anchor, const ViewRect& view);

// anchor + offset in decimal with as many significant digits as resolve `step` (a pixel's
// size) and two more, as "%g" would write them (scientific where the exponent is below -4).
std::u16string DeepDecimalText(const DeepReal& anchor, double offset, double step);

// Reads a decimal as _wtof would (leading blanks, sign, digits, a point, an exponent, stopping
// at the first other character) but to the full precision of a DeepReal. False, with value
// untouched, when the text holds no digit or the number is past the largest double.
bool ParseDeepDecimal(const char16_t* text, DeepReal* value);

// The view of four corners given in full precision: anchor at their centre, view the corners
// measured from it, rounded to doubles.
void AnchorCorners(const DeepReal& xMin, const DeepReal& xMax, const DeepReal& yMin, const DeepReal& yMax,
                   DeepPoint* anchor, ViewRect* view);

// anchor + offset, to the record's precision.
DeepReal DeepSum(const DeepReal& anchor, double offset);

// value - anchor rounded to a double (what a typed corner is relative to an anchor).
double DeepDifference(const DeepReal& value, const DeepReal& anchor);

// The reference orbit Z_0 = 0, Z_{n+1} = Z_n^2 - c of the deep method at the anchor c, computed
// in high precision and stored rounded to doubles, up to the limit or the first step whose
// squared modulus is not below the bailout (that one included). Precision grows with depth:
// enough bits for the pixel step at the anchor's magnitude, plus a margin.
struct DeepReference {
    double* re;
    double* im;
    int32_t length;    // Z_0 .. Z_{length-1}; 0 when nothing is held
    int32_t capacity;
    int32_t bits;      // the precision it was computed with
    double* pairs;     // the same Z_n as re, im side by side, for the lane loops' loads, and a
                       // pair of zeros after Z_{length-1}
};
// Asked every few dozen steps while an orbit is computed (at 1e-300 and 32768 steps it takes
// seconds): true stops it.
struct DeepOrbitWatch {
    void* context;
    bool (*Stop)(void* context);
};
enum DeepOrbitOutcome {
    DEEP_ORBIT_DONE,
    DEEP_ORBIT_NO_MEMORY,  // length 0
    DEEP_ORBIT_STOPPED,    // the watch said stop; length 0
};
// Computes into reference, growing its buffers as needed. A null watch never stops it.
DeepOrbitOutcome ComputeDeepReference(DeepReference* reference, const DeepPoint& anchor, int32_t limit, double bailout,
                                      double pixelStep, const DeepOrbitWatch* watch);
void FreeDeepReference(DeepReference* reference);
// Bits the reference is computed with for a pixel step at an anchor of this magnitude.
int32_t DeepPrecisionBits(const DeepPoint& anchor, double pixelStep);

// The frame being rendered's reference, set by RenderFrame before its workers start.
extern DeepReference deepReference;
struct RenderSettings;
// deepReference for a frame of these settings: at the anchor, to the iteration limit, for the
// smaller of its two pixel steps.
DeepOrbitOutcome PrepareDeepFrame(const RenderSettings& settings, const DeepOrbitWatch* watch);
// After every change of view or method: under DEEP the view is re-anchored (ReanchorView); under
// any other method an anchor left over from DEEP is folded into the view, rounded to doubles.
void SettleAnchor(RenderSettings* settings);

// Text of a DeepReal with all its digits that a reader can parse back exactly (for the page's
// full-precision cells and the tool): anchor + offset.
std::u16string DeepFullText(const DeepReal& anchor, double offset);
