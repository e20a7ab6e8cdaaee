#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/shell.h"
#include "app/shell_win32.h"
#include "app/status_text.h"
#include "dialogs/dialog_ids.h"
#include "explore/explore.h"
#include "app/explore_win32.h"
#include "explore/report.h"
#include "nav/history.h"
#include "render/frame_buffer.h"
#include "render/render_settings.h"
#include "render/text.h"
#include "tests/win32/win32_test_support.h"

namespace {

// Copies one code unit at a time. Both types hold 16-bit units on Windows, so surrogate pairs pass
// through unchanged.
std::wstring Wide(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Returns bare names, not paths, for files and folders alike. A folder that cannot be searched
// gives the same empty list as a folder with nothing in it.
std::vector<std::wstring> Entries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The search returns names in an order that depends on the file system. Sorting lets tests
    // compare two folders, or a folder and a literal list, with a plain equality.
    std::sort(names.begin(), names.end());
    return names;
}

// Deletes depth first, since RemoveDirectoryW refuses a folder that still has entries. Entries has
// closed its search handle before the first deletion, so no open search holds the folder. A path
// that does not exist is left alone, and failed deletions are not reported.
void RemoveTree(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        for (const std::wstring& name : Entries(path)) RemoveTree(path + L"\\" + name);
        RemoveDirectoryW(path.c_str());
    } else {
        DeleteFileW(path.c_str());
    }
}

// Gives an empty string both for an empty file and for one that cannot be opened, so callers check
// the size or content afterwards. The share mode admits other readers only: the open fails while
// another handle has the file open for writing.
std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    if (size) ReadFile(file, &bytes[0], size, &read, nullptr);
    // Cuts the buffer to what was really read; a failed read leaves no bytes rather than a block
    // of zeros.
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

// The page's lines, without the byte-order mark and the CR LF ends.
std::vector<std::wstring> PageLines(const std::wstring& path)
{
    std::string bytes = ReadBytes(path);
    std::vector<std::wstring> lines;
    // The bytes FF FE mark little-endian UTF-16. A missing, unreadable or differently encoded page
    // therefore gives no lines at all.
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xFE) return lines;
    std::wstring line;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first: 3C 00 becomes 0x003C, '<'. The casts to uint8_t matter because
        // a plain char of 0x80 or more could be negative and would fill the upper bits with ones.
        wchar_t c = static_cast<wchar_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (c == L'\n') {
            EXPECT_FALSE(line.empty() || line.back() != L'\r') << "a line feed without its carriage return";
            // The check above only records a failure and goes on, so this tests for the carriage
            // return again before removing it.
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last line feed is reported here but not added to the result.
    EXPECT_TRUE(line.empty()) << "the page does not end with a line end";
    return lines;
}

// Counts lines that begin with the eight characters of a table row and its first data cell,
// whether the row links an image or says it was not saved.
size_t Rows(const std::vector<std::wstring>& lines)
{
    size_t n = 0;
    for (const std::wstring& line : lines)
        if (line.compare(0, 8, L"<tr><td>") == 0) ++n;
    return n;
}

