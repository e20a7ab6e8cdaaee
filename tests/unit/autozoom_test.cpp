#include "dialogs/autozoom.h"

#include "render/render_settings.h"

#include <gtest/gtest.h>

TEST(AutoZoomText, ShowsTheCountAsDecimal)
{
    RenderSettings s = ProgramStartSettings();
    EXPECT_EQ(AutoZoomText(s), u"100");
    s.autoZoomSteps = 250;
    EXPECT_EQ(AutoZoomText(s), u"250");
    s.autoZoomSteps = 0;
    EXPECT_EQ(AutoZoomText(s), u"0");
    s.autoZoomSteps = INT32_MAX;
    EXPECT_EQ(AutoZoomText(s), u"2147483647");
    s.autoZoomSteps = INT32_MIN;
    EXPECT_EQ(AutoZoomText(s), u"-2147483648");
}

TEST(AutoZoomStore, StoresWhatWtoiReads)
{
    struct Case { const char16_t* text; int32_t steps; };
    const Case cases[] = {
        {u"250", 250}, {u"12abc", 12}, {u"abc", 0}, {u"", 0}, {u"  7", 7}, {u"+3", 3},
        {u"0000000000000123", 12},  // 16 characters: only 15 are read
    };
    for (const Case& c : cases) {
        RenderSettings s = ProgramStartSettings();
        EXPECT_TRUE(StoreAutoZoomCount(c.text, &s));
        EXPECT_EQ(s.autoZoomSteps, c.steps);
    }
}

TEST(AutoZoomStore, RefusesCountsWithoutANodeArray)
{
    // Every one of these is negative or needs more than 4 GiB of nodes, on any build.
    const char16_t* texts[] = {u"-1", u"-2147483648", u"2147483647", u"99999999999", u"30000000"};
    for (const char16_t* text : texts) {
        RenderSettings s = ProgramStartSettings();
        s.autoZoomSteps = 250;
        EXPECT_FALSE(StoreAutoZoomCount(text, &s));
        EXPECT_EQ(s.autoZoomSteps, 250);
    }
}
