#pragma once
#include <cstdint>
#include <string>

// User-visible and file text is UTF-16. Formats are written as UTF-16 literals and expanded
// with the C library's printf rules in the C locale (decimal point "."), bounded like the
// fixed buffers of the original program: at most capacity - 1 characters are kept.
std::u16string FormatText(size_t capacity, const char16_t* format, ...);

// Both parsers read the full-width digits, signs and point (U+FF10..U+FF19, U+FF0B, U+FF0D,
// U+FF0E) as their ASCII forms.
// _wtoi: leading blanks, an optional sign, decimal digits, stop at the first other character;
// no digits gives 0; values outside int32 saturate.
int32_t ParseIntText(const char16_t* text);
// _wtof: leading blanks, then the longest prefix that reads as a decimal floating-point
// number in the C locale (sign, digits, point, exponent); nothing readable gives 0.0.
double ParseDoubleText(const char16_t* text);
// ParseDoubleText for a field whose value must stay usable: false, leaving value as it was,
// where the text has no digit before its first other character or reads as an infinity.
bool ParseFiniteDoubleText(const char16_t* text, double* value);
// The prefix both read, in ASCII for a decimal reader; false where its mantissa has no digit.
bool ScanDecimalText(const char16_t* text, std::string* number);

std::string ToUtf8(const std::u16string& text);
// Bytes that do not form a valid character each read as U+FFFD.
std::u16string FromUtf8(const std::string& text);
// Decodes a path the system handed over as bytes. Strict UTF-8 only: false for overlong forms,
// surrogates, values beyond U+10FFFF, truncated or stray bytes and U+0000, so that encoding the
// result again gives back exactly the bytes given, never another path.
bool DecodeUtf8Strict(const std::string& bytes, std::u16string* text);

// The first 15 characters of a field, as a 16-character dialog buffer would hold them.
std::u16string FieldText(const std::u16string& text);