// A fresh current directory for one test; the old one comes back at the end.
class ExploreWindowTest : public MainWindowFixture {
protected:
    // The base fixture opens the window first; the working folder is then made and entered before
    // a test can start a run. A failed ASSERT here ends SetUp, and the test body does not run.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its result with a backslash, so the name is appended directly. The
        // process id and tick count keep repeated or parallel test programs apart.
        folder = std::wstring(temp) + L"探索テスト" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount());
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        wchar_t previous[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, previous);
        previousDirectory = previous;
        ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
        renderHook = nullptr;
        // Keeps the renderer in place before any hook, both for HookedRender to call and for
        // TearDown to restore.
        hookedRender = shellServices.renderFrame;
    }
    // Restores the globals whether or not the test changed them, so a hook, fixed clock or failing
    // allocator cannot leak into the next test.
    void TearDown() override
    {
        shellServices.renderFrame = hookedRender;
        exploreClock = CurrentLocalTime;
        exploreChunkAllocator = DefaultExploreChunkAllocator;
        // The process has to leave the folder before deleting it, because Windows does not remove
        // a directory that is a process's current one.
        SetCurrentDirectoryW(previousDirectory.c_str());
        RemoveTree(folder);
        MainWindowFixture::TearDown();
    }
    // The run folders the program made in the current directory.
    std::vector<std::wstring> RunFolders() const
    {
        std::vector<std::wstring> runs;
        // A run's name is "image" plus 14 digits of date and time, 19 characters, as in
        // image20261223101500. Longer names such as the same one with "-2" count too, while the
        // "cli" folder does not.
        for (const std::wstring& name : Entries(folder))
            if (name.size() >= 19 && name.compare(0, 5, L"image") == 0) runs.push_back(name);
        return runs;
    }

    std::wstring folder;
    std::wstring previousDirectory;
    // These are static because shellServices.renderFrame is a plain function pointer and carries
    // no object.
    static bool (*hookedRender)();
    static void (*renderHook)(int frame);
    static int hookedFrames;
    // The hook runs before the frame is rendered and gets its zero-based number. The count rises
    // before the render too, so hookedFrames is the number of frames started, including one that
    // is cancelled or fails: input posted in frame 2 that stops the run leaves 3.
    static bool HookedRender()
    {
        if (renderHook) renderHook(hookedFrames);
        ++hookedFrames;
        return hookedRender();
    }
    // Takes a function pointer, so a lambda passed here cannot capture; hooks reach their data
    // through globals and statics. Restarts the frame count at zero.
    void HookRenders(void (*hook)(int frame))
    {
        renderHook = hook;
        hookedFrames = 0;
        shellServices.renderFrame = HookedRender;
    }
};
bool (*ExploreWindowTest::hookedRender)() = nullptr;
void (*ExploreWindowTest::renderHook)(int) = nullptr;
int ExploreWindowTest::hookedFrames = 0;

// The start time of every run while a test fixes the clock.
const CalendarTime fixedStart{2026, 12, 23, 10, 15, 0};
// With a fixed start time a test can work out the run's folder name in advance through
// RunFolderName(fixedStart).
CalendarTime FixedClock()
{
    return fixedStart;
}

// Lives on RunMenuExploration's stack and is handed to the dialog driver by pointer, so the driver
// has to be stopped before that function returns.
struct CountStep {
    const wchar_t* count;
    bool keyAfterOk;
    HWND window;
};

void ConfirmCount(HWND dialog, void* context)
{
    CountStep* step = static_cast<CountStep*>(context);
    SetControlText(dialog, IDC_AUTOCOUNT, step->count);
    PressDialogButton(dialog, IDOK);
    // A key pressed as the dialog closes waits in the queue for the explorer.
    if (step->keyAfterOk) PostMessageW(step->window, WM_KEYDOWN, 'A', 0);
}

// Types a count before cancelling, so that the test can tell a discarded entry from one that was
// never made.
void CancelCount(HWND dialog, void*)
{
    SetControlText(dialog, IDC_AUTOCOUNT, L"5");
    PressDialogButton(dialog, IDCANCEL);
}

// Runs the menu command with the dialog confirmed by `count`.
void RunMenuExploration(HWND window, const wchar_t* count, bool keyAfterOk = false)
{
    CountStep step{count, keyAfterOk, window};
    // The driver has to be waiting before the command is sent, since the command opens the dialog
    // that the driver must answer.
    StartDialogDriver(ConfirmCount, &step);
    SendCommand(window, IDM_AUTOZOOM);
    EXPECT_TRUE(StopDialogDriver());
    EXPECT_EQ(DialogsSeen(), 1);
}

