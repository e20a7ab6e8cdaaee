#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/shell.h"
#include "app/shell_win32.h"
#include "dialogs/dialog_ids.h"
#include "app/explore_win32.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/text.h"
#include "tests/win32/win32_test_support.h"

// Frames that last: FPU on one thread over a view on the set's edge, each row held up a few
// milliseconds so that the frame takes seconds whatever the kernels' speed. A second thread
// plays the user and the system: it asks the window with SendMessageTimeout(WM_NULL) every
// few milliseconds, reads the status bar, spoils the window's pixels and asks for a paint,
// and presses keys, all while the user-interface thread is inside the frame.

namespace {

double NowMs()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void SlowRow()
{
    Sleep(4);
}

// What the user thread does, and what it saw.
struct Probe {
    HWND window;
    HWND bar;
    double start;
    // Times count from the moment *gate reaches gateAt (from the start without a gate).
    const std::atomic<int>* gate;
    int gateAt;
    // Actions, in milliseconds; negative: not done.
    double readTextsAt[2];
    double spoilAt;
    double keyAt;
    UINT keyMessage;
    WPARAM key;
    LPARAM keyFlags;
    bool strayInput;   // post a command, clicks, a wheel turn and a letter before the key
    // Messages posted to the window at given times, and what the window was then.
    struct Posted {
        double at;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int cursorX, cursorY;  // the pointer is put there first (screen), unless negative
    };
    std::vector<Posted> posts;
    size_t postsDone;
    std::vector<RECT> rectsAtPosts;   // window rectangle when each post was made
    std::vector<bool> iconicAtPosts;
    // Seen.
    std::wstring texts[2][statusPartCount];
    bool textsRead[2];
    std::vector<uint32_t> repainted;  // window pixels after the served paint (0x00RRGGBB)
    bool spoiled;
    bool updateLeft;                  // the window still had an update region afterwards
    double keyPostedAt;
    double longestSilence;            // longest WM_NULL round trip
    int unanswered;
    int asked;
    std::atomic<bool> done;
};

std::wstring BarText(HWND bar, int part)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0, SMTO_NORMAL, 1000, &length)) {
        return L"<no answer>";
    }
    std::wstring text(static_cast<size_t>(LOWORD(length)) + 1, L'\0');
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(bar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(&text[0]), SMTO_NORMAL,
                        1000, &ignored);
    text.resize(wcslen(text.c_str()));
    return text;
}

// Sample points of the image area, the same on both sides of a comparison.
const int sampleStep = 9;

