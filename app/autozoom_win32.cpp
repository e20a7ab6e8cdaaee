/*
 * Runs the auto-zoom command: a modal dialog asks for the count, and a confirmed dialog leads
 * straight into an exploration run. The dialog procedure fills the field from renderSettings and
 * writes it back there through StoreAutoZoomCount, so the count reaches the run through that
 * shared state and not through a return value.
 */
#include "app/autozoom_win32.h"

#include "app/shell_win32.h"
#include "dialogs/autozoom.h"
#include "dialogs/dialog_ids.h"
#include "app/options_win32.h"
#include "app/explore_win32.h"
#include "render/render_settings.h"

#include <string>

INT_PTR CALLBACK AutoZoomDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        std::u16string text = AutoZoomText(renderSettings);
        SetWindowTextW(GetDlgItem(dialog, IDC_AUTOCOUNT), reinterpret_cast<const wchar_t*>(text.c_str()));
        PlaceDialogAtOwnerClient(dialog);
        // The result goes back to the dialog manager: FALSE once the focus is set here, so that it
        // doesn't move the focus itself.
        return FocusFieldWithSelection(dialog, IDC_AUTOCOUNT);
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK: {
        wchar_t buffer[16] = {};
        // The limit of 16 includes the terminating null, so at most 15 characters reach the check.
        GetDlgItemTextW(dialog, IDC_AUTOCOUNT, buffer, 16);
        std::u16string refusal;
        if (!StoreAutoZoomCount(reinterpret_cast<const char16_t*>(buffer), &renderSettings, &refusal)) {
            // The dialog stays open with the user's text, selected for the correction.
            shellServices.messageBox(dialog, reinterpret_cast<const wchar_t*>(refusal.c_str()), L"Message",
                                     MB_OK | MB_ICONEXCLAMATION);
            HWND field = GetDlgItem(dialog, IDC_AUTOCOUNT);
            SetFocus(field);
            SendMessageW(field, EM_SETSEL, 0, -1);
            return TRUE;
        }
        EndDialog(dialog, IDOK);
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
    // Cancel ends the dialog with 0 and OK with IDOK; a failed creation gives -1, which also
    // counts as true.
    return DialogBoxParamW(GetModuleHandleW(nullptr), L"AUTOSET_DLG", window, AutoZoomDlgProc, 0) != 0;
}

void RunAutoZoomCommand(HWND window)
{
    if (!RunAutoZoomDialog(window)) return;
    RunExploration(window);
}