// The command-line tool beside this test program, run to completion in `directory`.
DWORD RunCli(const std::wstring& arguments, const std::wstring& directory, std::wstring* lastLine)
{
    // Returns the tool's exit code, or a marker for the step that failed: 9999 for the output
    // file, 9998 for starting the process, 9997 for not finishing within two minutes or giving no
    // exit code. On the first two, lastLine is left untouched.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe = self;
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"mandelbrot-cli.exe";
    std::wstring outPath = directory + L"\\cli-output.txt";
    // The handle is marked inheritable here and CreateProcessW is told to pass handles on; the
    // child can write to the file only if both are set.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 9999;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    // CreateProcessW may write into its command line, so it gets a modifiable copy with its own
    // terminating zero.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    BOOL started = CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(),
                                  &startup, &process);
    // This process's write handle has to go before ReadBytes, whose share mode does not admit a
    // writer. The child keeps its inherited copy.
    CloseHandle(out);
    if (!started) return 9998;
    DWORD code = 9997;
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::string text = ReadBytes(outPath);
    // The caller expects the run folder to be the only entry in this directory, so the captured
    // output is removed again.
    DeleteFileW(outPath.c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The trailing line ends are already gone, so "a\r\nb\r\n" gives "b". Output of a single line
    // has no line feed left and is taken whole.
    size_t cut = text.find_last_of('\n');
    std::string last = cut == std::string::npos ? text : text.substr(cut + 1);
    *lastLine = Wide(FromUtf8(last));
    return code;
}

}  // namespace

// The real menu command and dialog against the command-line tool with the same settings: the
// same views, the same images byte for byte and the same rows.
TEST_F(ExploreWindowTest, MenuRunEqualsTheCommandLineRun)
{
    const RenderSettings before = renderSettings;
    const ViewHistory historyBefore = viewHistory;
    const int rendersBefore = RenderCount();
    ASSERT_TRUE(MenuGrayed(window, IDM_BACK));
    needsRecompute = 0;
    RunMenuExploration(window, L"9");
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    EXPECT_EQ(renderSettings.autoZoomSteps, 9);
    EXPECT_EQ(RenderCount() - rendersBefore, 9);
    EXPECT_EQ(needsRecompute, 0);
    // The start view was the history's entry already; the last frame's view is added to it.
    EXPECT_EQ(viewHistory.count, historyBefore.count + 1);
    EXPECT_FALSE(MenuGrayed(window, IDM_BACK));
    EXPECT_EQ(renderSettings.imageWidth, before.imageWidth);
    EXPECT_FALSE(std::memcmp(&renderSettings.view, &before.view, sizeof before.view) == 0);

    std::vector<std::wstring> runs = RunFolders();
    ASSERT_EQ(runs.size(), 1u);
    std::wstring program = folder + L"\\" + runs[0];

    std::wstring cliParent = folder + L"\\cli";
    ASSERT_TRUE(CreateDirectoryW(cliParent.c_str(), nullptr));
    std::wstring printed;
    std::wstring method = Wide(methodNames[before.method]);
    DWORD code = RunCli(L"explore --steps 9 --method " + method, cliParent, &printed);
    EXPECT_EQ(code, 0u);
    std::vector<std::wstring> cliRuns = Entries(cliParent);
    ASSERT_EQ(cliRuns.size(), 1u);
    std::wstring cli = cliParent + L"\\" + cliRuns[0];
    EXPECT_EQ(printed, cliRuns[0]);

    std::vector<std::wstring> images = Entries(program + L"\\images");
    EXPECT_EQ(Entries(program), (std::vector<std::wstring>{L"images", L"index.html"}));
    EXPECT_EQ(Entries(cli), (std::vector<std::wstring>{L"images", L"index.html"}));
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images, Entries(cli + L"\\images"));
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i], Wide(FormatText(16, u"%0.4d.bmp", static_cast<int>(i))));
        std::string mine = ReadBytes(program + L"\\images\\" + images[i]);
        EXPECT_EQ(mine.size(), 800u * 600 * 4 + 54);
        EXPECT_TRUE(mine == ReadBytes(cli + L"\\images\\" + images[i])) << "image " << i;
    }

    // The pages agree except for the start time in the title and the running time.
    std::vector<std::wstring> mine = PageLines(program + L"\\index.html");
    std::vector<std::wstring> theirs = PageLines(cli + L"\\index.html");
    ASSERT_EQ(mine.size(), theirs.size());
    ASSERT_GT(mine.size(), 14u);
    for (size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].compare(0, 7, L"<title>") == 0 || mine[i].compare(0, 5, L"実行時間 ") == 0) continue;
        EXPECT_EQ(mine[i], theirs[i]) << "line " << i;
    }
    EXPECT_EQ(Rows(mine), images.size());
    EXPECT_EQ(mine[2].substr(0, 14), L"<title>マンデルブロ ");
    EXPECT_EQ(mine[6], L"最大画像数: 9回<br />");

    // The window shows the last frame: its view in parts 0..3, its number in part 6, and the
    // settings hold that view, not the one the run computed after it and never rendered.
    EXPECT_EQ(StatusText(6).substr(0, 2), L"8 ");
    EXPECT_EQ(StatusText(6).back(), L'色');
    const RenderingStatusTexts shown = RenderStartTexts(renderSettings);
    for (int part = 0; part < 4; ++part) EXPECT_EQ(StatusText(part), Wide(shown.parts[part])) << "part " << part;
}

