/*
 * Sends the main window its Copy command and shortcut keys, then compares the clipboard's CF_DIB
 * with the global frameBuffer, header fields first and then the pixels. The clipboard is emptied
 * at the start of each test, so a picture left from earlier cannot pass for a new one. A second
 * thread stands in for another program that keeps the clipboard open. For shortcuts, a faked
 * keyboard state supplies the modifier and a counter replaces the save dialog. Settings, view
 * history and frame are globals, so a check depends on the commands sent before it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/shell.h"
#include "app/shell_win32.h"
#include "app/save_as_win32.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/frame_buffer.h"
#include "render/render_settings.h"
#include "tests/win32/win32_test_support.h"

// Copy to the clipboard, and the shortcuts of the menu commands, through the real window
// procedure and the program's own message loop step.

namespace {

// A copy of the clipboard's data, still valid after the clipboard is closed. The field present
// stays false both when there is no DIB and when the clipboard could not be opened.
struct Clipped {
    bool present = false;
    size_t bytes = 0;
    BITMAPINFOHEADER header = {};
    std::vector<uint32_t> pixels;
};

// What the clipboard holds as CF_DIB.
Clipped ReadClipboardDib()
{
    Clipped clipped;
    if (!OpenClipboard(nullptr)) return clipped;
    HANDLE data = GetClipboardData(CF_DIB);
    const void* bytes = data ? GlobalLock(data) : nullptr;
    if (bytes) {
        clipped.present = true;
        // GlobalSize may report more than was asked for at allocation, so the size and the pixel
        // count taken from it are lower bounds for the checks, not exact values.
        clipped.bytes = GlobalSize(data);
        if (clipped.bytes >= sizeof(BITMAPINFOHEADER)) std::memcpy(&clipped.header, bytes, sizeof(BITMAPINFOHEADER));
        const size_t count = (clipped.bytes - sizeof(BITMAPINFOHEADER)) / 4;
        // Pixels follow the 40-byte header directly, because a 32-bit BI_RGB bitmap has no colour
        // table.
        const uint32_t* pixels = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(bytes) + 40);
        clipped.pixels.assign(pixels, pixels + count);
        // The clipboard owns this memory: it is unlocked here but must not be freed.
        GlobalUnlock(data);
    }
    CloseClipboard();
    return clipped;
}

void EmptyTheClipboard()
{
    // A fatal assertion in a helper returns from the helper only; the calling test is marked
    // failed but runs on.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}

// Compares against the frame as it is now, so call it before anything renders again. An 800 x 600
// frame has 480000 pixels and needs at least 40 + 1920000 = 1920040 bytes.
void ExpectClipboardHoldsTheFrame()
{
    const Clipped clipped = ReadClipboardDib();
    ASSERT_TRUE(clipped.present);
    const size_t count = static_cast<size_t>(frameBuffer.header.biWidth) * frameBuffer.header.biHeight;
    EXPECT_GE(clipped.bytes, 40 + count * 4);
    EXPECT_EQ(clipped.header.biSize, 40u);
    EXPECT_EQ(clipped.header.biWidth, frameBuffer.header.biWidth);
    EXPECT_EQ(clipped.header.biHeight, frameBuffer.header.biHeight);
    EXPECT_EQ(clipped.header.biPlanes, 1);
    EXPECT_EQ(clipped.header.biBitCount, 32);
    EXPECT_EQ(clipped.header.biCompression, static_cast<DWORD>(BI_RGB));
    // Fatal, since the memcmp below would otherwise read past the end of a short vector.
    ASSERT_GE(clipped.pixels.size(), count);
    EXPECT_EQ(std::memcmp(clipped.pixels.data(), frameBuffer.pixels, count * 4), 0) << "pixels differ";
}

class CopyTest : public MainWindowFixture {
protected:
    void TearDown() override
    {
        // The key state belongs to the thread and outlives the window, so a modifier left down
        // would reach the next test.
        BYTE keys[256] = {};
        SetKeyboardState(keys);
        MainWindowFixture::TearDown();
    }
};

TEST_F(CopyTest, CopyPutsTheFrameOnTheClipboardAndEndsTheMouseMode)
{
    EmptyTheClipboard();
    // The frame's own size and pixels, whatever the window's size.
    ASSERT_TRUE(SetImageAreaSize(window, 500, 300));
    // Picks a mouse mode first, so that the zero expected after Copy shows a change.
    SendCommand(window, IDM_ZOOMWINDOW);
    SendCommand(window, IDM_COPY);
    EXPECT_EQ(mouseMode, 0);
    EXPECT_EQ(frameBuffer.header.biWidth, 800);
    ExpectClipboardHoldsTheFrame();
    EXPECT_EQ(StatusText(STATUS_PROGRESS), L"クリップボードにコピーしました");
    // Copying takes the frame as it stands and asks for no new render.
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
}

// Shared by the test and its helper thread, and lives on the test's stack. The thread sets held
// before it signals opened, and the test reads held only after waiting for that event.
struct Holder {
    HANDLE opened;
    HANDLE release;
    bool held;
};

// Opens the clipboard on a thread of its own, because Windows refuses it to others while it is
// open. The wait for release ends after 10 seconds at the latest, and the same thread closes what
// it opened.
DWORD WINAPI HoldClipboard(LPVOID context)
{
    Holder* holder = static_cast<Holder*>(context);
    holder->held = OpenClipboard(nullptr) != FALSE;
    SetEvent(holder->opened);
    WaitForSingleObject(holder->release, 10000);
    if (holder->held) CloseClipboard();
    return 0;
}

TEST_F(CopyTest, AClipboardThatCannotBeOpenedIsReported)
{
    EmptyTheClipboard();
    Holder holder{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr), false};
    HANDLE thread = CreateThread(nullptr, 0, HoldClipboard, &holder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(holder.opened, 5000);
    ASSERT_TRUE(holder.held);
    SendCommand(window, IDM_COPY);
    EXPECT_EQ(StatusText(STATUS_PROGRESS), L"クリップボードを開けませんでした");
    // Release first, then wait for the thread: the clipboard has to be closed again before the
    // read below can open it.
    SetEvent(holder.release);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(holder.opened);
    CloseHandle(holder.release);
    // The clipboard was emptied at the start, so finding no DIB shows that the refused Copy put
    // nothing there.
    EXPECT_FALSE(ReadClipboardDib().present);

    // Once the clipboard is free again, Copy works.
    SendCommand(window, IDM_COPY);
    ExpectClipboardHoldsTheFrame();
    EXPECT_EQ(StatusText(STATUS_PROGRESS), L"クリップボードにコピーしました");
}

// A key press as the main loop takes it, with modifier (VK_CONTROL or VK_MENU) held down.
void PressShortcut(HWND window, BYTE modifier, WPARAM key)
{
    BYTE keys[256] = {};
    // The high bit of a key's byte means the key is down, which is what GetKeyState reports to the
    // code handling the message.
    keys[modifier] = 0x80;
    SetKeyboardState(keys);
    // Windows sends keys pressed with Alt as WM_SYSKEYDOWN with bit 29 of lParam set: 0x20000001
    // is that bit plus a repeat count of 1.
    MSG message = {window, static_cast<UINT>(modifier == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN), key,
                   modifier == VK_MENU ? 0x20000001 : 1, GetTickCount(), {0, 0}};
    DispatchLoopMessage(&message);
    // Follow-up messages are handled while the modifier still counts as down; only then is the
    // state cleared.
    PumpMessages();
    BYTE none[256] = {};
    SetKeyboardState(none);
}

int saveDialogs = 0;
BOOL WINAPI CountSaveDialog(OPENFILENAMEW*)
{
    // Returning FALSE is what GetSaveFileNameW does when the user cancels, so the command ends
    // without a file name.
    ++saveDialogs;
    return FALSE;
}

// Each shortcut does what its menu command does; the menu captions are as they were.
TEST_F(CopyTest, ShortcutsRunTheirMenuCommands)
{
    EmptyTheClipboard();
    SendCommand(window, IDM_MOVE);
    PressShortcut(window, VK_CONTROL, 'C');
    ExpectClipboardHoldsTheFrame();
    EXPECT_EQ(mouseMode, 0);

    saveDialogs = 0;
    saveFileDialog = CountSaveDialog;
    PressShortcut(window, VK_CONTROL, 'S');
    EXPECT_EQ(saveDialogs, 1);
    saveFileDialog = GetSaveFileNameW;

    // Back and Forward: nothing while the menu item is grayed, a step once it is enabled.
    const ViewRect start = renderSettings.view;
    PressShortcut(window, VK_MENU, VK_LEFT);
    // The history has no earlier view yet, so Back must not ask for a render.
    EXPECT_EQ(needsRecompute, 0);
    SendCommand(window, IDM_ZOOMOUT);
    // The repaint renders the zoomed-out view, giving the history a second entry for Back and
    // Forward to move between.
    Repaint(window);
    const ViewRect out = renderSettings.view;
    PressShortcut(window, VK_MENU, VK_RIGHT);
    EXPECT_EQ(needsRecompute, 0);
    PressShortcut(window, VK_MENU, VK_LEFT);
    Repaint(window);
    // Compared byte for byte: Back has to restore the stored doubles exactly, not a recalculated
    // view.
    EXPECT_EQ(std::memcmp(&renderSettings.view, &start, sizeof start), 0);
    EXPECT_EQ(viewHistory.cursor, 0);
    EXPECT_FALSE(MenuGrayed(window, IDM_FORWARD));
    PressShortcut(window, VK_MENU, VK_RIGHT);
    Repaint(window);
    EXPECT_EQ(std::memcmp(&renderSettings.view, &out, sizeof out), 0);
    EXPECT_EQ(viewHistory.cursor, 1);

    // The same keys without their modifier, or with the other one, are no shortcut.
    const int renders = RenderCount();
    // The counter goes in again, so a key wrongly taken for Ctrl+S would raise saveDialogs above
    // the 1 counted earlier instead of opening a modal dialog that blocks the test.
    saveFileDialog = CountSaveDialog;
    PressShortcut(window, VK_SHIFT, 'S');
    PressShortcut(window, VK_MENU, 'S');
    PressShortcut(window, VK_CONTROL, VK_LEFT);
    saveFileDialog = GetSaveFileNameW;
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_EQ(needsRecompute, 0);
    // Gives a wrongly requested render the chance to happen, so that the render count would show
    // it.
    Repaint(window);
    EXPECT_EQ(RenderCount(), renders);

    HMENU menu = GetMenu(window);
    EXPECT_EQ(MenuCaption(menu, IDM_SAVEAS, MF_BYCOMMAND), L"名前を付けて保存(&A)");
    EXPECT_EQ(MenuCaption(menu, IDM_COPY, MF_BYCOMMAND), L"コピー(&C)");
    EXPECT_EQ(MenuCaption(menu, IDM_BACK, MF_BYCOMMAND), L"前に戻る(&B)");
    EXPECT_EQ(MenuCaption(menu, IDM_FORWARD, MF_BYCOMMAND), L"次に進む(&F)");
}

}  // namespace
