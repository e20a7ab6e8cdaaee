#include "render/text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The character that starts at bytes[*i], strictly: no overlong forms, surrogates, values
// beyond U+10FFFF, cut-off sequences or stray continuation bytes. *i moves past it; false (with
// *i unchanged) for a byte that does not start a valid character.
static bool DecodeUtf8Char(const std::string& bytes, size_t* i, uint32_t* character)
{
    const uint32_t b = static_cast<unsigned char>(bytes[*i]);
    uint32_t c;
    size_t extra;
    uint32_t least;  // the smallest value of this length: below it the form is overlong
    if (b < 0x80) { c = b; extra = 0; least = 0; }
    else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1F; extra = 1; least = 0x80; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; least = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07; extra = 3; least = 0x10000; }
    else return false;
    if (bytes.size() - *i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
        const uint32_t t = static_cast<unsigned char>(bytes[*i + k]);
        if ((t & 0xC0) != 0x80) return false;
        c = (c << 6) | (t & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    *i += extra + 1;
    *character = c;
    return true;
}

static void AppendUtf16(uint32_t c, std::u16string* out)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        *out += static_cast<char16_t>(0xD800 + (c >> 10));
        *out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        *out += static_cast<char16_t>(c);
    }
}

std::u16string FromUtf8(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t c;
        if (DecodeUtf8Char(text, &i, &c)) {
            AppendUtf16(c, &out);
        } else {
            out += u'\xFFFD';
            ++i;
        }
    }
    return out;
}

bool DecodeUtf8Strict(const std::string& bytes, std::u16string* text)
{
    std::u16string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t c;
        if (!DecodeUtf8Char(bytes, &i, &c) || c == 0) return false;
        AppendUtf16(c, &out);
    }
    *text = out;
    return true;
}

std::u16string FormatText(size_t capacity, const char16_t* format, ...)
{
    // The formats hold Japanese text but only ASCII conversions, so expanding the UTF-8 form
    // with vsnprintf and converting back gives the same text as a wide printf would.
    std::string utf8Format = ToUtf8(format);
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, utf8Format.c_str(), args);
    va_end(args);
    std::u16string result;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), utf8Format.c_str(), again);
        result = FromUtf8(std::string(buffer.data(), static_cast<size_t>(needed)));
    }
    va_end(again);
    if (capacity == 0) return std::u16string();
    if (result.size() > capacity - 1) result.resize(capacity - 1);
    return result;
}

static bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// A Japanese input method in full-width mode types U+FF10..U+FF19 for the digits and
// U+FF0B, U+FF0D, U+FF0E for the signs and the point; they read as their ASCII forms.
static char16_t NarrowForm(char16_t c)
{
    if (c >= u'\uFF10' && c <= u'\uFF19') return static_cast<char16_t>(u'0' + (c - u'\uFF10'));
    if (c == u'\uFF0B') return u'+';
    if (c == u'\uFF0D') return u'-';
    if (c == u'\uFF0E') return u'.';
    return c;
}

static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int32_t ParseIntText(const char16_t* text)
{
    if (!text) return 0;
    const char16_t* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    const char16_t sign = NarrowForm(*p);
    if (sign == u'+' || sign == u'-') {
        negative = (sign == u'-');
        ++p;
    }
    int64_t value = 0;
    bool saturated = false;
    for (char16_t c = NarrowForm(*p); IsDigit(c); c = NarrowForm(*++p)) {
        if (!saturated) {
            value = value * 10 + (c - u'0');
            if (value > 2147483648LL) saturated = true;
        }
    }
    if (negative) value = -value;
    if (saturated || value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The longest prefix that reads as a number, in ASCII for strtod, and whether its mantissa
// has a digit at all.
bool ScanDecimalText(const char16_t* text, std::string* number)
{
    const char16_t* p = text;
    while (IsBlank(*p)) ++p;
    auto next = [&p]() { return NarrowForm(*p); };
    if (next() == u'+' || next() == u'-') { *number += static_cast<char>(next()); ++p; }
    size_t mantissaDigits = 0;
    while (IsDigit(next())) { *number += static_cast<char>(next()); ++p; ++mantissaDigits; }
    if (next() == u'.') {
        *number += '.';
        ++p;
        while (IsDigit(next())) { *number += static_cast<char>(next()); ++p; ++mantissaDigits; }
    }
    if (mantissaDigits == 0) return false;
    if (*p == u'e' || *p == u'E') {
        ++p;
        std::string exponent = "e";
        if (next() == u'+' || next() == u'-') { exponent += static_cast<char>(next()); ++p; }
        if (IsDigit(next())) {
            while (IsDigit(next())) { exponent += static_cast<char>(next()); ++p; }
            *number += exponent;
        }
    }
    return true;
}

double ParseDoubleText(const char16_t* text)
{
    if (!text) return 0.0;
    std::string number;
    if (!ScanDecimalText(text, &number)) return 0.0;
    // The program never changes the C library's locale, so strtod reads "." as the point.
    return std::strtod(number.c_str(), nullptr);
}

bool ParseFiniteDoubleText(const char16_t* text, double* value)
{
    if (!text) return false;
    std::string number;
    if (!ScanDecimalText(text, &number)) return false;
    const double read = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(read)) return false;
    *value = read;
    return true;
}

std::u16string FieldText(const std::u16string& text)
{
    return text.size() > 15 ? text.substr(0, 15) : text;
}