// A run started from a view that is no history entry (one typed in the options dialog): when it
// ends, its start and its last view are entries, and Back returns to where the user started it,
// then to the view before.
TEST_F(ExploreWindowTest, BackAfterAFinishedRunReturnsToItsStartView)
{
    const ViewRect first = renderSettings.view;
    const ViewRect typed{-0.75, -0.25, -0.1875, 0.1875};
    renderSettings.view = typed;
    needsRecompute = 1;
    InvalidateRect(window, nullptr, TRUE);
    Repaint(window);
    ASSERT_EQ(viewHistory.count, 1);
    ASSERT_TRUE(MenuGrayed(window, IDM_BACK));
    const std::vector<uint32_t> startFrame(frameBuffer.pixels, frameBuffer.pixels + 800 * 600);

    RunMenuExploration(window, L"4");
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    const ViewRect end = renderSettings.view;
    ASSERT_NE(std::memcmp(&end, &typed, sizeof end), 0);
    EXPECT_EQ(viewHistory.count, 3);
    EXPECT_FALSE(MenuGrayed(window, IDM_BACK));
    EXPECT_TRUE(MenuGrayed(window, IDM_FORWARD));

    SendCommand(window, IDM_BACK);
    Repaint(window);
    EXPECT_EQ(std::memcmp(&renderSettings.view, &typed, sizeof typed), 0);
    EXPECT_EQ(std::memcmp(frameBuffer.pixels, startFrame.data(), startFrame.size() * 4), 0);
    EXPECT_FALSE(MenuGrayed(window, IDM_FORWARD));
    SendCommand(window, IDM_BACK);
    Repaint(window);
    EXPECT_EQ(std::memcmp(&renderSettings.view, &first, sizeof first), 0);
    EXPECT_TRUE(MenuGrayed(window, IDM_BACK));
    SendCommand(window, IDM_FORWARD);
    SendCommand(window, IDM_FORWARD);
    Repaint(window);
    EXPECT_EQ(std::memcmp(&renderSettings.view, &end, sizeof end), 0);
}

TEST_F(ExploreWindowTest, CancellingStartsNothing)
{
    const ViewRect view = renderSettings.view;
    const int rendersBefore = RenderCount();
    StartDialogDriver(CancelCount, nullptr);
    SendCommand(window, IDM_AUTOZOOM);
    EXPECT_TRUE(StopDialogDriver());
    // The count stays at 100; the 5 typed into the dialog was not taken over.
    EXPECT_EQ(renderSettings.autoZoomSteps, 100);
    EXPECT_EQ(RenderCount(), rendersBefore);
    EXPECT_TRUE(RunFolders().empty());
    EXPECT_EQ(std::memcmp(&view, &renderSettings.view, sizeof view), 0);
}

TEST_F(ExploreWindowTest, AKeyWaitingWhenTheDialogClosesStopsBeforeTheFirstFrame)
{
    const ViewRect view = renderSettings.view;
    const int rendersBefore = RenderCount();
    // The key is already queued when the run begins, so the run sees it before rendering anything.
    // It still creates its folder and finishes the page, only without rows.
    RunMenuExploration(window, L"5", true);
    EXPECT_EQ(RenderCount(), rendersBefore);
    EXPECT_EQ(std::memcmp(&view, &renderSettings.view, sizeof view), 0);
    std::vector<std::wstring> runs = RunFolders();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::wstring> page = PageLines(folder + L"\\" + runs[0] + L"\\index.html");
    EXPECT_EQ(Rows(page), 0u);
    ASSERT_GE(page.size(), 3u);
    EXPECT_EQ(page[page.size() - 2], L"</body>");
    EXPECT_EQ(page.back(), L"</html>");
    EXPECT_TRUE(Entries(folder + L"\\" + runs[0] + L"\\images").empty());
}