std::vector<uint32_t> SampleWindow(HWND window, int width, int height)
{
    std::vector<uint32_t> pixels;
    HDC dc = GetDC(window);
    for (int y = 0; y < height; y += sampleStep) {
        for (int x = 0; x < width; x += sampleStep) {
            COLORREF c = GetPixel(dc, x, y);
            pixels.push_back((static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
                             GetBValue(c));
        }
    }
    ReleaseDC(window, dc);
    return pixels;
}

// The frame buffer's pixels at the same points: memory row 0 is the picture's bottom row.
std::vector<uint32_t> SampleFrame(const std::vector<uint32_t>& frame, int width, int height)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; y += sampleStep) {
        for (int x = 0; x < width; x += sampleStep) {
            pixels.push_back(frame[static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
        }
    }
    return pixels;
}

DWORD WINAPI ProbeMain(LPVOID context)
{
    Probe* p = static_cast<Probe*>(context);
    int textsDone = 0;
    double opened = p->gate ? -1.0 : p->start;
    while (!p->done.load()) {
        if (opened < 0 && p->gate->load() >= p->gateAt) opened = NowMs();
        const double t = opened < 0 ? -1.0 : NowMs() - opened;
        DWORD_PTR result = 0;
        const double asked = NowMs();
        const bool answered = SendMessageTimeoutW(p->window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
        const double silence = NowMs() - asked;
        // Once the body is over, this thread's test stops answering on purpose.
        if (p->done.load()) break;
        ++p->asked;
        if (!answered) ++p->unanswered;
        if (silence > p->longestSilence) p->longestSilence = silence;

        if (t < 0) {
            Sleep(3);
            continue;
        }
        if (textsDone < 2 && p->readTextsAt[textsDone] >= 0 && t >= p->readTextsAt[textsDone]) {
            for (int part = 0; part < statusPartCount; ++part) p->texts[textsDone][part] = BarText(p->bar, part);
            p->textsRead[textsDone] = true;
            ++textsDone;
        }
        if (p->spoilAt >= 0 && !p->spoiled && t >= p->spoilAt) {
            // Paint the window over in magenta, then ask for a paint: only a served WM_PAINT
            // brings the picture back.
            p->spoiled = true;
            HDC dc = GetDC(p->window);
            HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
            RECT all = {0, 0, 800, 600};
            FillRect(dc, &all, magenta);
            DeleteObject(magenta);
            ReleaseDC(p->window, dc);
            InvalidateRect(p->window, nullptr, TRUE);
            for (int wait = 0; wait < 50 && GetUpdateRect(p->window, nullptr, FALSE); ++wait) Sleep(5);
            p->updateLeft = GetUpdateRect(p->window, nullptr, FALSE) != FALSE;
            // BeginPaint empties the update region before the background is erased and the
            // picture drawn: a message answered means the paint has returned.
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(p->window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored);
            p->repainted = SampleWindow(p->window, 800, 600);
        }
        if (p->postsDone < p->posts.size() && t >= p->posts[p->postsDone].at) {
            const Probe::Posted& post = p->posts[p->postsDone++];
            RECT rect = {};
            GetWindowRect(p->window, &rect);
            p->rectsAtPosts.push_back(rect);
            p->iconicAtPosts.push_back(IsIconic(p->window) != FALSE);
            if (post.cursorX >= 0) SetCursorPos(post.cursorX, post.cursorY);
            PostMessageW(p->window, post.message, post.wParam, post.lParam);
        }
        if (p->keyAt >= 0 && p->keyPostedAt < 0 && t >= p->keyAt) {
            if (p->strayInput) {
                PostMessageW(p->window, WM_COMMAND, IDM_ZOOMOUT, 0);
                PostMessageW(p->window, WM_COMMAND, IDM_OPTIONS, 0);
                PostMessageW(p->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
                PostMessageW(p->window, WM_LBUTTONUP, 0, MAKELPARAM(300, 250));
                PostMessageW(p->window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(400, 300));
                PostMessageW(p->window, WM_KEYDOWN, 'A', 0);
                // Shortcuts (Ctrl is held on the window's thread): Ctrl+C, Ctrl+S, Alt+Left.
                PostMessageW(p->window, WM_KEYDOWN, 'C', 1);
                PostMessageW(p->window, WM_KEYDOWN, 'S', 1);
                PostMessageW(p->window, WM_SYSKEYDOWN, VK_LEFT, 0x20000001);
                PostMessageW(p->window, WM_NCLBUTTONDOWN, HTMENU, MAKELPARAM(10, 10));
                PostMessageW(p->window, WM_SYSKEYDOWN, VK_MENU, 0x20000000);
            }
            p->keyPostedAt = NowMs() - p->start;
            PostMessageW(p->window, p->keyMessage, p->key, p->keyFlags);
        }
        Sleep(3);
    }
    return 0;
}

Probe* NewProbe(HWND window)
{
    Probe* p = new Probe();
    p->window = window;
    p->bar = StatusBar;
    p->readTextsAt[0] = -1;
    p->readTextsAt[1] = -1;
    p->spoilAt = -1;
    p->keyAt = -1;
    p->keyMessage = WM_KEYDOWN;
    p->key = VK_ESCAPE;
    p->keyFlags = 0;
    p->keyPostedAt = -1;
    p->postsDone = 0;
    p->gate = nullptr;
    p->gateAt = 0;
    p->done = false;
    return p;
}

// Runs `body` on this thread with the probe running beside it; returns the milliseconds from
// the probe's start to the end of body.
double WithProbe(Probe* p, void (*body)(HWND window), HWND window)
{
    p->start = NowMs();
    HANDLE thread = CreateThread(nullptr, 0, ProbeMain, p, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    body(window);
    const double end = NowMs() - p->start;
    p->done = true;
    if (thread) {
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }
    return end;
}

// The frame a navigation would ask for: a new view, rendered at the next paint and recorded.
void PaintLongFrame(HWND window)
{
    renderSettings.view = ViewRect{0.70, 0.80, 0.05, 0.125};
    needsRecompute = 1;
    pushHistoryPending = 1;
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

class LongFrameTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(SetImageAreaSize(window, 800, 600));
        // The frame in view before the long one: the start view at 512 colours, FPU, one thread.
        renderSettings.method = METHOD_FPU;
        renderSettings.threadCount = 1;
        renderSettings.colorCount = 512;
        renderSettings.maxIterations = 512;
        renderSettings.workerBuffersStale = true;
        FreeWorkerBuffers(maxWorkers);
        needsRecompute = 1;
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        ASSERT_EQ(RenderCount(), 2);
        oldFrame.assign(frameBuffer.pixels, frameBuffer.pixels + 800 * 600);
        oldView = renderSettings.view;
        oldHistory = viewHistory;
        for (int part = 0; part < statusPartCount; ++part) oldTexts[part] = StatusText(part);
        beforeFrameRow = SlowRow;
    }
    void TearDown() override
    {
        beforeFrameRow = nullptr;
        delete probe;
        MainWindowFixture::TearDown();
    }
    void ExpectFrameViewAndHistoryUnchanged()
    {
        EXPECT_EQ(std::memcmp(frameBuffer.pixels, oldFrame.data(), oldFrame.size() * 4), 0) << "the frame buffer changed";
        EXPECT_EQ(std::memcmp(&renderSettings.view, &oldView, sizeof oldView), 0);
        EXPECT_EQ(std::memcmp(&viewHistory, &oldHistory, sizeof oldHistory), 0);
    }

    Probe* probe = nullptr;
    std::vector<uint32_t> oldFrame;
    ViewRect oldView = {};
    ViewHistory oldHistory = {};
    std::wstring oldTexts[statusPartCount];
};

TEST_F(LongFrameTest, WindowAnswersShowsTheOldFrameAndEscapeCancels)
{
    probe = NewProbe(window);
    probe->readTextsAt[0] = 700;
    probe->readTextsAt[1] = 1250;
    probe->spoilAt = 800;
    probe->keyAt = 1500;
    probe->strayInput = true;
    // A dialog opened by the stray options command would be seen and cancelled here.
    StartDialogDriver([](HWND dialog, void*) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }, nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    BYTE keys[256] = {};
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    const double end = WithProbe(probe, PaintLongFrame, window);
    // No key is left for the main loop to take as a shortcut after the frame.
    MSG left;
    EXPECT_FALSE(PeekMessageW(&left, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));

    // The window answered the whole time.
    EXPECT_EQ(probe->unanswered, 0);
    EXPECT_LT(probe->longestSilence, 200.0);
    EXPECT_GT(probe->asked, 100);
    std::printf("long frame: %d WM_NULL asked, longest wait for an answer %.1f ms\n", probe->asked,
                probe->longestSilence);

    // Parts 0-7 as a rendering paint writes them, part 8 the share of rows done, renewed.
    ASSERT_TRUE(probe->textsRead[0] && probe->textsRead[1]);
    const wchar_t* during[8] = {L"0.700000", L"0.050000", L"0.800000", L"0.125000", L"512", L"512", L"1スレッドで計算中", L""};
    for (int i = 0; i < 2; ++i) {
        for (int part = 0; part < 8; ++part) EXPECT_EQ(probe->texts[i][part], during[part]) << "part " << part;
        const std::wstring& share = probe->texts[i][STATUS_PROGRESS];
        ASSERT_GE(share.size(), 6u) << i;
        EXPECT_EQ(share.compare(0, 4, L"計算中 "), 0) << i;
        EXPECT_EQ(share.back(), L'%') << i;
    }
    EXPECT_NE(probe->texts[0][STATUS_PROGRESS], probe->texts[1][STATUS_PROGRESS]);

    // The paint asked for during the frame was served, with the old frame.
    ASSERT_TRUE(probe->spoiled);
    EXPECT_FALSE(probe->updateLeft);
    const std::vector<uint32_t> expected = SampleFrame(oldFrame, 800, 600);
    ASSERT_EQ(probe->repainted.size(), expected.size());
    size_t differences = 0;
    for (size_t i = 0; i < expected.size(); ++i) differences += probe->repainted[i] != expected[i];
    EXPECT_EQ(differences, 0u);

    // Esc ended the frame at once; nothing of it stayed, and the other input was dropped.
    ASSERT_GE(probe->keyPostedAt, 0.0);
    EXPECT_LT(end - probe->keyPostedAt, 200.0);
    std::printf("long frame: Esc to the end of the paint %.1f ms\n", end - probe->keyPostedAt);
    ExpectFrameViewAndHistoryUnchanged();
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_EQ(pushHistoryPending, 0);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    for (int part = 0; part < 4; ++part) EXPECT_EQ(StatusText(part), oldTexts[part]) << "part " << part;
    EXPECT_EQ(StatusText(STATUS_PROGRESS), L"計算を中止しました");
    PumpMessages();
    ExpectFrameViewAndHistoryUnchanged();
    EXPECT_EQ(needsRecompute, 0);
    EXPECT_EQ(RenderCount(), 3);
    EXPECT_EQ(mouseMode, 0);
    EXPECT_TRUE(StopDialogDriver());
    EXPECT_EQ(DialogsSeen(), 0);

    // The next frame that completes clears part 8.
    beforeFrameRow = nullptr;
    renderSettings.colorCount = 64;
    renderSettings.maxIterations = 64;
    needsRecompute = 1;
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_EQ(RenderCount(), 4);
    EXPECT_EQ(StatusText(STATUS_PROGRESS), L"");
}

// Everything a command that renders may change, as the user sees it.
struct Seen {
    RenderSettings settings;
    ViewHistory history;
    bool backGrayed;
    bool forwardGrayed;
    BitmapInfoHeader header;
    std::vector<uint32_t> pixels;
    std::wstring texts[8];
};

Seen SeeProgram(HWND window)
{
    Seen seen{};
    seen.settings = renderSettings;
    seen.history = viewHistory;
    seen.backGrayed = MenuGrayed(window, IDM_BACK);
    seen.forwardGrayed = MenuGrayed(window, IDM_FORWARD);
    seen.header = frameBuffer.header;
    if (frameBuffer.pixels) {
        seen.pixels.assign(frameBuffer.pixels,
                           frameBuffer.pixels + static_cast<size_t>(frameBuffer.header.biWidth) * frameBuffer.header.biHeight);
    }
    for (int part = 0; part < 8; ++part) seen.texts[part] = StatusText(part);
    return seen;
}

void ExpectSameProgram(const Seen& before, const Seen& after)
{
    EXPECT_EQ(std::memcmp(&after.settings.view, &before.settings.view, sizeof(ViewRect)), 0) << "view";
    EXPECT_EQ(after.settings.imageWidth, before.settings.imageWidth);
    EXPECT_EQ(after.settings.imageHeight, before.settings.imageHeight);
    EXPECT_EQ(after.settings.colorCount, before.settings.colorCount);
    EXPECT_EQ(after.settings.maxIterations, before.settings.maxIterations);
    EXPECT_EQ(after.settings.threadCount, before.settings.threadCount);
    EXPECT_EQ(after.settings.method, before.settings.method);
    EXPECT_EQ(after.settings.autoZoomSteps, before.settings.autoZoomSteps);
    EXPECT_EQ(std::memcmp(&after.history, &before.history, sizeof(ViewHistory)), 0) << "history";
    EXPECT_EQ(after.backGrayed, before.backGrayed);
    EXPECT_EQ(after.forwardGrayed, before.forwardGrayed);
    EXPECT_EQ(std::memcmp(&after.header, &before.header, sizeof(BitmapInfoHeader)), 0) << "frame size";
    EXPECT_TRUE(after.pixels == before.pixels) << "frame pixels";
    // Part 6 holds messages: after every paint, the mode label.
    for (int part = 0; part < 8; ++part) {
        if (part == STATUS_MESSAGE) continue;
        EXPECT_EQ(after.texts[part], before.texts[part]) << "part " << part;
    }
    EXPECT_EQ(after.texts[STATUS_MESSAGE], std::wstring(reinterpret_cast<const wchar_t*>(ModePrefix(mouseMode).c_str())));
}

void SendWheelNotch(HWND window, int clientX, int clientY)
{
    POINT pointer = {clientX, clientY};
    ClientToScreen(window, &pointer);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(pointer.x, pointer.y));
}

void PaintNow(HWND window)
{
    UpdateWindow(window);
}

// The options dialog confirmed with a new size, colour count, thread count and method.
void ConfirmNewOptions(HWND dialog, void*)
{
    SetDlgItemTextW(dialog, IDC_WIDTH, L"640");
    SetDlgItemTextW(dialog, IDC_HEIGHT, L"360");
    SendDlgItemMessageW(dialog, IDC_COLORS, CB_SETCURSEL, 3, 0);
    SetDlgItemTextW(dialog, IDC_COLORS, L"32768");
    SetDlgItemTextW(dialog, IDC_THREADS, L"3");
    CheckRadioButton(dialog, IDC_FPU, IDC_AVX2, IDC_CPP);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

void RenderNow(HWND window)
{
    void (*slow)() = beforeFrameRow;
    beforeFrameRow = nullptr;
    UpdateWindow(window);
    beforeFrameRow = slow;
}

// Esc during the frame a command asked for leaves the program exactly as it was before the
// command, whichever command it was.
TEST_F(LongFrameTest, EscapeUndoesTheWholeCommandThatAskedForTheFrame)
{
    struct Case {
        const char* name;
        void (*prepare)(HWND window);  // rendered in full before the state is taken
        void (*command)(HWND window);
    };
    const Case cases[] = {
        {"zoom band",
         [](HWND window) { SendCommand(window, IDM_ZOOMWINDOW); },
         [](HWND window) {
             SendMouseMove(window, 200, 150);
             SendMouseDown(window, 200, 150);
             SendMouseMove(window, 400, 300);
             SendMouseUp(window, 400, 300);
         }},
        {"move",
         [](HWND window) { SendCommand(window, IDM_MOVE); },
         [](HWND window) {
             SendMouseMove(window, 200, 150);
             SendMouseDown(window, 200, 150);
             SendMouseMove(window, 500, 350);
             SendMouseUp(window, 500, 350);
         }},
        {"zoom out", nullptr, [](HWND window) { SendCommand(window, IDM_ZOOMOUT); }},
        {"wheel", nullptr, [](HWND window) { SendWheelNotch(window, 300, 500); }},
        // Back from a 512-colour view to the start view's entry, recorded at 64 colours.
        {"back",
         [](HWND window) {
             SendCommand(window, IDM_ZOOMOUT);
             RenderNow(window);
         },
         [](HWND window) { SendCommand(window, IDM_BACK); }},
        {"forward",
         [](HWND window) {
             SendCommand(window, IDM_ZOOMOUT);
             RenderNow(window);
             SendCommand(window, IDM_BACK);
             RenderNow(window);
         },
         [](HWND window) { SendCommand(window, IDM_FORWARD); }},
        {"options",
         nullptr,
         [](HWND window) {
             StartDialogDriver(ConfirmNewOptions, nullptr);
             SendCommand(window, IDM_OPTIONS);
             EXPECT_TRUE(StopDialogDriver());
             EXPECT_EQ(renderSettings.imageWidth, 640);
             EXPECT_EQ(renderSettings.colorCount, 32768);
             EXPECT_EQ(renderSettings.threadCount, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) c.prepare(window);
        RenderNow(window);
        const Seen before = SeeProgram(window);
        const int renders = RenderCount();
        c.command(window);
        ASSERT_EQ(needsRecompute, 1);
        delete probe;
        probe = NewProbe(window);
        // While the frame is computed the window shows the old frame, whatever its new size.
        probe->spoilAt = 150;
        probe->keyAt = 400;
        WithProbe(probe, PaintNow, window);
        ASSERT_TRUE(probe->spoiled);
        const std::vector<uint32_t> expected = SampleFrame(before.pixels, 800, 600);
        ASSERT_EQ(probe->repainted.size(), expected.size());
        size_t wrong = 0, firstWrong = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (probe->repainted[i] != expected[i] && wrong++ == 0) firstWrong = i;
        }
        EXPECT_EQ(wrong, 0u) << "the window did not show the old frame; first at sample " << firstWrong << ": "
                             << std::hex << probe->repainted[firstWrong] << " for " << expected[firstWrong]
                             << std::dec << ", update left " << probe->updateLeft;

        EXPECT_EQ(RenderCount(), renders + 1);
        EXPECT_EQ(StatusText(STATUS_PROGRESS), L"計算を中止しました");
        ExpectSameProgram(before, SeeProgram(window));
        EXPECT_EQ(needsRecompute, 0);
        EXPECT_EQ(pushHistoryPending, 0);
        EXPECT_TRUE(RecordedMessageBoxes().empty());

        // The next frame is made with the settings in view, into the frame buffer in view.
        needsRecompute = 1;
        InvalidateRect(window, nullptr, TRUE);
        RenderNow(window);
        EXPECT_EQ(RenderCount(), renders + 2);
        EXPECT_EQ(renderSettings.colorCount, before.settings.colorCount);
        EXPECT_EQ(frameBuffer.header.biWidth, 800);
        EXPECT_TRUE(RecordedMessageBoxes().empty());
        SendCommand(window, 0);  // no mouse mode for the next case
    }
}

// During a frame the window can still be moved by its title bar, minimised, restored and
// resized; the frame goes on meanwhile and completes.
TEST_F(LongFrameTest, TheWindowMovesMinimisesAndResizesDuringAFrame)
{
    RECT start = {};
    GetWindowRect(window, &start);
    probe = NewProbe(window);
    const int x = start.left + 100;
    const int y = start.top + 8;
    const int cx = start.right + 40 - 2;
    const int cy = start.bottom + 24 - 2;
    probe->posts = {
        // The title bar dragged 40 pixels right and 24 down.
        {200, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(x, y), x, y},
        {260, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(140, 32), x + 40, y + 24},
        {320, WM_LBUTTONUP, 0, MAKELPARAM(140, 32), x + 40, y + 24},
        {600, WM_SYSCOMMAND, SC_MINIMIZE, 0, -1, -1},
        {800, WM_SYSCOMMAND, SC_RESTORE, 0, -1, -1},
        // The bottom-right corner dragged 60 pixels right and 30 down.
        {1000, WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, MAKELPARAM(cx, cy), cx, cy},
        {1060, WM_MOUSEMOVE, MK_LBUTTON, 0, cx + 60, cy + 30},
        {1120, WM_LBUTTONUP, 0, 0, cx + 60, cy + 30},
        {1400, WM_NULL, 0, 0, -1, -1},
    };
    const int renders = RenderCount();
    const double end = WithProbe(probe, PaintLongFrame, window);
    ASSERT_EQ(probe->postsDone, probe->posts.size());
    std::printf("frame with the window moved: %.0f ms\n", end);
    RECT moved = probe->rectsAtPosts[3];
    EXPECT_EQ(moved.left - start.left, 40);
    EXPECT_EQ(moved.top - start.top, 24);
    EXPECT_TRUE(probe->iconicAtPosts[4]) << "not minimised";
    EXPECT_FALSE(probe->iconicAtPosts[5]) << "not restored";
    const RECT sized = probe->rectsAtPosts[8];
    EXPECT_EQ(sized.right - sized.left, start.right - start.left + 60);
    EXPECT_EQ(sized.bottom - sized.top, start.bottom - start.top + 30);
    EXPECT_EQ(clientWidth, 800 + 60);
    // The frame was not cancelled: it is in the frame buffer, recorded, and part 8 is clear.
    EXPECT_EQ(RenderCount(), renders + 1);
    EXPECT_EQ(std::memcmp(&renderSettings.view, &shownState.settings.view, sizeof(ViewRect)), 0);
    EXPECT_NE(std::memcmp(frameBuffer.pixels, oldFrame.data(), oldFrame.size() * 4), 0);
    EXPECT_EQ(viewHistory.count, oldHistory.count + 1);
    EXPECT_EQ(StatusText(STATUS_PROGRESS), L"");
}

// While the user holds the title bar the system's move loop runs instead of the frame's serve:
// part 8 goes on showing the share of rows done all the same.
TEST_F(LongFrameTest, ProgressGoesOnWhileTheTitleBarIsHeld)
{
    RECT start = {};
    GetWindowRect(window, &start);
    probe = NewProbe(window);
    const int x = start.left + 100;
    const int y = start.top + 8;
    probe->posts = {
        {100, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(x, y), x, y},
        {160, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(140, 32), x + 10, y + 10},
        {1900, WM_LBUTTONUP, 0, MAKELPARAM(140, 32), x + 10, y + 10},
    };
    // Both inside the drag, past the half second after which the share shows.
    probe->readTextsAt[0] = 900;
    probe->readTextsAt[1] = 1600;
    const int renders = RenderCount();
    WithProbe(probe, PaintLongFrame, window);
    ASSERT_EQ(probe->postsDone, probe->posts.size());
    ASSERT_TRUE(probe->textsRead[0] && probe->textsRead[1]);
    const std::wstring first = probe->texts[0][STATUS_PROGRESS];
    const std::wstring second = probe->texts[1][STATUS_PROGRESS];
    EXPECT_EQ(first.rfind(L"計算中 ", 0), 0u) << "part 8 in the drag: " << ToUtf8(std::u16string(first.begin(), first.end()));
    EXPECT_EQ(second.rfind(L"計算中 ", 0), 0u) << "part 8 later in the drag: " << ToUtf8(std::u16string(second.begin(), second.end()));
    EXPECT_NE(first, second) << "the share stood still while the title bar was held";
    EXPECT_EQ(RenderCount(), renders + 1);
}

// The close box and Alt+F4 during a frame: the frame is cancelled, then the program closes.
TEST_F(LongFrameTest, ClosingDuringAFrameCancelsItAndCloses)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM key;
        LPARAM flags;
    };
    const Case cases[] = {
        {"close box", WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(790, 5)},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, 0x20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!IsWindow(window)) {
            ResetProgramState();
            RecordMessageBoxes();
            window = OpenMainWindow();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(SetImageAreaSize(window, 800, 600));
            renderSettings.method = METHOD_FPU;
            renderSettings.threadCount = 1;
            beforeFrameRow = SlowRow;
        }
        delete probe;
        probe = NewProbe(window);
        probe->keyAt = 400;
        probe->keyMessage = c.message;
        probe->key = c.key;
        probe->keyFlags = c.flags;
        const double end = WithProbe(probe, PaintLongFrame, window);
        ASSERT_GE(probe->keyPostedAt, 0.0);
        EXPECT_LT(end - probe->keyPostedAt, 200.0);
        EXPECT_TRUE(IsWindow(window)) << "closed in the middle of the frame";
        EXPECT_EQ(PumpUntilQuit(3000), 0);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_TRUE(RecordedMessageBoxes().empty());
    }
}

std::atomic<int> exploreRenders(0);
bool (*realRender)() = nullptr;

bool CountedExploreRender()
{
    ++exploreRenders;
    return realRender();
}

void RunLongExploration(HWND window)
{
    RunExploration(window);
}

TEST_F(LongFrameTest, AKeyDuringAnExplorationFrameEndsTheRunAtOnce)
{
    // A temporary folder for the run's files.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"長い探索" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));

    renderSettings.view = ViewRect{0.70, 0.80, 0.05, 0.125};
    renderSettings.autoZoomSteps = 20;
    realRender = shellServices.renderFrame;
    exploreRenders = 0;
    shellServices.renderFrame = CountedExploreRender;
    probe = NewProbe(window);
    // Frames take about 2.5 s. Once the second has started: the texts at once and after the
    // progress delay, then the key.
    probe->gate = &exploreRenders;
    probe->gateAt = 2;
    probe->readTextsAt[0] = 50;
    probe->keyAt = 800;
    probe->readTextsAt[1] = 700;
    probe->key = 'Q';
    const double end = WithProbe(probe, RunLongExploration, window);
    shellServices.renderFrame = realRender;

    ASSERT_GE(probe->keyPostedAt, 0.0);
    EXPECT_LT(end - probe->keyPostedAt, 200.0);
    std::printf("exploration: key to the end of the run %.1f ms, longest wait for an answer %.1f ms\n",
                end - probe->keyPostedAt, probe->longestSilence);
    EXPECT_EQ(exploreRenders, 2);
    EXPECT_EQ(probe->unanswered, 0);
    EXPECT_LT(probe->longestSilence, 200.0);
    ASSERT_TRUE(probe->textsRead[0] && probe->textsRead[1]);
    EXPECT_EQ(probe->texts[0][STATUS_PROGRESS], L"キーを押すと停止");
    const std::wstring hintAndShare = L"キーを押すと停止  計算中 ";
    EXPECT_EQ(probe->texts[1][STATUS_PROGRESS].compare(0, hintAndShare.size(), hintAndShare), 0)
        << std::string(probe->texts[1][STATUS_PROGRESS].begin(), probe->texts[1][STATUS_PROGRESS].end());

    // One run folder whose page is complete and lists the one frame saved before the key.
    std::vector<std::wstring> runs;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\image*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do runs.push_back(found.cFileName);
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    ASSERT_EQ(runs.size(), 1u);
    const std::wstring run = folder + L"\\" + runs[0];
    HANDLE page = CreateFileW((run + L"\\index.html").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(page, INVALID_HANDLE_VALUE);
    std::string bytes(static_cast<size_t>(GetFileSize(page, nullptr)), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(page, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(page);
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text += static_cast<wchar_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    size_t rows = 0;
    for (size_t at = text.find(L"<tr><td>"); at != std::wstring::npos; at = text.find(L"<tr><td>", at + 1)) ++rows;
    EXPECT_EQ(rows, 1u);
    EXPECT_GE(text.size(), 9u);
    EXPECT_NE(text.find(L"</html>"), std::wstring::npos);
    EXPECT_EQ(StatusText(STATUS_PROGRESS), runs[0] + L" に 1 枚を保存しました");
    EXPECT_TRUE(RecordedMessageBoxes().empty());

    DeleteFileW((run + L"\\images\\0000.bmp").c_str());
    RemoveDirectoryW((run + L"\\images").c_str());
    DeleteFileW((run + L"\\index.html").c_str());
    RemoveDirectoryW(run.c_str());
    SetCurrentDirectoryW(previous);
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
