/*
 * Checks the auto-zoom count on its way between RenderSettings and the text of the dialog.
 * AutoZoomText turns autoZoomSteps into decimal text; StoreAutoZoomCount parses text back into
 * that field, or refuses it and leaves the field as it was. The limit between the two outcomes
 * depends on the address space, so the refusal test builds its expected messages at run time. That
 * test also swaps the global exploreChunkAllocator for a counting one and has to put it back.
 */
#include "dialogs/autozoom.h"

#include "explore/explore_node.h"
#include "render/render_settings.h"
#include "render/text.h"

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
    // Parsing stops at the first character that does not fit a number, so "12abc" gives 12, while
    // letters alone and empty text are stored as 0 rather than refused.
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

int chunkAllocations = 0;
// Still hands out real memory, so an unexpected call shows up in the count without upsetting the
// code that made it.
void* CountedChunkAllocator(size_t bytes)
{
    ++chunkAllocations;
    return DefaultExploreChunkAllocator(bytes);
}

// A count is refused where it is negative or no memory could ever hold its nodes, with the
// reason the dialog shows; nothing is allocated to find out, whatever the count.
TEST(AutoZoomStore, RefusesCountsNoMemoryCouldHoldWithTheReason)
{
    const int32_t largest = MaxExploreNodeCount(AddressSpaceBytes());
    const std::u16string tooMany = u" 回分の記録を置けるメモリはありません。\n回数は " + FormatText(16, u"%d", largest) +
                                   u" 以下にしてください。";
    const std::u16string largestText = FormatText(16, u"%d", largest);
    // One past the limit: with largestText stored and this refused, the boundary is pinned to a
    // single step.
    const std::u16string beyondText = FormatText(16, u"%d", largest + 1);
    struct Case { std::u16string text; bool stored; std::u16string reason; };
    const Case cases[] = {
        {u"-1", false, u"回数は 0 以上にしてください。"},
        {u"-2147483648", false, u"回数は 0 以上にしてください。"},
        {u"2147483647", false, u"2147483647" + tooMany},
        {u"99999999999", false, u"2147483647" + tooMany},  // _wtoi saturates
        {beyondText, false, beyondText + tooMany},
        {u"30000000", false, u"30000000" + tooMany},
        {largestText, true, u""},
        {u"0", true, u""},
    };
    chunkAllocations = 0;
    exploreChunkAllocator = CountedChunkAllocator;
    for (const Case& c : cases) {
        RenderSettings s = ProgramStartSettings();
        // No text in the table reads as 250, so a refused count that was stored all the same would
        // show.
        s.autoZoomSteps = 250;
        std::u16string reason = u"unchanged";
        EXPECT_EQ(StoreAutoZoomCount(c.text, &s, &reason), c.stored) << ToUtf8(c.text);
        if (c.stored) {
            EXPECT_EQ(s.autoZoomSteps, ParseIntText(c.text.c_str()));
            EXPECT_EQ(reason, u"unchanged");
        } else {
            EXPECT_EQ(s.autoZoomSteps, 250);
            EXPECT_EQ(reason, c.reason) << ToUtf8(c.text);
        }
        // Without a place for the reason the count is refused all the same.
        RenderSettings quiet = ProgramStartSettings();
        EXPECT_EQ(StoreAutoZoomCount(c.text, &quiet), c.stored);
    }
    exploreChunkAllocator = DefaultExploreChunkAllocator;
    EXPECT_EQ(chunkAllocations, 0);
}