TEST_F(ExploreWindowTest, EscapeDuringAFrameCancelsItEndsTheRunAndInputIsIgnored)
{
    // During frame 2 the user clicks, picks zoom out and presses Escape: only the key counts,
    // and it cancels frame 2 itself.
    HookRenders([](int frame) {
        if (frame != 2) return;
        PostMessageW(mainWindow, WM_COMMAND, IDM_ZOOMOUT, 0);
        PostMessageW(mainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        PostMessageW(mainWindow, WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
        PostMessageW(mainWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    needsRecompute = 0;
    RunMenuExploration(window, L"50");
    // Frames 0 and 1 completed and frame 2 was started, then cancelled.
    EXPECT_EQ(hookedFrames, 3);
    EXPECT_EQ(needsRecompute, 0);
    // Frame 2, a quarter of a quarter, was cancelled and not saved: the view, in the settings
    // and in parts 0-3, is frame 1's, the last one rendered and the one on screen.
    EXPECT_DOUBLE_EQ(renderSettings.view.xMax - renderSettings.view.xMin, (8.0 / 3.0) / 4);
    EXPECT_EQ(std::memcmp(&renderSettings.view, &shownState.settings.view, sizeof(ViewRect)), 0);
    // Listed in the order of status parts 0 to 3: both minima, then both maxima.
    const double corners[4] = {renderSettings.view.xMin, renderSettings.view.yMin, renderSettings.view.xMax,
                               renderSettings.view.yMax};
    for (int part = 0; part < 4; ++part) {
        wchar_t text[64];
        std::swprintf(text, 64, L"%f", corners[part]);
        EXPECT_EQ(StatusText(part), text) << part;
    }
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    // Nothing left over for the main loop: the clicks and the command were discarded.
    MSG left;
    // These only look and do not remove, so they show what a main loop would find after the run.
    EXPECT_FALSE(PeekMessageW(&left, window, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessageW(&left, window, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_NOREMOVE));
    std::vector<std::wstring> runs = RunFolders();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::wstring> page = PageLines(folder + L"\\" + runs[0] + L"\\index.html");
    EXPECT_EQ(Rows(page), 2u);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), L"</html>");
    EXPECT_EQ(Entries(folder + L"\\" + runs[0] + L"\\images"), (std::vector<std::wstring>{L"0000.bmp", L"0001.bmp"}));
    // Part 8 tells what the run wrote.
    EXPECT_EQ(StatusText(8), runs[0] + L" に 2 枚を保存しました");
}

TEST_F(ExploreWindowTest, AQuitMessageDuringTheRunIsKeptForTheMainLoop)
{
    HookRenders([](int frame) {
        if (frame == 1) PostQuitMessage(0);
    });
    RunMenuExploration(window, L"4");
    // The quit request arrives in frame 1, yet all four frames are rendered: unlike a key, it does
    // not end the run.
    EXPECT_EQ(hookedFrames, 4);
    MSG quit;
    // Takes the message out as well, so that it cannot end a message loop that runs later on this
    // thread.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(ExploreWindowTest, NoNodeArrayShowsTheMemoryBoxAndMakesNoFolder)
{
    const int rendersBefore = RenderCount();
    // Sets the count directly, bypassing the dialog. A negative count and the largest one both
    // have to end without a node array, each with its own box.
    for (int32_t steps : {-1, INT32_MAX}) {
        renderSettings.autoZoomSteps = steps;
        RunExploration(window);
    }
    ASSERT_EQ(RecordedMessageBoxes().size(), 2u);
    for (const RecordedMessageBox& box : RecordedMessageBoxes()) {
        EXPECT_EQ(box.text, L"メモリが不足しています。");
        EXPECT_EQ(box.caption, L"Message");
        EXPECT_EQ(box.owner, window);
    }
    EXPECT_EQ(RenderCount(), rendersBefore);
    // Looks at the whole folder rather than at RunFolders, so a stray file of any name would be
    // noticed too.
    EXPECT_TRUE(Entries(folder).empty());
}

TEST_F(ExploreWindowTest, APageThatCannotBeOpenedShowsTheSaveBoxAndRunsNothing)
{
    // Files take every name the run's folder could have.
    exploreClock = FixedClock;
    for (int32_t suffix = 1; suffix <= runFolderNameLimit; ++suffix) {
        // A file with the wanted name prevents a directory of that name from being created.
        // CREATE_NEW fails on an existing file, so the ASSERT also shows that each suffix gives a
        // different name.
        HANDLE blocker = CreateFileW(Wide(RunFolderName(fixedStart, suffix)).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, 0, nullptr);
        ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
        CloseHandle(blocker);
    }
    const int rendersBefore = RenderCount();
    renderSettings.autoZoomSteps = 3;
    RunExploration(window);
    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, L"保存できませんでした。");
    EXPECT_EQ(RecordedMessageBoxes()[0].caption, L"Error");
    EXPECT_EQ(RecordedMessageBoxes()[0].owner, nullptr);
    EXPECT_EQ(RenderCount(), rendersBefore);
    std::vector<std::wstring> names = Entries(folder);
    // The same number of entries as before, and the loop below finds none that is a folder: the
    // run neither added nor replaced anything.
    EXPECT_EQ(names.size(), static_cast<size_t>(runFolderNameLimit));
    for (const std::wstring& name : names) {
        EXPECT_FALSE(GetFileAttributesW((folder + L"\\" + name).c_str()) & FILE_ATTRIBUTE_DIRECTORY) << name.c_str();
    }
}

TEST_F(ExploreWindowTest, AnImageThatCannotBeSavedShowsTheSaveBoxAndTheRunGoesOn)
{
    // During the first frame a folder appears where its image goes.
    exploreClock = FixedClock;
    HookRenders([](int frame) {
        // The hook runs before the frame's image is written. The run's images folder has to exist
        // by then, or this directory could not be made.
        if (frame == 0) CreateDirectoryW((Wide(RunFolderName(fixedStart)) + L"\\images\\0000.bmp").c_str(), nullptr);
    });
    renderSettings.autoZoomSteps = 3;
    RunExploration(window);
    EXPECT_EQ(hookedFrames, 3);
    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, L"保存できませんでした。");
    EXPECT_EQ(RecordedMessageBoxes()[0].caption, L"Error");
    // The run saved its other frames and listed all three.
    std::wstring run = folder + L"\\" + Wide(RunFolderName(fixedStart));
    EXPECT_EQ(RunFolders(), (std::vector<std::wstring>{Wide(RunFolderName(fixedStart))}));
    EXPECT_EQ(Rows(PageLines(run + L"\\index.html")), 3u);
    // The name 0000.bmp in this list is the blocking directory, as the next check confirms, not a
    // saved image.
    EXPECT_EQ(Entries(run + L"\\images"), (std::vector<std::wstring>{L"0000.bmp", L"0001.bmp", L"0002.bmp"}));
    EXPECT_TRUE(GetFileAttributesW((run + L"\\images\\0000.bmp").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// What a run that ends because nothing more can be saved leaves: one save box, a run that
// stopped at the frame that failed, and a page listing exactly the images in the folder, the
// failed frame's row saying it was not saved.
void ExpectEndedAtTheSecondImage(const std::wstring& run, int frames)
{
    EXPECT_EQ(frames, 2);
    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, L"保存できませんでした。");
    EXPECT_EQ(RecordedMessageBoxes()[0].caption, L"Error");
    std::vector<std::wstring> page = PageLines(run + L"\\index.html");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), L"</html>");
    EXPECT_EQ(Rows(page), 2u);
    size_t unsaved = 0, listed = 0;
    for (const std::wstring& line : page) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (line.rfind(L"<tr><td>保存できませんでした</td>", 0) == 0) ++unsaved;
        if (line.rfind(L"<tr><td><a href=\"images/0000.bmp\">", 0) == 0) ++listed;
    }
    EXPECT_EQ(unsaved, 1u);
    EXPECT_EQ(listed, 1u);
    // The status text names the folder without its path, so everything up to the last backslash is
    // cut off. Only the first image counts as saved.
    EXPECT_EQ(StatusText(8), run.substr(run.find_last_of(L'\\') + 1) + L" に 1 枚を保存しました");
}

// The run's images folder vanishes during the second frame: nothing more can be saved, so
// the run ends there instead of showing a box for every frame after it.
TEST_F(ExploreWindowTest, AVanishedFolderEndsTheRunWithOneBox)
{
    exploreClock = FixedClock;
    HookRenders([](int frame) {
        // Runs before the second image is saved and takes the first image away with the folder.
        // The page lies one level higher and survives.
        if (frame == 1) RemoveTree(Wide(RunFolderName(fixedStart)) + L"\\images");
    });
    renderSettings.autoZoomSteps = 20;
    RunExploration(window);
    const std::wstring run = folder + L"\\" + Wide(RunFolderName(fixedStart));
    ExpectEndedAtTheSecondImage(run, hookedFrames);
    EXPECT_EQ(GetFileAttributesW((run + L"\\images").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A full disk: a 3 MB file system (tests/win32/small_disk.sh mounts one and names it in
// MANDELBROT_TEST_SMALL_DISK) takes the first 800 x 600 image, not the second.
TEST_F(ExploreWindowTest, AFullDiskEndsTheRunWithOneBox)
{
    const char* disk = std::getenv("MANDELBROT_TEST_SMALL_DISK");
    if (!disk || !*disk) GTEST_SKIP() << "no small disk (tests/win32/small_disk.sh mounts one)";
    std::wstring smallDisk = L"Z:";
    // Turns a path with forward slashes into one on drive Z: /mnt/small becomes Z:\mnt\small.
    for (const char* c = disk; *c; ++c) smallDisk += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    ASSERT_TRUE(SetCurrentDirectoryW(smallDisk.c_str()));
    exploreClock = FixedClock;
    // The hook does nothing; it is installed because hookedFrames advances only while rendering
    // goes through HookedRender.
    HookRenders([](int) {});
    renderSettings.autoZoomSteps = 5;
    RunExploration(window);
    const std::wstring run = smallDisk + L"\\" + Wide(RunFolderName(fixedStart));
    ExpectEndedAtTheSecondImage(run, hookedFrames);
    EXPECT_EQ(Entries(run + L"\\images"), (std::vector<std::wstring>{L"0000.bmp"}));
    // This run lies outside the fixture's folder, where TearDown would not find it. Left behind,
    // it would fill the small disk and occupy the fixed name for the next test run.
    RemoveTree(run);
}

// Two runs of the menu command in the same second: two folders, each with its own page and
// images; the second's name and title carry the suffix.
TEST_F(ExploreWindowTest, TwoRunsInOneSecondGetTwoFolders)
{
    exploreClock = FixedClock;
    RunMenuExploration(window, L"3");
    // A run leaves its last frame's view in the settings, so the view is set again before the
    // second run.
    renderSettings.view = WindowStartView();
    RunMenuExploration(window, L"4");
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    const std::wstring first = Wide(RunFolderName(fixedStart));
    EXPECT_EQ(first, L"image20261223101500");
    // The first folder keeps the plain name; the suffix starts at 2 with the second.
    EXPECT_EQ(RunFolders(), (std::vector<std::wstring>{first, first + L"-2"}));
    std::vector<std::wstring> firstPage = PageLines(folder + L"\\" + first + L"\\index.html");
    std::vector<std::wstring> secondPage = PageLines(folder + L"\\" + first + L"-2\\index.html");
    ASSERT_GT(firstPage.size(), 6u);
    ASSERT_GT(secondPage.size(), 6u);
    EXPECT_EQ(firstPage[2], L"<title>マンデルブロ 2026/12/23 10:15:00</title>");
    EXPECT_EQ(secondPage[2], L"<title>マンデルブロ 2026/12/23 10:15:00-2</title>");
    EXPECT_EQ(firstPage[6], L"最大画像数: 3回<br />");
    EXPECT_EQ(secondPage[6], L"最大画像数: 4回<br />");
    EXPECT_EQ(Rows(firstPage), Entries(folder + L"\\" + first + L"\\images").size());
    EXPECT_EQ(Rows(secondPage), Entries(folder + L"\\" + first + L"-2\\images").size());
    EXPECT_EQ(Rows(secondPage), 4u);
}

// No memory for the next frame's node: the memory box, and the run ends as if its count were
// reached, with every frame so far on a complete page.
TEST_F(ExploreWindowTest, NoMemoryForTheNextNodeShowsTheMemoryBoxAndACompletePage)
{
    // Static so that the lambda can use it without a capture, which a plain function pointer would
    // not allow. It is set to zero separately because a static keeps its value if the test is
    // repeated in one process.
    static int allocations;
    allocations = 0;
    exploreChunkAllocator = [](size_t bytes) -> void* {
        // The first chunk is granted and the second refused, so the failure comes in the middle of
        // the run.
        if (++allocations == 2) return nullptr;
        return DefaultExploreChunkAllocator(bytes);
    };
    const int rendersBefore = RenderCount();
    renderSettings.autoZoomSteps = 100;
    RunExploration(window);
    EXPECT_EQ(allocations, 2);
    // The first chunk lasts for 16 frames, numbered 0 to 15, which is why status part 6 begins
    // with 15 below.
    EXPECT_EQ(RenderCount() - rendersBefore, 16);
    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, L"メモリが不足しています。");
    EXPECT_EQ(RecordedMessageBoxes()[0].caption, L"Message");
    std::vector<std::wstring> runs = RunFolders();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::wstring> page = PageLines(folder + L"\\" + runs[0] + L"\\index.html");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), L"</html>");
    EXPECT_EQ(Rows(page), Entries(folder + L"\\" + runs[0] + L"\\images").size());
    EXPECT_GT(Rows(page), 0u);
    EXPECT_EQ(StatusText(6).substr(0, 3), L"15 ");
}

TEST_F(ExploreWindowTest, AFailedRenderEndsTheRunWithAMemoryBoxAndACompletePage)
{
    renderSettings.autoZoomSteps = 5;
    HookRenders([](int frame) {
        // Frame 2 is made to fail as it starts: it counts as started, giving three, but only
        // frames 0 and 1 get rows.
        if (frame == 2) FailNextRenders(1);
    });
    RunExploration(window);
    EXPECT_EQ(hookedFrames, 3);
    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, L"メモリが不足しています。");
    std::vector<std::wstring> runs = RunFolders();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::wstring> page = PageLines(folder + L"\\" + runs[0] + L"\\index.html");
    EXPECT_EQ(Rows(page), 2u);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), L"</html>");
}

