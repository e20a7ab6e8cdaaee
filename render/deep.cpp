#include "render/deep.h"
#include "render/render_settings.h"
#include "render/text.h"

#include <boost/multiprecision/cpp_bin_float.hpp>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>

namespace mp = boost::multiprecision;

namespace {

// Wide enough to hold a DeepReal and a double offset from it exactly at any depth we render.
typedef mp::number<mp::cpp_bin_float<deepWords * 32 + 128, mp::digit_base_2>, mp::et_off> Wide;

constexpr int32_t maxAnchorBits = deepWords * 32;

template <class Number>
Number ToNumber(const DeepReal& r)
{
    if (r.sign == 0) return Number(0);
    Number v = 0;
    for (int i = 0; i < deepWords; ++i) {
        if (r.words[i]) v += ldexp(Number(r.words[i]), -32 * (i + 1));
    }
    v = ldexp(v, r.exponent);
    return r.sign < 0 ? Number(-v) : v;
}

// Bits beyond the record's are cut off; every value handed here has been rounded to fewer.
DeepReal FromWide(Wide v)
{
    DeepReal r{};
    if (v == 0 || !isfinite(v)) return r;
    r.sign = v < 0 ? -1 : 1;
    if (v < 0) v = -v;
    int e = 0;
    Wide m = frexp(v, &e);
    r.exponent = e;
    for (int i = 0; i < deepWords && m != 0; ++i) {
        m = ldexp(m, 32);
        const Wide whole = floor(m);
        r.words[i] = static_cast<uint32_t>(whole.convert_to<double>());
        m -= whole;
    }
    return r;
}

// v rounded to `bits` significant bits, halves away from zero.
Wide RoundToBits(const Wide& v, int32_t bits)
{
    if (v == 0 || !isfinite(v)) return v;
    int e = 0;
    const Wide m = frexp(v, &e);
    return ldexp(round(ldexp(m, bits)), e - bits);
}

double WideToDouble(const Wide& v)
{
    if (!isfinite(v)) return v.convert_to<double>();
    return RoundToBits(v, 53).convert_to<double>();
}

// Binary exponent of the larger of |x|, |y| and 1.
int MagnitudeExponent(const Wide& x, const Wide& y)
{
    int e = 1;
    int ex = 0, ey = 0;
    if (x != 0) frexp(x, &ex);
    if (y != 0) frexp(y, &ey);
    if (ex > e) e = ex;
    if (ey > e) e = ey;
    return e;
}

// Bits to resolve `step` at an anchor of binary exponent e, with 64 to spare, in whole words.
int32_t BitsFor(int e, double step)
{
    int se = 0;
    std::frexp(step, &se);
    int64_t bits = static_cast<int64_t>(e) - se + 64;
    if (!(step > 0) || !std::isfinite(step)) bits = maxAnchorBits;
    if (bits < 128) bits = 128;
    bits = (bits + 63) / 64 * 64;
    if (bits > maxAnchorBits) bits = maxAnchorBits;
    return static_cast<int32_t>(bits);
}

int32_t SignificantBits(const DeepReal& r)
{
    for (int i = deepWords - 1; i >= 0; --i) {
        if (r.words[i]) return 32 * (i + 1) - __builtin_ctz(r.words[i]);
    }
    return 0;
}

// Steps between two questions to the watch: a few hundred microseconds at the widest precision.
constexpr int32_t orbitWatchSteps = 64;

template <unsigned Bits>
DeepOrbitOutcome OrbitIn(DeepReference* ref, const DeepPoint& anchor, int32_t limit, double bailout,
                         const DeepOrbitWatch* watch)
{
    typedef mp::number<mp::cpp_bin_float<Bits, mp::digit_base_2>, mp::et_off> Number;
    const Number cx = ToNumber<Number>(anchor.x);
    const Number cy = ToNumber<Number>(anchor.y);
    Number a = 0, b = 0;
    int32_t n = 0;
    for (;;) {
        const double re = a.template convert_to<double>();
        const double im = b.template convert_to<double>();
        ref->re[n] = re;
        ref->im[n] = im;
        ref->pairs[2 * n] = re;
        ref->pairs[2 * n + 1] = im;
        ++n;
        // The rounded value decides, as the pixels see only it.
        if (n > limit || !(re * re + im * im < bailout)) break;
        if (watch && n % orbitWatchSteps == 0 && watch->Stop(watch->context)) {
            ref->length = 0;
            return DEEP_ORBIT_STOPPED;
        }
        const Number aa = a * a;
        const Number bb = b * b;
        const Number ab = a * b;
        a = aa - bb - cx;
        b = ab + ab - cy;
    }
    ref->length = n;
    // The lane loops load Z_{m+1} before they know whether m was the last step.
    ref->pairs[2 * n] = 0;
    ref->pairs[2 * n + 1] = 0;
    return DEEP_ORBIT_DONE;
}

}  // namespace

DeepReference deepReference = {nullptr, nullptr, 0, 0, 0, nullptr};

