#include "app/save_as_win32.h"

#include <cstring>
#include <string>

#include "app/shell_win32.h"
#include "app/status_text.h"
#include "export/bmp.h"
#include "export/png.h"
#include "render/frame_buffer.h"

BOOL(WINAPI* saveFileDialog)(OPENFILENAMEW* dialog) = GetSaveFileNameW;

void ShowSaveFailedMessage()
{
    shellServices.messageBox(nullptr, L"保存できませんでした。", L"Error", MB_OK);
}

void RunSaveAsCommand(HWND window)
{
    const FrameBuffer& picture = PictureInView(window);
    constexpr DWORD pathCapacity = 260;
    wchar_t path[pathCapacity];
    wchar_t fileTitle[pathCapacity];
    path[0] = 0;
    fileTitle[0] = 0;

    // The record as the oldest common dialog knew it: without the three members added later.
    OPENFILENAMEW dialog;
    std::memset(&dialog, 0, sizeof(dialog));
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = L"Windows DIB (*.bmp)\0*.bmp\0PNG (*.png)\0*.png\0\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = pathCapacity;
    dialog.lpstrFileTitle = fileTitle;
    dialog.nMaxFileTitle = pathCapacity;
    dialog.lpstrTitle = L"名前を付けて保存";
    dialog.Flags = OFN_OVERWRITEPROMPT;
    dialog.lpstrDefExt = L".bmp";
    // The status bar's part 8 speaks of this command from here on, not of the one before.
    SetProgressText(std::u16string());
    if (!saveFileDialog(&dialog)) return;
    // A dialog that hands back an unterminated buffer must not make the writer read past it.
    path[pathCapacity - 1] = 0;
    const std::u16string saved(reinterpret_cast<const char16_t*>(path));
    const bool png = SaveAsPng(saved, dialog.nFilterIndex == 2);
    if ((png ? SavePng(saved.c_str(), picture) : SaveBitmap(saved.c_str(), picture)).kind != FILE_OK) {
        SetProgressText(SaveFailedText());
        ShowSaveFailedMessage();
        return;
    }
    SetProgressText(SavedFileText(saved));
}
