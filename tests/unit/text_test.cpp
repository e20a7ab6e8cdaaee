/*
 * Pins the text helpers to tables of inputs with exact results: printf-style formatting into
 * UTF-16 under a size limit, number parsing, and the UTF-8 round trip. The parsers read the
 * longest numeric prefix and give 0 when there is none. ParseFiniteDoubleText instead reports
 * through its return value whether it read a finite number.
 */
#include "render/text.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(TextFormat, ExpandsJapaneseFormatsInTheCLocale)
{
    EXPECT_EQ(FormatText(256, u"%iスレッドで計算中", 4), u"4スレッドで計算中");
    EXPECT_EQ(FormatText(256, u"計算時間 %f秒", 0.125), u"計算時間 0.125000秒");
    EXPECT_EQ(FormatText(256, u"%g|%.15g", -4.0 / 3.0, 4.0 / 3.0), u"-1.33333|1.33333333333333");
    EXPECT_EQ(FormatText(256, u"%g", 1e-10), u"1e-10");
    EXPECT_EQ(FormatText(256, u"%0.4d.bmp", 7), u"0007.bmp");
    // A %s argument is a narrow string, although the format itself is UTF-16.
    EXPECT_EQ(FormatText(256, u"%s", "SSE2"), u"SSE2");
}

TEST(TextFormat, TruncatesToTheBuffer)
{
    // The size counts the terminator: 4 leaves room for "123", 1 for nothing, and 0 must give an
    // empty string too.
    EXPECT_EQ(FormatText(4, u"%i", 123456), u"123");
    EXPECT_EQ(FormatText(1, u"abc"), u"");
    EXPECT_EQ(FormatText(0, u"abc"), u"");
}

TEST(TextParse, IntegersFollowWtoi)
{
    struct Case { const char16_t* text; int32_t value; };
    // Leading blanks and one sign are accepted, and the first other character ends the number.
    // Values out of range clamp instead of wrapping: 99999999999 gives INT32_MAX.
    const Case cases[] = {
        {u"800", 800}, {u"  42", 42}, {u"\t-7", -7}, {u"+9", 9}, {u"12abc", 12}, {u"abc", 0},
        {u"", 0}, {u"-", 0}, {u"0000", 0}, {u"1 2", 1}, {u"99999999999", INT32_MAX},
        {u"-99999999999", INT32_MIN}, {u"2147483647", 2147483647}, {u"-2147483648", INT32_MIN},
        {u"1.9", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIntText(c.text), c.value) << ToUtf8(c.text);
    EXPECT_EQ(ParseIntText(nullptr), 0);
}

TEST(TextParse, DoublesFollowWtof)
{
    struct Case { const char16_t* text; double value; };
    // An exponent without digits is dropped, so "1e+" reads as 1. "0x10" stops at the x and gives
    // 0.
    const Case cases[] = {
        {u"-1.3333", -1.3333}, {u" 2.5e3", 2500.0}, {u"1e", 1.0}, {u"1e+", 1.0}, {u".5", 0.5},
        {u"5.", 5.0}, {u"-.25x", -0.25}, {u"abc", 0.0}, {u"", 0.0}, {u".", 0.0}, {u"1,5", 1.0},
        {u"inf", 0.0}, {u"nan", 0.0}, {u"0x10", 0.0}, {u"1E-2", 0.01},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDoubleText(c.text), c.value) << ToUtf8(c.text);
    EXPECT_TRUE(std::isinf(ParseDoubleText(u"1e999")));
}

// What a Japanese input method types in full-width mode reads as its ASCII form; other
// full-width characters still end the number.
TEST(TextParse, FullWidthDigitsSignsAndPointReadAsAscii)
{
    struct IntCase { const char16_t* text; int32_t value; };
    // U+FF0F and U+FF1A are the neighbours just outside the full-width digits U+FF10 to U+FF19, so
    // a range check that is off by one fails here. The ideographic space U+3000 is not skipped as
    // a blank.
    const IntCase ints[] = {
        {u"８００", 800}, {u"３", 3}, {u"\uFF0D７", -7}, {u"\uFF0B９", 9}, {u" ６0０", 600},
        {u"１２ａ", 12}, {u"\uFF0D", 0}, {u"\uFF0E５", 0}, {u"１\uFF0E９", 1},
        {u"９９９９９９９９９９９", INT32_MAX}, {u"\uFF0D２１４７４８３６４８", INT32_MIN},
        {u"\uFF0F１", 0}, {u"\uFF1A", 0}, {u"\u3000１", 0},
    };
    for (const IntCase& c : ints) EXPECT_EQ(ParseIntText(c.text), c.value) << ToUtf8(c.text);

    struct DoubleCase { const char16_t* text; double value; };
    const DoubleCase doubles[] = {
        {u"\uFF0D１\uFF0E３３３３", -1.3333}, {u"\uFF0B０\uFF0E５", 0.5}, {u"\uFF0E２５", 0.25},
        {u"２e３", 2000.0}, {u"２e\uFF0D１", 0.2}, {u"２e\uFF0B１", 20.0}, {u"1\uFF0E5", 1.5},
        {u"\uFF0D", 0.0}, {u"\uFF0E", 0.0}, {u"２，５", 2.0}, {u"\uFF0F１", 0.0},
    };
    for (const DoubleCase& c : doubles) EXPECT_EQ(ParseDoubleText(c.text), c.value) << ToUtf8(c.text);
}

TEST(TextParse, FiniteDoublesNeedADigitAndAFiniteValue)
{
    struct Case { const char16_t* text; bool read; double value; };
    // Underflow still counts as read, so 1e-999 gives true and 0; overflow is refused.
    const Case cases[] = {
        {u"-1.5", true, -1.5}, {u"  2x", true, 2.0}, {u"1e", true, 1.0}, {u"1e-999", true, 0.0},
        {u"-0", true, -0.0}, {u"１e２", true, 100.0}, {u"1.7976931348623157e308", true, 1.7976931348623157e308},
        {u"1e400", false, 0}, {u"-1e400", false, 0}, {u"1.8e308", false, 0}, {u"foo", false, 0},
        {u"", false, 0}, {u"-", false, 0}, {u".", false, 0}, {u"inf", false, 0}, {u"nan", false, 0},
        {u"e1", false, 0},
    };
    for (const Case& c : cases) {
        // 42 marks the output as untouched: a refused text must leave it there.
        double value = 42.0;
        EXPECT_EQ(ParseFiniteDoubleText(c.text, &value), c.read) << ToUtf8(c.text);
        EXPECT_EQ(value, c.read ? c.value : 42.0) << ToUtf8(c.text);
    }
    double value = 42.0;
    EXPECT_FALSE(ParseFiniteDoubleText(nullptr, &value));
    EXPECT_EQ(value, 42.0);
}

TEST(TextParse, RoundTripsThroughUtf8)
{
    std::u16string text = u"ﾌｧｲﾙ(&F) 名前を付けて保存 \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    // Field text keeps at most 15 characters, so these 18 lose the last three.
    EXPECT_EQ(FieldText(u"0123456789abcdefgh"), u"0123456789abcde");
    EXPECT_EQ(FieldText(u"short"), u"short");
}
