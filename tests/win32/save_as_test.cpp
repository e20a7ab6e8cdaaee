/*
 * Sends the Save As command to the fixture's window and checks three things: what it asks of the
 * file dialog, which bytes reach the disk, and what the message boxes and status bar say. Control
 * passes through the saveFileDialog hook, which SetUp points at a fake. The global dialogCall
 * carries data both ways: a test sets the answer before sending the command, and the fake leaves a
 * copy of the request there. The saved file is then read back and compared with its headers and
 * with frameBuffer. The last test puts the system dialog behind the hook and fills it in through a
 * dialog driver.
 */
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/shell.h"
#include "app/shell_win32.h"
#include "dialogs/dialog_ids.h"
#include "app/save_as_win32.h"
#include "render/frame_buffer.h"
#include "tests/win32/win32_test_support.h"

namespace {

// Every test in one process gets the same folder, so CreateDirectoryW may find it already there
// and its result is ignored. The process id keeps simultaneous runs apart. GetTempPathW ends its
// result with a backslash, so none is added.
std::wstring TestFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"保存テスト" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A file that cannot be opened gives the same empty vector as an empty file, so callers check the
// size before they index. The final resize to the count actually read drops bytes that a short or
// failed read did not deliver.
std::vector<uint8_t> ReadFileBytes(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    if (size) ReadFile(file, bytes.data(), size, &read, nullptr);
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

// The ASSERT leaves only this helper; the calling test runs on after a failure here.
void WriteFileBytes(const std::wstring& path, const std::string& content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

// Reads little-endian: 36 4C 1D 00 gives 0x001D4C36 = 1920054. The top byte is cast first because
// a byte promotes to int, and 0x80 or more shifted by 24 would not fit one. There is no bounds
// check, so offset + 3 must lie inside the vector.
uint32_t Little32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// What the save command asked the dialog, and what the fake dialog answers.
struct DialogCall {
    int calls;
    OPENFILENAMEW record;
    std::wstring filter;  // the filter block, terminators included
    std::wstring fileOnEntry;
    std::wstring title;
    std::wstring defExt;
    std::wstring answer;  // empty: the user cancels
    DWORD answerFilter;   // the file type the user picked, 0 to leave it
};
DialogCall dialogCall;

BOOL WINAPI FakeSaveDialog(OPENFILENAMEW* record)
{
    ++dialogCall.calls;
    // This copies the pointers, not the texts they point to. The strings are therefore copied
    // below while the caller's buffers are certainly alive; afterwards a test can compare the
    // record's pointers with null but should not follow them.
    dialogCall.record = *record;
    // The filter is a list of null-terminated strings closed by an extra null. The loop stops on
    // the first of two nulls in a row, and end + 2 takes both into the copy.
    const wchar_t* end = record->lpstrFilter;
    while (end[0] || end[1]) ++end;
    dialogCall.filter.assign(record->lpstrFilter, end + 2);
    dialogCall.fileOnEntry = record->lpstrFile;
    dialogCall.title = record->lpstrTitle ? record->lpstrTitle : L"";
    dialogCall.defExt = record->lpstrDefExt ? record->lpstrDefExt : L"";
    if (dialogCall.answer.empty()) return FALSE;
    // Copies at most nMaxFile - 1 characters and a terminator, so a long answer is cut instead of
    // overrunning the caller's buffer.
    lstrcpynW(record->lpstrFile, dialogCall.answer.c_str(), static_cast<int>(record->nMaxFile));
    if (dialogCall.answerFilter) record->nFilterIndex = dialogCall.answerFilter;
    return TRUE;
}

class SaveAsTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The record is global, so without this reset an answer or call count from the previous
        // test would carry over. An empty answer makes cancelling the default.
        dialogCall = DialogCall{};
        saveFileDialog = FakeSaveDialog;
        folder = TestFolder();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // RemoveDirectoryW removes only an empty folder, so a test that saves under a new name has
        // to add it to this list.
        for (const wchar_t* name : {L"\\画像.bmp", L"\\old.bmp", L"\\held.bmp", L"\\smoke.bmp", L"\\pic.png", L"\\pic",
                                    L"\\pic.bmp", L"\\PIC.PNG"}) {
            DeleteFileW((folder + name).c_str());
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring folder;
};

TEST_F(SaveAsTest, DialogIsAskedAsTheOldCommonDialog)
{
    SendCommand(window, IDM_SAVEAS);
    ASSERT_EQ(dialogCall.calls, 1);
    const OPENFILENAMEW& r = dialogCall.record;
    // The record without its last three members: 76 bytes in a 32-bit process, 136 in a 64-bit one.
    EXPECT_EQ(r.lStructSize, sizeof(void*) == 4 ? 76u : 136u);
    EXPECT_EQ(r.hwndOwner, window);
    EXPECT_EQ(r.hInstance, nullptr);
    // The explicit length is needed because the constructor would otherwise stop at the first
    // null. The parts are 20 + 6 + 12 + 6 characters with their terminators, plus the closing
    // null: 45.
    EXPECT_EQ(dialogCall.filter, std::wstring(L"Windows DIB (*.bmp)\0*.bmp\0PNG (*.png)\0*.png\0\0", 45));
    EXPECT_EQ(r.lpstrCustomFilter, nullptr);
    EXPECT_EQ(r.nFilterIndex, 1u);
    EXPECT_EQ(dialogCall.fileOnEntry, L"");
    EXPECT_EQ(r.nMaxFile, 260u);
    EXPECT_NE(r.lpstrFileTitle, nullptr);
    EXPECT_EQ(r.nMaxFileTitle, 260u);
    EXPECT_EQ(r.lpstrInitialDir, nullptr);
    EXPECT_EQ(dialogCall.title, L"名前を付けて保存");
    EXPECT_EQ(r.Flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT));
    EXPECT_EQ(dialogCall.defExt, L".bmp");
    EXPECT_EQ(r.lpfnHook, nullptr);
    EXPECT_EQ(r.lpTemplateName, nullptr);
    // Cancelled: nothing written, nothing said, the mode untouched.
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    EXPECT_EQ(GetFileAttributesW((folder + L"\\画像.bmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SaveAsTest, SavedFileIsTheFrameBehindTwoHeaders)
{
    SendCommand(window, IDM_ZOOMWINDOW);
    dialogCall.answer = folder + L"\\画像.bmp";
    SendCommand(window, IDM_SAVEAS);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    // The label has no trailing blank here; a paint would have added one, as the paint tests show.
    EXPECT_EQ(StatusText(6), L"窓ズーム");

    std::vector<uint8_t> bytes = ReadFileBytes(dialogCall.answer);
    // 54 header bytes plus 800 x 600 pixels of 4 bytes: 54 + 1920000. Four-byte pixels need no row
    // padding, so the picture can be compared as one block.
    ASSERT_EQ(bytes.size(), 1920054u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Little32(bytes, 2), 1920054u);
    EXPECT_EQ(Little32(bytes, 6), 0u);
    EXPECT_EQ(Little32(bytes, 10), 54u);
    EXPECT_EQ(Little32(bytes, 14), 40u);
    EXPECT_EQ(Little32(bytes, 18), 800u);
    EXPECT_EQ(Little32(bytes, 22), 600u);
    EXPECT_EQ(bytes[26] | (bytes[27] << 8), 1);
    EXPECT_EQ(bytes[28] | (bytes[29] << 8), 32);
    for (size_t i = 30; i < 54; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(std::memcmp(bytes.data() + 54, frameBuffer.pixels, 1920000), 0);
}

// The name's extension decides; a name without .bmp or .png takes the type picked in the dialog.
TEST_F(SaveAsTest, TheExtensionOrTheChosenTypeMakesPngOrBmp)
{
    struct Case {
        const wchar_t* name;
        DWORD filter;
        bool png;
    };
    // The first and last cases set name and type against each other, and the name wins. In the
    // second, filter 0 leaves the index the command passed in, and the upper-case extension still
    // counts. Only the third has no extension and falls back on the picked type.
    const Case cases[] = {{L"\\pic.png", 1, true}, {L"\\PIC.PNG", 0, true}, {L"\\pic", 2, true},
                          {L"\\pic.bmp", 2, false}};
    for (const Case& c : cases) {
        dialogCall.answer = folder + c.name;
        dialogCall.answerFilter = c.filter;
        SendCommand(window, IDM_SAVEAS);
        EXPECT_TRUE(RecordedMessageBoxes().empty()) << c.name;
        std::vector<uint8_t> bytes = ReadFileBytes(dialogCall.answer);
        ASSERT_GE(bytes.size(), 8u) << c.name;
        const bool png = std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
        EXPECT_EQ(png, c.png) << c.name;
        if (!c.png) {
            EXPECT_EQ(bytes.size(), 1920054u);
            EXPECT_EQ(bytes[0], 'B');
        }
        // pic.png and PIC.PNG normally name the same file on Windows, so a leftover from the first
        // case could pass for the output of the second.
        DeleteFileW(dialogCall.answer.c_str());
    }
}

// The status bar's part 8 speaks of the last command: after Copy, Save As replaces the clipboard's message with
// where it saved; a failed save says so; a cancelled one leaves nothing of the copy.
TEST_F(SaveAsTest, PartEightAfterCopyThenSaveAsNamesTheSavedFile)
{
    SendCommand(window, IDM_COPY);
    ASSERT_EQ(StatusText(STATUS_PROGRESS), L"クリップボードにコピーしました");
    dialogCall.answer = folder + L"\\画像.bmp";
    SendCommand(window, IDM_SAVEAS);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    EXPECT_EQ(StatusText(STATUS_PROGRESS), folder + L"\\画像.bmp に保存しました");
    EXPECT_EQ(ReadFileBytes(dialogCall.answer).size(), 1920054u);

    dialogCall.answer = folder + L"\\no such folder\\x.bmp";
    SendCommand(window, IDM_SAVEAS);
    EXPECT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(StatusText(STATUS_PROGRESS), L"保存できませんでした");

    SendCommand(window, IDM_COPY);
    dialogCall.answer.clear();
    SendCommand(window, IDM_SAVEAS);
    EXPECT_EQ(StatusText(STATUS_PROGRESS), L"");
}

// The old file has 2500000 bytes against 1920054 new ones. A save that wrote over it without
// truncating would leave the old size and a tail of x.
TEST_F(SaveAsTest, SavingOverALongerFileReplacesIt)
{
    std::wstring path = folder + L"\\old.bmp";
    WriteFileBytes(path, std::string(2500000, 'x'));
    dialogCall.answer = path;
    SendCommand(window, IDM_SAVEAS);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 1920054u);
    EXPECT_EQ(std::memcmp(bytes.data() + 54, frameBuffer.pixels, 1920000), 0);
}

TEST_F(SaveAsTest, FailedSaveSaysSoAndKeepsTheOldFile)
{
    std::wstring held = folder + L"\\held.bmp";
    WriteFileBytes(held, "old contents");
    // Another program holds the file open without sharing.
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::wstring targets[] = {held, folder + L"\\no such folder\\x.bmp"};
    for (const std::wstring& target : targets) {
        // Each target must produce exactly one box, so the recording starts afresh on each pass.
        RecordMessageBoxes();
        dialogCall.answer = target;
        SendCommand(window, IDM_SAVEAS);
        ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
        const RecordedMessageBox& box = RecordedMessageBoxes()[0];
        EXPECT_EQ(box.text, L"保存できませんでした。");
        EXPECT_EQ(box.caption, L"Error");
        EXPECT_EQ(box.flags, static_cast<UINT>(MB_OK));
        EXPECT_EQ(box.owner, nullptr);
    }
    // This has to come before the read: while the unshared handle is open, ReadFileBytes cannot
    // open the file and would return nothing.
    CloseHandle(holder);
    std::vector<uint8_t> bytes = ReadFileBytes(held);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old contents");
    // The window carries on.
    SendCommand(window, IDM_ZOOMOUT);
    Repaint(window);
    EXPECT_EQ(StatusText(0), L"-4.000000");
}

void ConfirmNewSize(HWND dialog, void*)
{
    SetDlgItemTextW(dialog, IDC_WIDTH, L"640");
    SetDlgItemTextW(dialog, IDC_HEIGHT, L"360");
    PressDialogButton(dialog, IDOK);
}

// Save As pressed right after the options dialog's OK, before the window has painted: the file
// is the frame of the new size that the window then shows, not the empty new buffer.
TEST_F(SaveAsTest, ASaveQueuedBehindANewSizeSavesTheFrameOfThatSize)
{
    StartDialogDriver(ConfirmNewSize, nullptr);
    SendCommand(window, IDM_OPTIONS);
    EXPECT_TRUE(StopDialogDriver());
    ASSERT_EQ(renderSettings.imageWidth, 640);
    // Counted after the options dialog has closed, so the one extra render expected below belongs
    // to the save.
    const int renders = RenderCount();
    dialogCall.answer = folder + L"\\画像.bmp";
    SendCommand(window, IDM_SAVEAS);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    EXPECT_EQ(RenderCount(), renders + 1);
    std::vector<uint8_t> bytes = ReadFileBytes(dialogCall.answer);
    ASSERT_EQ(bytes.size(), 54u + 640u * 360u * 4u);
    EXPECT_EQ(Little32(bytes, 18), 640u);
    EXPECT_EQ(Little32(bytes, 22), 360u);
    EXPECT_EQ(std::memcmp(bytes.data() + 54, frameBuffer.pixels, 640 * 360 * 4), 0);
    size_t black = 0;
    // Comparing the file with frameBuffer is not enough, since an empty buffer would match its own
    // copy. So all-zero pixels are counted too, and they must stay below half: 115200 of 230400.
    for (size_t i = 54; i + 3 < bytes.size(); i += 4) black += Little32(bytes, i) == 0;
    EXPECT_LT(black, 640u * 360u / 2) << "the saved frame is the empty buffer";
}

// Shared by the test and the driver callback: typed goes in, title and filled come back.
struct SmokeDialog {
    std::wstring typed;
    std::wstring title;
    bool filled;
};

// If the name box is not found, filled stays false and the test reports that. The title is read
// before OK is pressed, while the dialog still exists.
void FillSaveDialog(HWND dialog, void* context)
{
    SmokeDialog* smoke = static_cast<SmokeDialog*>(context);
    HWND nameBox = GetDlgItem(dialog, 0x47C);
    if (!nameBox) return;
    smoke->title = WindowText(dialog);
    // The box is a combo box on newer dialogs, an edit box on older ones: both take the text.
    SetWindowTextW(nameBox, smoke->typed.c_str());
    smoke->filled = true;
    PressDialogButton(dialog, IDOK);
}

TEST_F(SaveAsTest, RealDialogSavesUnderTheTypedNameWithTheDefaultExtension)
{
    saveFileDialog = GetSaveFileNameW;
    // The command does not pass OFN_NOCHANGEDIR, so the system dialog may move the process's
    // current directory to the folder saved in. It is put back at the end, because Windows will
    // not remove a folder that is a current directory.
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    // Typed without an extension, yet the file is looked for as smoke.bmp.
    SmokeDialog smoke = {folder + L"\\smoke", L"", false};
    StartDialogDriver(FillSaveDialog, &smoke, 20000);
    SendCommand(window, IDM_SAVEAS);
    EXPECT_TRUE(StopDialogDriver());
    EXPECT_TRUE(smoke.filled);
    EXPECT_EQ(smoke.title, L"名前を付けて保存");
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    std::vector<uint8_t> bytes = ReadFileBytes(folder + L"\\smoke.bmp");
    EXPECT_EQ(StatusText(STATUS_PROGRESS), folder + L"\\smoke.bmp に保存しました");
    ASSERT_EQ(bytes.size(), 1920054u);
    EXPECT_EQ(std::memcmp(bytes.data() + 54, frameBuffer.pixels, 1920000), 0);
    SetCurrentDirectoryW(before);
}

}  // namespace
