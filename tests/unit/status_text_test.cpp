/*
 * Pins the texts of the status bar and the command table by literal expected values, so a change
 * in wording, rounding or cut-off fails a test. The status tests follow a frame: corners, counts
 * and threads when rendering starts, the share of rows while it runs, and the computation time at
 * its end. Most calls are pure functions of their arguments. Progress is the exception: a
 * ProgressDisplay carries state from one update to the next and is reset for each frame. The
 * command tests check a command's action and the mouse mode it leaves active.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "app/commands.h"
#include "app/shell.h"
#include "app/status_text.h"
#include "render/render_settings.h"

namespace {

TEST(StatusText, RenderStartTextsOfTheStartView)
{
    RenderSettings settings = ProgramStartSettings();
    // The window's values go on top of the program's start settings, so the expected texts depend
    // on both calls, in this order.
    ApplyWindowStartValues(&settings);
    RenderingStatusTexts texts = RenderStartTexts(settings);
    EXPECT_EQ(texts.parts[0], u"-1.333333");
    EXPECT_EQ(texts.parts[1], u"-1.000000");
    EXPECT_EQ(texts.parts[2], u"1.333333");
    EXPECT_EQ(texts.parts[3], u"1.000000");
    EXPECT_EQ(texts.parts[4], u"64");
    EXPECT_EQ(texts.parts[5], u"64");
    EXPECT_EQ(texts.parts[6], u"1スレッドで計算中");
    EXPECT_EQ(texts.parts[7], u"");
}

TEST(StatusText, CornersInScreenOrderAndCountsAsIntegers)
{
    RenderSettings settings = ProgramStartSettings();
    // The initialiser's order is xMin, xMax, yMin, yMax, unlike the order of the texts. Both
    // minima round to zero at six decimals but keep their minus sign, and 1e20 is exact in a
    // double, so its digits print without an error.
    settings.view = ViewRect{-0.0000004, 12345.6789, -2.5e-7, 1e20};
    settings.colorCount = 32768;
    settings.maxIterations = 4096;
    settings.threadCount = 64;
    RenderingStatusTexts texts = RenderStartTexts(settings);
    // xMin, yMin, xMax, yMax: the upper-left point, then the lower-right one.
    EXPECT_EQ(texts.parts[0], u"-0.000000");
    EXPECT_EQ(texts.parts[1], u"-0.000000");
    EXPECT_EQ(texts.parts[2], u"12345.678900");
    EXPECT_EQ(texts.parts[3], u"100000000000000000000.000000");
    EXPECT_EQ(texts.parts[4], u"32768");
    EXPECT_EQ(texts.parts[5], u"4096");
    EXPECT_EQ(texts.parts[6], u"64スレッドで計算中");
}

TEST(StatusText, HugeValuesStayInsideTheBuffer)
{
    RenderSettings settings = ProgramStartSettings();
    // Each value needs 309 digits, a point and six decimals: 316 characters, or 317 with the sign.
    // The nearest double lies just below 1.7e308, hence the leading 169 rather than 170.
    settings.view = ViewRect{-1.7e308, 1.7e308, -1.7e308, 1.7e308};
    RenderingStatusTexts texts = RenderStartTexts(settings);
    // 309 digits do not fit: the text is cut at 255 characters, as the 256-character buffer does.
    for (int part = 0; part < 4; ++part) EXPECT_EQ(texts.parts[part].size(), 255u) << part;
    EXPECT_EQ(texts.parts[0].substr(0, 4), u"-169");
    EXPECT_EQ(texts.parts[1].substr(0, 4), u"-169");
    EXPECT_EQ(texts.parts[2].substr(0, 3), u"169");
    EXPECT_EQ(texts.parts[3].substr(0, 3), u"169");
}

TEST(StatusText, ComputationTimeInSecondsWithSixDecimals)
{
    struct Case {
        int64_t ms;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"計算時間 0.000000秒"},
        {1, u"計算時間 0.001000秒"},
        {17, u"計算時間 0.017000秒"},
        {1500, u"計算時間 1.500000秒"},
        {3600000, u"計算時間 3600.000000秒"},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputationTimeText(c.ms), c.text) << c.ms;
}

TEST(StatusText, CommandLabelsWithoutTrailingBlank)
{
    EXPECT_EQ(CommandStatusText(IDM_ZOOMWINDOW), u"窓ズーム");
    EXPECT_EQ(CommandStatusText(IDM_MOVE), u"移動");
    EXPECT_EQ(CommandStatusText(IDM_ZOOMOUT), u"ズームアウト");
    // Commands that select no mouse mode have no label and give an empty text.
    EXPECT_EQ(CommandStatusText(IDM_COPY), u"");
    EXPECT_EQ(CommandStatusText(IDM_SAVEAS), u"");
}

TEST(StatusText, ImageAreaNeverNegative)
{
    EXPECT_EQ(ImageAreaHeight(620, 20), 600);
    EXPECT_EQ(ImageAreaHeight(20, 20), 0);
    // The plain difference would be -20 here; the height stops at 0.
    EXPECT_EQ(ImageAreaHeight(0, 20), 0);
    EXPECT_EQ(ImageAreaHeight(5, 0), 5);
}

TEST(StatusText, PartEdges)
{
    // These are right edges, not widths: 60, 120, 180 and 240 give the four corners 60 pixels
    // each. The final -1 is the Win32 value for a part that reaches the window's right border.
    const int expected[statusPartCount] = {60, 120, 180, 240, 280, 320, 480, 639, -1};
    for (int i = 0; i < statusPartCount; ++i) EXPECT_EQ(StatusPartEdges[i], expected[i]) << i;
}

TEST(StatusText, ProgressShareOfRowsRoundedDownAndBounded)
{
    struct Case {
        int32_t done;
        int32_t rows;
        const char16_t* text;
    };
    // The share is cut, not rounded: 599 of 600 is 99.83 and shows 99%, so 100% appears only once
    // all rows are done. Zero or negative rows give 0% instead of a division. The INT32_MAX rows
    // catch a product by 100 in 32 bits, which overflows, and single precision, which would turn
    // INT32_MAX - 1 into 100%.
    const Case cases[] = {
        {0, 600, u"計算中 0%"},     {222, 600, u"計算中 37%"}, {599, 600, u"計算中 99%"}, {600, 600, u"計算中 100%"},
        {700, 600, u"計算中 100%"}, {-5, 600, u"計算中 0%"},   {5, 0, u"計算中 0%"},    {5, -3, u"計算中 0%"},
        {INT32_MAX, INT32_MAX, u"計算中 100%"}, {INT32_MAX - 1, INT32_MAX, u"計算中 99%"},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameProgressText(c.done, c.rows), c.text) << c.done << " of " << c.rows;
}

TEST(StatusText, ProgressShowsAfterHalfASecondAndRenewsFourTimesASecond)
{
    ProgressDisplay display{};
    ResetProgressDisplay(&display);
    struct Step {
        int64_t elapsed;
        int32_t done;
        bool changes;
        const char16_t* text;
    };
    // The steps share one display, so their order matters. After the text at 500 the next is due
    // at 750, not 749. The quarter second counts from the last text shown, not from a fixed grid:
    // after 1200, a grid's 1250 would make 1300 change.
    const Step steps[] = {
        {0, 0, false, u""},         {499, 100, false, u""},      {500, 120, true, u"計算中 20%"},
        {600, 150, false, u""},     {749, 180, false, u""},      {750, 180, true, u"計算中 30%"},
        {1200, 300, true, u"計算中 50%"}, {1300, 400, false, u""},
    };
    for (const Step& s : steps) {
        std::u16string text;
        const bool changes = ProgressUpdate(&display, FrameProgress{s.done, 600, s.elapsed}, &text);
        EXPECT_EQ(changes, s.changes) << s.elapsed;
        // The text is compared only after a reported change; without one, its content is left
        // open.
        if (s.changes) {
            EXPECT_EQ(text, s.text) << s.elapsed;
        }
    }
    // A new frame waits its own half second; a lead goes before the share.
    ResetProgressDisplay(&display);
    display.lead = ExploreStopHintText();
    std::u16string text;
    EXPECT_FALSE(ProgressUpdate(&display, FrameProgress{300, 600, 100}, &text));
    EXPECT_TRUE(ProgressUpdate(&display, FrameProgress{300, 600, 500}, &text));
    // Two blanks separate the lead from the share.
    EXPECT_EQ(text, u"キーを押すと停止  計算中 50%");
}

TEST(StatusText, ExplorationTexts)
{
    EXPECT_EQ(ExploreStopHintText(), u"キーを押すと停止");
    EXPECT_EQ(ExploreEndText(u"image20261224001500", 0), u"image20261224001500 に 0 枚を保存しました");
    // The end text keeps only the folder's last name, after either kind of separator, while
    // SavedFileText shows the whole path.
    EXPECT_EQ(ExploreEndText(u"C:\\探索\\image20261224001500", 12), u"image20261224001500 に 12 枚を保存しました");
    EXPECT_EQ(ExploreEndText(u"/tmp/runs/image20261224001500", 3), u"image20261224001500 に 3 枚を保存しました");
    EXPECT_EQ(FrameCancelledText(), u"計算を中止しました");
    EXPECT_EQ(SavedFileText(u"C:\\画像\\a.bmp"), u"C:\\画像\\a.bmp に保存しました");
    // A path too long for the buffer loses its beginning, never the file's name.
    const std::u16string savedTail = u"\\最後.bmp に保存しました";
    const std::u16string saved = SavedFileText(u"C:" + std::u16string(300, u'd') + u"\\最後.bmp");
    EXPECT_EQ(saved.size(), 255u);
    // The ellipsis takes one of the 255 characters and the tail 15, which leaves 239 of the 300
    // letters d.
    EXPECT_EQ(saved, u"…" + std::u16string(254 - savedTail.size(), u'd') + savedTail);
    // A name too long for the 256-character buffer loses its end, never the count.
    const std::u16string tail = u" に 7 枚を保存しました";
    const std::u16string longName(400, u'x');
    const std::u16string text = ExploreEndText(u"/runs/" + longName, 7);
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text, std::u16string(255 - tail.size(), u'x') + tail);
}

TEST(CommandTable, ActionsAndModes)
{
    struct Case {
        unsigned command;
        CommandAction action;
        int modeAfterFromMove;  // mode afterwards when IDM_MOVE was active
    };
    // Starting from IDM_MOVE, a kept mode shows as IDM_MOVE and a cleared one as 0. Copying and
    // unknown numbers clear it; zooming out has an action of its own yet still becomes the mode.
    const Case cases[] = {
        {IDM_SAVEAS, COMMAND_SAVEAS, IDM_MOVE},
        {IDM_EXIT, COMMAND_EXIT, IDM_MOVE},
        {IDM_COPY, COMMAND_COPY, 0},
        {IDM_BACK, COMMAND_BACK, IDM_MOVE},
        {IDM_FORWARD, COMMAND_FORWARD, IDM_MOVE},
        {IDM_ZOOMWINDOW, COMMAND_SELECT_MODE, IDM_ZOOMWINDOW},
        {IDM_MOVE, COMMAND_SELECT_MODE, IDM_MOVE},
        {IDM_ZOOMOUT, COMMAND_ZOOMOUT, IDM_ZOOMOUT},
        {IDM_OPTIONS, COMMAND_OPTIONS, IDM_MOVE},
        {IDM_AUTOZOOM, COMMAND_AUTOZOOM, IDM_MOVE},
        {0, COMMAND_NONE, 0},
        {999, COMMAND_NONE, 0},
        {1001, COMMAND_NONE, 0},
        {65535, COMMAND_NONE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandActionOf(c.command), c.action) << c.command;
        EXPECT_EQ(MouseModeAfterCommand(c.command, IDM_MOVE), c.modeAfterFromMove) << c.command;
    }
    // Choosing the active mode again keeps it.
    EXPECT_EQ(MouseModeAfterCommand(IDM_ZOOMWINDOW, IDM_ZOOMWINDOW), IDM_ZOOMWINDOW);
    // A second starting mode shows that going back keeps whichever mode was active, not just
    // IDM_MOVE.
    EXPECT_EQ(MouseModeAfterCommand(IDM_BACK, IDM_ZOOMOUT), IDM_ZOOMOUT);
}

}  // namespace