TEST_F(ExploreWindowTest, PumpServesPaintsAndStopsAtAnyKey)
{
    // Nothing queued: go on.
    PumpMessages();
    EXPECT_FALSE(PumpUntilEscape(window));
    // A pending paint is served.
    InvalidateRect(window, nullptr, TRUE);
    EXPECT_FALSE(PumpUntilEscape(window));
    // No update region is left, so the paint was really carried out and not merely taken off the
    // queue.
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
    // Other messages are discarded, not dispatched.
    PostMessageW(window, WM_COMMAND, IDM_ZOOMOUT, 0);
    const ViewRect view = renderSettings.view;
    EXPECT_FALSE(PumpUntilEscape(window));
    EXPECT_EQ(std::memcmp(&view, &renderSettings.view, sizeof view), 0);
    MSG left;
    // Looks for messages of any kind and for any window of the thread, so the discarded command
    // cannot still be waiting.
    EXPECT_FALSE(PeekMessageW(&left, nullptr, 0, 0, PM_NOREMOVE));
    // A key for another window of the thread stops too; a system key does not.
    HWND other = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // A system key, such as one pressed with Alt, arrives as a different message from an ordinary
    // key, and the run goes on.
    PostMessageW(other, WM_SYSKEYDOWN, 'F', 0);
    EXPECT_FALSE(PumpUntilEscape(window));
    // The space bar stops the run just as Escape does, although the message is addressed to a
    // window other than the one passed in.
    PostMessageW(other, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(PumpUntilEscape(window));
    DestroyWindow(other);
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpUntilEscape(window));
}
