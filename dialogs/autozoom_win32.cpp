/*
 * Runs the modal auto-zoom dialog and, when that ends with a nonzero result, the exploration. The
 * count travels through the global renderSettings: the dialog procedure fills the field from it
 * and stores a confirmed count there before the dialog closes, so the new count is in place when
 * RunExploration is called.
 */
#include "dialogs/autozoom_win32.h"

#include "dialogs/autozoom.h"
#include "dialogs/dialog_ids.h"
#include "dialogs/options_win32.h"
#include "explore/explore_win32.h"
#include "render/render_settings.h"

#include <string>

INT_PTR CALLBACK AutoZoomDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        std::u16string text = AutoZoomText(renderSettings);
        SetWindowTextW(GetDlgItem(dialog, IDC_AUTOCOUNT), reinterpret_cast<const wchar_t*>(text.c_str()));
        PlaceDialogAtOwnerClient(dialog);
        return FocusFieldWithSelection(dialog, IDC_AUTOCOUNT);
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK: {
        wchar_t buffer[16] = {};
        GetDlgItemTextW(dialog, IDC_AUTOCOUNT, buffer, 16);
        bool stored = StoreAutoZoomCount(reinterpret_cast<const char16_t*>(buffer), &renderSettings);
        EndDialog(dialog, stored ? IDOK : 0);
        return TRUE;
    }
    case IDCANCEL:
        EndDialog(dialog, 0);
        return FALSE;
    default:
        return FALSE;
    }
}

bool RunAutoZoomDialog(HWND window)
{
    // DialogBoxParamW gives -1 when it fails to create the dialog, and that passes the test too.
    return DialogBoxParamW(GetModuleHandleW(nullptr), L"AUTOSET_DLG", window, AutoZoomDlgProc, 0) != 0;
}

void RunAutoZoomCommand(HWND window)
{
    if (!RunAutoZoomDialog(window)) return;
    RunExploration(window);
}