DeepReal DeepFromDouble(double value)
{
    return FromWide(Wide(value));
}

double DeepToDouble(const DeepReal& value)
{
    return WideToDouble(ToNumber<Wide>(value));
}

bool DeepIsZero(const DeepPoint& point)
{
    return point.x.sign == 0 && point.y.sign == 0;
}

void ReanchorView(DeepPoint* anchor, ViewRect* view)
{
    const Wide ax = ToNumber<Wide>(anchor->x);
    const Wide ay = ToNumber<Wide>(anchor->y);
    const double width = view->xMax - view->xMin;
    const double height = view->yMax - view->yMin;
    if (!std::isfinite(width) || !std::isfinite(height)) return;
    Wide cx = ax + (Wide(view->xMin) + Wide(view->xMax)) / 2;
    Wide cy = ay + (Wide(view->yMin) + Wide(view->yMax)) / 2;
    // The new anchor keeps only the bits the view needs, so the reference orbit, computed with
    // that many, starts from exactly the anchor the pixels are measured from.
    const double smaller = std::fabs(width) < std::fabs(height) ? std::fabs(width) : std::fabs(height);
    const int32_t bits = BitsFor(MagnitudeExponent(cx, cy), smaller / 65536.0);
    cx = RoundToBits(cx, bits);
    cy = RoundToBits(cy, bits);
    // Edges placed evenly about the anchor: the view's extents are kept exactly, its centre moves
    // by less than a rounding of them.
    const double halfWidth = width * 0.5;
    const double halfHeight = height * 0.5;
    anchor->x = FromWide(cx);
    anchor->y = FromWide(cy);
    view->xMin = -halfWidth;
    view->xMax = halfWidth;
    view->yMin = -halfHeight;
    view->yMax = halfHeight;
}

ViewRect AbsoluteView(const DeepPoint& anchor, const ViewRect& view)
{
    const Wide ax = ToNumber<Wide>(anchor.x);
    const Wide ay = ToNumber<Wide>(anchor.y);
    return ViewRect{WideToDouble(ax + view.xMin), WideToDouble(ax + view.xMax), WideToDouble(ay + view.yMin),
                    WideToDouble(ay + view.yMax)};
}

