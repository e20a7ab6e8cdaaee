/*
 * Checks the fixed-size ring of visited views behind Back and Forward. A navigation changes the
 * settings and PushHistory records them in the slot after the head, while HistoryBack and
 * HistoryForward move only the cursor and copy an entry's view and palette back into the settings.
 * The fixture starts a ring with one entry and drives it through Navigate, so the expected slots
 * follow from the number of pushes: five slots, wrapping from 4 to 0. The later tests build their
 * own ring, to try slot numbers outside it, damaged bookkeeping, and long random sequences against
 * a simple list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "nav/history.h"
#include "render/palette.h"
#include "render/render_settings.h"

namespace {

// Gives each n a view of its own, so a view on screen tells which push recorded it: 3 gives {3,
// 3.5, -3, -2.75}. The values are multiples of a quarter, exact in a double, so they can be
// compared with ==.
ViewRect NumberedView(int n)
{
    double d = n;
    return ViewRect{d, d + 0.5, -d, -d + 0.25};
}

bool ShowsView(const RenderSettings& s, const ViewRect& v)
{
    return s.view.xMin == v.xMin && s.view.xMax == v.xMax && s.view.yMin == v.yMin &&
           s.view.yMax == v.yMax;
}

// Compares the listed fields by value, one at a time, so padding between them plays no part.
bool SameBytes(const RenderSettings& a, const RenderSettings& b)
{
    return a.view.xMin == b.view.xMin && a.view.xMax == b.view.xMax && a.view.yMin == b.view.yMin &&
           a.view.yMax == b.view.yMax && a.colorCount == b.colorCount &&
           a.maxIterations == b.maxIterations && a.imageWidth == b.imageWidth &&
           a.imageHeight == b.imageHeight && a.threadCount == b.threadCount && a.method == b.method;
}

// The window's start: the start view with 64 colours, recorded as the first entry.
struct HistoryFixture : ::testing::Test {
    RenderSettings settings{};
    ViewHistory history{};

    // The settings must be complete before InitHistory, which records them as slot 0.
    // pushHistoryPending lives outside the fixture and is not reset here, so a test that checks it
    // sets it first.
    void SetUp() override
    {
        settings = ProgramStartSettings();
        ApplyWindowStartValues(&settings);
        InitHistory(&history, settings);
    }

    // A navigation followed by the paint that renders and records it.
    void Navigate(const ViewRect& v)
    {
        // The view has to be in the settings before the push, because the entry is taken from
        // them. The palette recorded is whatever the settings hold by then, including one restored
        // by an earlier Back.
        settings.view = v;
        pushHistoryPending = 1;
        PushHistory(&history, settings);
    }
};

TEST_F(HistoryFixture, StartsWithTheStartViewOnly)
{
    EXPECT_EQ(history.count, 1);
    EXPECT_EQ(history.head, 0);
    EXPECT_EQ(history.cursor, 0);
    HistoryEntry first = HistorySlot(history, 0);
    EXPECT_EQ(first.xMin, -4.0 / 3.0);
    EXPECT_EQ(first.xMax, 4.0 / 3.0);
    EXPECT_EQ(first.yMin, -1.0);
    EXPECT_EQ(first.yMax, 1.0);
    EXPECT_EQ(first.colorCount, 64);
    EXPECT_EQ(first.maxIterations, 64);
    EXPECT_FALSE(CanGoBack(history));
    EXPECT_FALSE(CanGoForward(history));
}

TEST_F(HistoryFixture, InitForgetsAnEarlierRing)
{
    // Seven pushes after the start entry go round the ring and leave the head at slot 2 with all
    // five slots filled, so none of the values expected below is left over by chance.
    for (int i = 1; i <= 7; ++i) Navigate(NumberedView(i));
    RenderSettings fresh = ProgramStartSettings();
    ApplyWindowStartValues(&fresh);
    InitHistory(&history, fresh);
    EXPECT_EQ(history.count, 1);
    EXPECT_EQ(history.head, 0);
    EXPECT_EQ(history.cursor, 0);
    EXPECT_EQ(HistorySlot(history, 0).xMin, -4.0 / 3.0);
    // Slot 3 held view 3 before the second InitHistory; zero shows that unused slots are cleared
    // too.
    EXPECT_EQ(HistorySlot(history, 3).xMin, 0.0);
}

TEST_F(HistoryFixture, PushClearsThePendingFlag)
{
    pushHistoryPending = 1;
    PushHistory(&history, settings);
    EXPECT_EQ(pushHistoryPending, 0);
}

TEST_F(HistoryFixture, OneZoomThenBackAndForward)
{
    ViewRect start = settings.view;
    ViewRect zoomed{-0.5, 0.1, -0.2, 0.25};
    Navigate(zoomed);
    EXPECT_EQ(history.count, 2);
    EXPECT_EQ(history.head, 1);
    EXPECT_EQ(history.cursor, 1);
    EXPECT_TRUE(CanGoBack(history));
    EXPECT_FALSE(CanGoForward(history));

    EXPECT_TRUE(HistoryBack(&history, &settings));
    EXPECT_EQ(history.cursor, 0);
    EXPECT_TRUE(ShowsView(settings, start));
    EXPECT_FALSE(CanGoBack(history));
    EXPECT_TRUE(CanGoForward(history));

    EXPECT_TRUE(HistoryForward(&history, &settings));
    EXPECT_EQ(history.cursor, 1);
    EXPECT_TRUE(ShowsView(settings, zoomed));
    EXPECT_FALSE(CanGoForward(history));
    EXPECT_TRUE(CanGoBack(history));
    // Stepping moves only the cursor.
    EXPECT_EQ(history.count, 2);
    EXPECT_EQ(history.head, 1);
}

TEST_F(HistoryFixture, BackAndForwardThatAreNotAllowedChangeNothing)
{
    RenderSettings before = settings;
    ViewHistory ringBefore = history;
    EXPECT_FALSE(HistoryBack(&history, &settings));
    EXPECT_FALSE(HistoryForward(&history, &settings));
    EXPECT_TRUE(SameBytes(settings, before));
    // Comparing the whole ring catches a write to an unused slot as well as a moved cursor.
    EXPECT_EQ(std::memcmp(&history, &ringBefore, sizeof history), 0);

    // With two entries and the cursor on the newest, Forward must still be refused although the
    // ring holds another entry.
    Navigate(NumberedView(1));
    before = settings;
    EXPECT_FALSE(HistoryForward(&history, &settings));
    EXPECT_TRUE(SameBytes(settings, before));
    EXPECT_EQ(history.cursor, 1);
}

TEST_F(HistoryFixture, FiveNavigationsFillTheRingAndBackStopsAfterFourSteps)
{
    for (int i = 1; i <= 5; ++i) Navigate(NumberedView(i));
    EXPECT_EQ(history.count, 5);
    EXPECT_EQ(history.head, 0);  // the fifth went round into slot 0
    EXPECT_EQ(history.cursor, 0);
    for (int slot = 0; slot < historySlots; ++slot) {
        EXPECT_NE(HistorySlot(history, slot).xMin, -4.0 / 3.0) << "start view still in slot " << slot;
    }
    // Back walks 4, 3, 2, 1 through the wrap from slot 0 to slot 4, then stops at the oldest.
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(CanGoBack(history)) << step;
        ASSERT_TRUE(HistoryBack(&history, &settings)) << step;
        // Step 1 shows view 4 from slot 4, and step 4 shows view 1 from slot 1.
        EXPECT_TRUE(ShowsView(settings, NumberedView(5 - step))) << step;
    }
    // In a full ring the oldest entry sits just after the head, here slot 1 with the head at 0.
    // Another step back would land on the newest entry.
    EXPECT_EQ(history.cursor, 1);
    EXPECT_FALSE(CanGoBack(history));
    RenderSettings before = settings;
    EXPECT_FALSE(HistoryBack(&history, &settings));
    EXPECT_TRUE(SameBytes(settings, before));
    EXPECT_EQ(history.cursor, 1);

    // And forward again up to the newest, wrapping from slot 4 to slot 0 at count - 1.
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(HistoryForward(&history, &settings)) << step;
        EXPECT_TRUE(ShowsView(settings, NumberedView(1 + step))) << step;
    }
    EXPECT_EQ(history.cursor, history.head);
    EXPECT_FALSE(HistoryForward(&history, &settings));
}

TEST_F(HistoryFixture, PushAfterBackAppendsAfterTheNewestEntry)
{
    Navigate(NumberedView(1));
    Navigate(NumberedView(2));
    ASSERT_EQ(history.head, 2);
    ASSERT_TRUE(HistoryBack(&history, &settings));
    ASSERT_TRUE(HistoryBack(&history, &settings));
    ASSERT_EQ(history.cursor, 0);

    // The cursor is at slot 0 and the head at 2. The push goes to slot 3 and keeps views 1 and 2,
    // which a history that cut off its forward entries would lose.
    Navigate(NumberedView(3));
    EXPECT_EQ(history.head, 3);
    EXPECT_EQ(history.cursor, 3);
    EXPECT_EQ(history.count, 4);
    EXPECT_FALSE(CanGoForward(history));
    ASSERT_TRUE(HistoryBack(&history, &settings));
    EXPECT_EQ(history.cursor, 2);
    EXPECT_TRUE(ShowsView(settings, NumberedView(2)));
    ASSERT_TRUE(HistoryBack(&history, &settings));
    EXPECT_EQ(history.cursor, 1);
    EXPECT_TRUE(ShowsView(settings, NumberedView(1)));
    ASSERT_TRUE(HistoryBack(&history, &settings));
    EXPECT_EQ(history.cursor, 0);
    EXPECT_TRUE(ShowsView(settings, WindowStartView()));
    EXPECT_FALSE(CanGoBack(history));
}

TEST_F(HistoryFixture, FullRingPushAfterBackOverwritesTheOldest)
{
    for (int i = 1; i <= 5; ++i) Navigate(NumberedView(i));  // slots 1..4, 0 hold views 1..5
    ASSERT_TRUE(HistoryBack(&history, &settings));
    ASSERT_TRUE(HistoryBack(&history, &settings));
    // Two steps back from slot 0 pass slot 4 and reach slot 3, which holds view 3.
    ASSERT_EQ(history.cursor, 3);
    // View 6 lands in slot 1 over view 1, the oldest, so the views ahead of the cursor survive.
    Navigate(NumberedView(6));
    EXPECT_EQ(history.head, 1);  // after the head (slot 0), not after the cursor
    EXPECT_EQ(history.cursor, 1);
    EXPECT_EQ(history.count, 5);
    EXPECT_EQ(HistorySlot(history, 1).xMin, 6.0);
    // The ring now holds 2..6 and Back walks them down to 2.
    for (int expected = 5; expected >= 2; --expected) {
        ASSERT_TRUE(HistoryBack(&history, &settings)) << expected;
        EXPECT_TRUE(ShowsView(settings, NumberedView(expected))) << expected;
    }
    EXPECT_FALSE(CanGoBack(history));
}

TEST_F(HistoryFixture, ColourCountsAndSchemesComeBackWithTheView)
{
    // The options dialog changed the palette and the scheme; the next navigation records them.
    settings.colorCount = 4096;
    settings.maxIterations = 4096;
    settings.colorScheme = SCHEME_ICE;
    Navigate(NumberedView(1));
    ASSERT_TRUE(HistoryBack(&history, &settings));
    EXPECT_TRUE(ShowsView(settings, WindowStartView()));
    EXPECT_EQ(settings.colorCount, 64);
    EXPECT_EQ(settings.maxIterations, 64);
    EXPECT_EQ(settings.colorScheme, SCHEME_STANDARD);
    ASSERT_TRUE(HistoryForward(&history, &settings));
    EXPECT_EQ(settings.colorCount, 4096);
    EXPECT_EQ(settings.maxIterations, 4096);
    EXPECT_EQ(settings.colorScheme, SCHEME_ICE);
}

TEST_F(HistoryFixture, StepsTouchOnlyTheViewAndPalette)
{
    Navigate(NumberedView(1));
    // Changed after both entries were recorded, so their surviving the step shows that Back leaves
    // them alone.
    settings.imageWidth = 640;
    settings.threadCount = 8;
    pushHistoryPending = 1;
    ASSERT_TRUE(HistoryBack(&history, &settings));
    EXPECT_EQ(settings.imageWidth, 640);
    EXPECT_EQ(settings.threadCount, 8);
    // Still set: stepping is not a navigation and must not use up a pending push.
    EXPECT_EQ(pushHistoryPending, 1);
}

TEST(HistorySlot, OutsideTheRingIsEmpty)
{
    ViewHistory h{};
    RenderSettings s = ProgramStartSettings();
    ApplyWindowStartValues(&s);
    InitHistory(&h, s);
    // One below the first slot, one past the last, far past it, and the lowest int32_t. Slot 0
    // holds the start view, so an index wrongly brought back to 0 would show a nonzero xMin.
    for (int slot : {-1, 5, 1000, INT32_MIN}) {
        HistoryEntry e = HistorySlot(h, slot);
        EXPECT_EQ(e.xMin, 0.0) << slot;
        EXPECT_EQ(e.colorCount, 0) << slot;
    }
}

TEST(HistoryRing, BrokenBookkeepingNeverStepsOutOfTheArrays)
{
    RenderSettings s = ProgramStartSettings();
    ViewHistory h{};
    // All three values are outside their ranges: head and cursor belong in 0 to 4, count in 1 to
    // 5.
    h.head = 7;
    h.cursor = -3;
    h.count = 9;
    EXPECT_FALSE(CanGoBack(h));
    EXPECT_FALSE(CanGoForward(h));
    EXPECT_FALSE(HistoryBack(&h, &s));
    EXPECT_FALSE(HistoryForward(&h, &s));
    PushHistory(&h, s);
    // The push restarts at slot 0. Simply wrapping the bad head would give (7 + 1) % 5 = 3.
    EXPECT_EQ(h.head, 0);
    EXPECT_EQ(h.cursor, 0);
    EXPECT_GE(h.count, 1);
    EXPECT_LE(h.count, historySlots);
}

// Against a plain list of the last five views and a position in it: every random mix of
// navigations, Back and Forward shows the same view, and the menu states match the list.
TEST(HistoryRing, AgreesWithAListOfTheLastFiveViews)
{
    RenderSettings s = ProgramStartSettings();
    ApplyWindowStartValues(&s);
    // Replaces the start view before it is recorded, so that every entry has a number the list can
    // hold.
    s.view = NumberedView(0);
    ViewHistory h{};
    InitHistory(&h, s);
    // View numbers from oldest to newest; position is the index of the one on screen and plays the
    // part of the cursor.
    std::vector<int> model{0};
    size_t position = 0;
    int next = 1;
    // The seed is fixed and the standard defines this generator's output, so a failing step number
    // can be reproduced.
    std::mt19937 random(12345);
    for (int step = 0; step < 3000; ++step) {
        uint32_t op = random() % 3;
        if (op == 0) {
            s.view = NumberedView(next);
            PushHistory(&h, s);
            model.push_back(next++);
            // Dropping the front matches overwriting the oldest slot: 0 to 4 followed by 5 becomes
            // 1 to 5, with position 4.
            if (model.size() > 5) model.erase(model.begin());
            position = model.size() - 1;
        } else if (op == 1) {
            bool allowed = position > 0;
            ASSERT_EQ(CanGoBack(h), allowed) << step;
            ASSERT_EQ(HistoryBack(&h, &s), allowed) << step;
            if (allowed) --position;
        } else {
            bool allowed = position + 1 < model.size();
            ASSERT_EQ(CanGoForward(h), allowed) << step;
            ASSERT_EQ(HistoryForward(&h, &s), allowed) << step;
            if (allowed) ++position;
        }
        // Checked after refused steps too, when the view must stay as it was.
        ASSERT_TRUE(ShowsView(s, NumberedView(model[position]))) << step;
        ASSERT_EQ(h.count, static_cast<int>(model.size())) << step;
        // How many entries the cursor lies behind the head; adding 5 keeps the remainder from
        // going negative. Head 0 and cursor 3 give 2. A distance of count or more would put the
        // cursor on a slot not yet filled.
        int d = (h.head - h.cursor + 5) % 5;
        ASSERT_LE(d, h.count - 1) << step;
    }
}

}  // namespace
