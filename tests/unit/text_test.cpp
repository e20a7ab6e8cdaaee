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
    EXPECT_EQ(FormatText(256, u"%s", "SSE2"), u"SSE2");
}

TEST(TextFormat, TruncatesToTheBuffer)
{
    EXPECT_EQ(FormatText(4, u"%i", 123456), u"123");
    EXPECT_EQ(FormatText(1, u"abc"), u"");
    EXPECT_EQ(FormatText(0, u"abc"), u"");
}

TEST(TextParse, IntegersFollowWtoi)
{
    struct Case { const char16_t* text; int32_t value; };
    const Case cases[] = {
        {u"800", 800}, {u"  42", 42}, {u"\t-7", -7}, {u"+9", 9}, {u"12abc", 12}, {u"abc", 0},
        {u"", 0}, {u"-", 0}, {u"0000", 0}, {u"1 2", 1}, {u"99999999999", INT32_MAX},
        {u"-99999999999", INT32_MIN}, {u"2147483647", 2147483647}, {u"-2147483648", INT32_MIN},
        {u"３", 0}, {u"1.9", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIntText(c.text), c.value) << ToUtf8(c.text);
    EXPECT_EQ(ParseIntText(nullptr), 0);
}

TEST(TextParse, DoublesFollowWtof)
{
    struct Case { const char16_t* text; double value; };
    const Case cases[] = {
        {u"-1.3333", -1.3333}, {u" 2.5e3", 2500.0}, {u"1e", 1.0}, {u"1e+", 1.0}, {u".5", 0.5},
        {u"5.", 5.0}, {u"-.25x", -0.25}, {u"abc", 0.0}, {u"", 0.0}, {u".", 0.0}, {u"1,5", 1.0},
        {u"inf", 0.0}, {u"nan", 0.0}, {u"0x10", 0.0}, {u"1E-2", 0.01},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDoubleText(c.text), c.value) << ToUtf8(c.text);
    EXPECT_TRUE(std::isinf(ParseDoubleText(u"1e999")));
}

TEST(TextParse, RoundTripsThroughUtf8)
{
    std::u16string text = u"ﾌｧｲﾙ(&F) 名前を付けて保存 \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(FieldText(u"0123456789abcdefgh"), u"0123456789abcde");
    EXPECT_EQ(FieldText(u"short"), u"short");
}
