#pragma once
#include <windows.h>

// IDM_AUTOZOOM: the auto-zoom dialog, then the exploration it confirmed.
void RunAutoZoomCommand(HWND window);

// Shows AUTOSET_DLG over the window. True when the user confirmed a usable count (now in
// autoZoomSteps), or when the dialog could not be shown at all (the count stays as it was).
// A count that is refused gets a message box with the reason, and the dialog stays open.
bool RunAutoZoomDialog(HWND window);

// The dialog procedure of AUTOSET_DLG.
INT_PTR CALLBACK AutoZoomDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