static std::u16string Ascii(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// "%g"-like: trailing zeros of the fraction dropped.
static std::string GeneralText(const Wide& v, int digits)
{
    if (v == 0) return "0";
    int e10 = 0;
    {
        // The decimal exponent as scientific notation gives it.
        const std::string sci = v.str(digits, std::ios_base::scientific);
        const size_t e = sci.find('e');
        if (e != std::string::npos) e10 = std::atoi(sci.c_str() + e + 1);
        if (e10 < -4 || e10 >= digits) {
            std::string mantissa = sci.substr(0, e);
            if (mantissa.find('.') != std::string::npos) {
                while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
                if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
            }
            return mantissa + sci.substr(e);
        }
    }
    std::string fixed = v.str(digits - 1 - e10, std::ios_base::fixed);
    if (fixed.find('.') != std::string::npos) {
        while (!fixed.empty() && fixed.back() == '0') fixed.pop_back();
        if (!fixed.empty() && fixed.back() == '.') fixed.pop_back();
    }
    return fixed;
}

std::u16string DeepDecimalText(const DeepReal& anchor, double offset, double step)
{
    const Wide v = ToNumber<Wide>(anchor) + offset;
    int digits = 6;
    if (step > 0 && std::isfinite(step)) {
        int ev = 0;
        if (v != 0) frexp(v, &ev);
        int es = 0;
        std::frexp(step, &es);
        // Decimal digits from the value's leading one down to a pixel, and two more.
        const int needed = static_cast<int>(std::ceil((ev - es) * 0.30103)) + 2;
        if (needed > digits) digits = needed;
    }
    if (digits > 400) digits = 400;
    return Ascii(GeneralText(v, digits));
}

std::u16string DeepFullText(const DeepReal& anchor, double offset)
{
    // Enough decimal digits to give back every bit of the record and of the offset.
    const Wide v = ToNumber<Wide>(anchor) + offset;
    return Ascii(v.str(static_cast<std::streamsize>(std::ceil((deepWords * 32 + 128) * 0.30103)) + 2,
                       std::ios_base::scientific));
}

bool ParseDeepDecimal(const char16_t* text, DeepReal* value)
{
    if (!text) return false;
    std::string number;
    if (!ScanDecimalText(text, &number)) return false;
    // An exponent far past any double's is settled here rather than by the reader.
    const size_t e = number.find('e');
    if (e != std::string::npos) {
        const char* digits = number.c_str() + e + 1;
        const bool negative = *digits == '-';
        if (*digits == '+' || *digits == '-') ++digits;
        while (*digits == '0') ++digits;
        if (std::strlen(digits) > 7) {
            if (!negative) {
                bool nonzero = false;
                for (size_t i = 0; i < e; ++i) nonzero = nonzero || (number[i] >= '1' && number[i] <= '9');
                if (nonzero) return false;
            }
            *value = DeepReal{};
            return true;
        }
    }
    Wide read;
    try {
        read = Wide(number);
    } catch (...) {
        return false;
    }
    if (!isfinite(read) || abs(read) > Wide(DBL_MAX)) return false;
    *value = FromWide(RoundToBits(read, maxAnchorBits));
    return true;
}

double DeepDifference(const DeepReal& value, const DeepReal& anchor)
{
    return WideToDouble(ToNumber<Wide>(value) - ToNumber<Wide>(anchor));
}

int32_t DeepPrecisionBits(const DeepPoint& anchor, double pixelStep)
{
    return BitsFor(MagnitudeExponent(ToNumber<Wide>(anchor.x), ToNumber<Wide>(anchor.y)), pixelStep);
}

DeepOrbitOutcome ComputeDeepReference(DeepReference* ref, const DeepPoint& anchor, int32_t limit, double bailout,
                                      double pixelStep, const DeepOrbitWatch* watch)
{
    ref->length = 0;
    if (limit < 0) limit = 0;
    const int32_t needed = limit + 1;
    if (ref->capacity < needed) {
        FreeDeepReference(ref);
        ref->re = static_cast<double*>(::operator new(sizeof(double) * static_cast<size_t>(needed), std::nothrow));
        ref->im = static_cast<double*>(::operator new(sizeof(double) * static_cast<size_t>(needed), std::nothrow));
        ref->pairs = static_cast<double*>(::operator new(sizeof(double) * 2 * (static_cast<size_t>(needed) + 1), std::nothrow));
        if (!ref->re || !ref->im || !ref->pairs) {
            FreeDeepReference(ref);
            return DEEP_ORBIT_NO_MEMORY;
        }
        ref->capacity = needed;
    }
    int32_t bits = DeepPrecisionBits(anchor, pixelStep);
    // Never fewer than the anchor holds: the orbit starts at exactly the anchor's point.
    const int32_t held = SignificantBits(anchor.x) > SignificantBits(anchor.y) ? SignificantBits(anchor.x) : SignificantBits(anchor.y);
    if (held > bits) bits = held;
    ref->bits = bits;
    if (bits <= 128) return OrbitIn<128>(ref, anchor, limit, bailout, watch);
    if (bits <= 256) return OrbitIn<256>(ref, anchor, limit, bailout, watch);
    if (bits <= 512) return OrbitIn<512>(ref, anchor, limit, bailout, watch);
    if (bits <= 768) return OrbitIn<768>(ref, anchor, limit, bailout, watch);
    return OrbitIn<maxAnchorBits>(ref, anchor, limit, bailout, watch);
}

void FreeDeepReference(DeepReference* ref)
{
    ::operator delete(ref->re);
    ::operator delete(ref->im);
    ::operator delete(ref->pairs);
    ref->re = nullptr;
    ref->im = nullptr;
    ref->pairs = nullptr;
    ref->length = 0;
    ref->capacity = 0;
}

DeepOrbitOutcome PrepareDeepFrame(const RenderSettings& settings, const DeepOrbitWatch* watch)
{
    const double dx = std::fabs((settings.view.xMax - settings.view.xMin) / settings.imageWidth);
    const double dy = std::fabs((settings.view.yMax - settings.view.yMin) / settings.imageHeight);
    return ComputeDeepReference(&deepReference, settings.anchor, settings.maxIterations, settings.bailout,
                                dx < dy ? dx : dy, watch);
}

void SettleAnchor(RenderSettings* settings)
{
    if (settings->method == METHOD_DEEP) {
        ReanchorView(&settings->anchor, &settings->view);
    } else if (!DeepIsZero(settings->anchor)) {
        settings->view = AbsoluteView(settings->anchor, settings->view);
        settings->anchor = DeepPoint{};
    }
}

void AnchorCorners(const DeepReal& xMin, const DeepReal& xMax, const DeepReal& yMin, const DeepReal& yMax,
                   DeepPoint* anchor, ViewRect* view)
{
    const Wide x0 = ToNumber<Wide>(xMin), x1 = ToNumber<Wide>(xMax);
    const Wide y0 = ToNumber<Wide>(yMin), y1 = ToNumber<Wide>(yMax);
    const Wide cx = RoundToBits((x0 + x1) / 2, maxAnchorBits);
    const Wide cy = RoundToBits((y0 + y1) / 2, maxAnchorBits);
    anchor->x = FromWide(cx);
    anchor->y = FromWide(cy);
    *view = ViewRect{WideToDouble(x0 - cx), WideToDouble(x1 - cx), WideToDouble(y0 - cy), WideToDouble(y1 - cy)};
}

DeepReal DeepSum(const DeepReal& anchor, double offset)
{
    return FromWide(RoundToBits(ToNumber<Wide>(anchor) + offset, maxAnchorBits));
}
