/*
 * Opens the program's real main window and checks what a user or the system would find there: the
 * start view and its status texts, the window class, the status bar layout, the menu, the ways to
 * close, and two start-ups under altered conditions. The program keeps its state in globals such
 * as renderSettings, viewHistory, frameBuffer and mainWindow, so the tests read those directly
 * beside the Win32 queries. Tests without the fixture call ResetProgramState first and last, and
 * replace entries in shellServices after the reset but before the window is created.
 */
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "app/commands.h"
#include "app/shell.h"
#include "app/shell_win32.h"
#include "nav/history.h"
#include "render/frame_buffer.h"
#include "render/render_settings.h"
#include "tests/win32/win32_test_support.h"

namespace {

// "計算時間 " digits "." six digits "秒"
bool IsComputationTimeText(const std::wstring& text)
{
    const std::wstring head = L"計算時間 ";
    // compare clamps the length, so a text shorter than the head gives a mismatch instead of
    // reading past its end.
    if (text.compare(0, head.size(), head) != 0) return false;
    size_t i = head.size();
    size_t digits = 0;
    while (i < text.size() && iswdigit(text[i])) ++i, ++digits;
    if (digits == 0 || i >= text.size() || text[i] != L'.') return false;
    ++i;
    size_t decimals = 0;
    while (i < text.size() && iswdigit(text[i])) ++i, ++decimals;
    // The length test comes before text[i], which keeps the index valid. "計算時間 0.012345秒" passes;
    // five decimals, or anything after 秒, fails.
    return decimals == 6 && i + 1 == text.size() && text[i] == L'秒';
}

using MainWindowTest = MainWindowFixture;

TEST_F(MainWindowTest, FirstPaintShowsStartViewAndTime)
{
    EXPECT_EQ(RenderCount(), 1);
    EXPECT_EQ(needsRecompute, 0);
    // The first four parts show the view's corners with six decimals: an 800 by 600 image over y
    // from -1 to 1 needs x up to 800/600 = 1.333333.
    EXPECT_EQ(StatusText(0), L"-1.333333");
    EXPECT_EQ(StatusText(1), L"-1.000000");
    EXPECT_EQ(StatusText(2), L"1.333333");
    EXPECT_EQ(StatusText(3), L"1.000000");
    EXPECT_EQ(StatusText(4), L"64");
    EXPECT_EQ(StatusText(5), L"64");
    EXPECT_EQ(StatusText(6), L"");
    EXPECT_TRUE(IsComputationTimeText(StatusText(7))) << StatusText(7).size();
    EXPECT_EQ(StatusText(8), L"");
}

TEST_F(MainWindowTest, StartStateAfterCreation)
{
    EXPECT_EQ(renderSettings.imageWidth, 800);
    EXPECT_EQ(renderSettings.imageHeight, 600);
    EXPECT_DOUBLE_EQ(renderSettings.view.xMin, -4.0 / 3.0);
    EXPECT_DOUBLE_EQ(renderSettings.view.xMax, 4.0 / 3.0);
    EXPECT_EQ(renderSettings.view.yMin, -1.0);
    EXPECT_EQ(renderSettings.view.yMax, 1.0);
    EXPECT_EQ(renderSettings.method, METHOD_SSE);

    // One entry with head and cursor both at 0 means there is nowhere to go back or forward to,
    // which is why the menu test expects IDM_BACK and IDM_FORWARD grayed.
    EXPECT_EQ(viewHistory.count, 1);
    EXPECT_EQ(viewHistory.head, 0);
    EXPECT_EQ(viewHistory.cursor, 0);
    HistoryEntry first = HistorySlot(viewHistory, 0);
    EXPECT_EQ(first.xMin, -4.0 / 3.0);
    EXPECT_EQ(first.xMax, 4.0 / 3.0);
    EXPECT_EQ(first.yMin, -1.0);
    EXPECT_EQ(first.yMax, 1.0);
    EXPECT_EQ(first.colorCount, 64);
    EXPECT_EQ(first.maxIterations, 64);
    EXPECT_EQ(pushHistoryPending, 0);

    ASSERT_NE(frameBuffer.pixels, nullptr);
    EXPECT_NE(frameBuffer.memoryDC, nullptr);
    EXPECT_EQ(frameBuffer.header.biWidth, 800);
    // A positive biHeight marks a bottom-up bitmap: the first row in memory is the lowest on
    // screen.
    EXPECT_EQ(frameBuffer.header.biHeight, 600);

    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(clientWidth, client.right);
    EXPECT_EQ(clientHeight, client.bottom);
    EXPECT_EQ(mainWindow, window);
}

TEST_F(MainWindowTest, WindowAndClassAsRegistered)
{
    EXPECT_EQ(WindowText(window), L"Mandelbrot");
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    EXPECT_STREQ(className, L"kivrel");
    // Equality, not a bit test, so an additional class style fails here too.
    EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HICON), 0u);
    // Stock objects are shared, so comparing the handles is enough to identify the brush.
    EXPECT_EQ(reinterpret_cast<HBRUSH>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND)),
              static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    // Windows adds WS_EX_WINDOWEDGE itself to a window with a sizing frame, so that bit is masked
    // out before the comparison.
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
    EXPECT_EQ(appInstance, GetModuleHandleW(nullptr));
    // The program file carries its icon even though the class shows the default one.
    EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), L"MYICON", reinterpret_cast<LPCWSTR>(RT_GROUP_ICON)), nullptr);
}

