/*
 * Creates the status bar, writes its parts and measures the height it leaves for the picture.
 * While StatusBar is null, texts are dropped and the whole client height counts as image.
 */
#include "app/shell_win32.h"

#include <commctrl.h>

#include "app/commands.h"
#include "app/shell.h"
#include "app/status_text.h"

void CreateStatusBar(HWND window)
{
    // Position and size are zero because the control places itself; OnSize forwards WM_SIZE for
    // that.
    StatusBar = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_BOTTOM,
                                0, 0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS)),
                                appInstance, nullptr);
}

void SetStatusText(int part, const char16_t* text)
{
    if (!StatusBar) return;
    // char16_t and wchar_t are both 16 bits wide on Windows, so the pointer can be passed
    // unconverted.
    SendMessageW(StatusBar, SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
}

void SetStatusText(int part, const std::u16string& text)
{
    SetStatusText(part, text.c_str());
}

void GetClientSize(HWND window, int* width, int* height)
{
    RECT rect = {};
    GetClientRect(window, &rect);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
}

int WindowImageHeight()
{
    int statusWidth = 0;
    int statusHeight = 0;
    if (StatusBar) GetClientSize(StatusBar, &statusWidth, &statusHeight);
    return ImageAreaHeight(clientHeight, statusHeight);
}