TEST_F(MainWindowTest, StatusBarHasNineParts)
{
    ASSERT_NE(StatusBar, nullptr);
    EXPECT_EQ(GetParent(StatusBar), window);
    EXPECT_EQ(GetDlgCtrlID(StatusBar), IDC_STATUS);
    wchar_t className[64] = {};
    GetClassNameW(StatusBar, className, 64);
    EXPECT_STREQ(className, L"msctls_statusbar32");
    LONG style = GetWindowLongW(StatusBar, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(style & SBARS_SIZEGRIP);
    // CCS_BOTTOM has two bits and shares one with CCS_TOP, so a plain non-zero test would also
    // accept a bar at the top.
    EXPECT_EQ(style & CCS_BOTTOM, CCS_BOTTOM);

    int edges[16] = {};
    // The array has room for 16 edges, more than expected, and the return value is the real part
    // count.
    LRESULT parts = SendMessageW(StatusBar, SB_GETPARTS, 16, reinterpret_cast<LPARAM>(edges));
    ASSERT_EQ(parts, 9);
    // These are right edges, not widths: part 4 runs from 240 to 280. The -1 stretches the last
    // part to the end of the bar.
    const int expected[9] = {60, 120, 180, 240, 280, 320, 480, 639, -1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(edges[i], expected[i]) << "part " << i;
    // Part 8 fills the bar from part 7's edge to the window's edge, so its texts can be read.
    RECT last = {};
    ASSERT_TRUE(SendMessageW(StatusBar, SB_GETRECT, 8, reinterpret_cast<LPARAM>(&last)));
    RECT barClient = {};
    GetClientRect(StatusBar, &barClient);
    EXPECT_GE(last.left, 639);
    EXPECT_LE(last.left, 645);
    EXPECT_GE(last.right, barClient.right - 20);
    EXPECT_GT(last.right - last.left, 100);
    // A quick first frame leaves it empty: no progress shows under half a second.
    EXPECT_EQ(StatusText(8), L"");

    // Along the bottom edge of the client area, full width.
    RECT bar;
    GetWindowRect(StatusBar, &bar);
    // Converts from screen to client coordinates, treating the RECT as two points, so the edges
    // can be compared with clientWidth and clientHeight.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.bottom, clientHeight);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.right, clientWidth);
    EXPECT_GT(bar.bottom - bar.top, 0);
}

struct MenuItemRow {
    UINT command;
    const wchar_t* caption;
    bool grayed;
};

TEST_F(MainWindowTest, MenuCaptionsAndStates)
{
    HMENU menu = GetMenu(window);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(MenuCaption(menu, 0, MF_BYPOSITION), L"ﾌｧｲﾙ(&F)");
    EXPECT_EQ(MenuCaption(menu, 1, MF_BYPOSITION), L"編集(&E)");
    EXPECT_EQ(MenuCaption(menu, 2, MF_BYPOSITION), L"表示(&V)");

    // Rows follow the menu from the first popup to the last, because the loop below walks them
    // with one running index.
    const MenuItemRow rows[] = {
        {IDM_SAVEAS, L"名前を付けて保存(&A)", false},
        {IDM_EXIT, L"終了(&X)", false},
        {IDM_COPY, L"コピー(&C)", false},
        {IDM_BACK, L"前に戻る(&B)", true},
        {IDM_FORWARD, L"次に進む(&F)", true},
        {IDM_ZOOMWINDOW, L"窓ズーム(&Z)", false},
        {IDM_MOVE, L"移動(&M)", false},
        {IDM_ZOOMOUT, L"ズームアウト ×0.5倍(&O)", false},
        {IDM_OPTIONS, L"オプション(&N)", false},
        {IDM_AUTOZOOM, L"自動拡大(&A)", false},
    };
    // The counts must add up to the number of rows, here 2 + 1 + 7 = 10; a larger sum would read
    // past the table. The third popup starts at row 3.
    const int itemsPerPopup[3] = {2, 1, 7};
    int row = 0;
    for (int popup = 0; popup < 3; ++popup) {
        HMENU sub = GetSubMenu(menu, popup);
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(GetMenuItemCount(sub), itemsPerPopup[popup]);
        for (int position = 0; position < itemsPerPopup[popup]; ++position, ++row) {
            SCOPED_TRACE(rows[row].command);
            EXPECT_EQ(GetMenuItemID(sub, position), rows[row].command);
            EXPECT_EQ(MenuCaption(sub, position, MF_BYPOSITION), rows[row].caption);
            UINT state = GetMenuState(sub, position, MF_BYPOSITION);
            EXPECT_EQ((state & MF_GRAYED) != 0, rows[row].grayed);
            EXPECT_EQ(state & (MF_CHECKED | MF_SEPARATOR | MF_POPUP), 0u);
        }
    }
}

TEST_F(MainWindowTest, ExitCommandEndsLoopWithZero)
{
    // The window is already destroyed when this returns, while the quit message still waits in the
    // queue for PumpUntilQuit to collect its exit code.
    SendCommand(window, IDM_EXIT);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(StatusBar, nullptr);
    EXPECT_EQ(frameBuffer.pixels, nullptr);
    EXPECT_EQ(frameBuffer.bitmap, nullptr);
    EXPECT_EQ(PumpUntilQuit(5000), 0);
}

TEST_F(MainWindowTest, CloseBoxEndsLoopWithZero)
{
    // What the close box and the system menu send.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    // WM_SYSCOMMAND was posted, so nothing closes until messages are pumped; the window can only
    // be checked afterwards.
    EXPECT_EQ(PumpUntilQuit(5000), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(RecordedMessageBoxes().empty());
}

void CALLBACK ExitFromTimer(HWND, UINT, UINT_PTR timer, DWORD)
{
    // Windows timers repeat, so this one is stopped on its first tick. It belongs to no window,
    // hence the null handle with the id passed in.
    KillTimer(nullptr, timer);
    if (mainWindow) PostMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
}

TEST(ProgramRun, RunsUntilExitAndReturnsZero)
{
    ResetProgramState();
    RecordMessageBoxes();
    // Set before the run because RunMandelbrot does not return until its loop ends; that same loop
    // dispatches the timer, which then posts the exit command.
    SetTimer(nullptr, 0, 100, ExitFromTimer);
    EXPECT_EQ(RunMandelbrot(GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE), 0);
    EXPECT_EQ(RenderCount(), 1);
    EXPECT_EQ(mainWindow, nullptr);
    ResetProgramState();
}

bool NoSse()
{
    return false;
}

TEST(ProgramStart, WithoutSseTheMethodIsFpuBeforeTheFirstFrame)
{
    ResetProgramState();
    RecordMessageBoxes();
    // Has to be in place before the window opens, since the method is already settled by the time
    // OpenMainWindow returns.
    shellServices.hasSse = NoSse;
    // With false the window comes back before any frame is rendered, so the method can be checked
    // ahead of the Repaint below.
    HWND window = OpenMainWindow(false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(renderSettings.method, METHOD_FPU);
    EXPECT_EQ(RenderCount(), 0);
    Repaint(window);
    EXPECT_EQ(RenderCount(), 1);
    EXPECT_EQ(CloseMainWindow(window), 0);
    ResetProgramState();
}

// Fails like an allocation that ran out of memory: the header is filled in, the rest stays
// value-initialised, and false is returned.
bool NoFrameBuffer(FrameBuffer* buffer, int32_t width, int32_t height)
{
    *buffer = FrameBuffer{};
    FillFrameHeader(&buffer->header, width, height);
    return false;
}

TEST(ProgramStart, WithoutFrameBufferOneMessageAndExitZero)
{
    ResetProgramState();
    // The box is answered No here and Yes in the second run; both answers must lead to the same
    // exit.
    RecordMessageBoxes(IDNO);
    shellServices.createFrameBuffer = NoFrameBuffer;
    EXPECT_EQ(OpenMainWindow(), nullptr);
    // Stops the test if no box was recorded, as the next line reads element 0.
    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    const RecordedMessageBox& box = RecordedMessageBoxes()[0];
    EXPECT_EQ(box.text, L"メモリが不足しています。");
    EXPECT_EQ(box.caption, L"Message");
    EXPECT_EQ(box.flags, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(RenderCount(), 0);
    EXPECT_EQ(mainWindow, nullptr);
    // The window closed itself inside its creation; its quit message ends the loop.
    EXPECT_EQ(PumpUntilQuit(5000), 0);

    // The whole program likewise: one box, exit code 0, no frame.
    RecordMessageBoxes(IDYES);
    // NoFrameBuffer is still installed, because the state has not been reset since the first half.
    EXPECT_EQ(RunMandelbrot(GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE), 0);
    EXPECT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(RenderCount(), 0);
    MSG message;
    // Empties the thread's queue, including a leftover quit message, which would otherwise end the
    // loop of a later test early.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ResetProgramState();
}

}  // namespace
