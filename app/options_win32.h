#pragma once
#include <windows.h>

// IDM_OPTIONS: the options dialog, and applying what it confirmed.
void RunOptionsCommand(HWND window);

// The dialog procedure of ALLSET_DLG. A confirmed dialog leaves the settings it asks for with
// the command, which applies them; the process-wide settings change only there.
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Processor probes that decide whether the SSE, SSE2, AVX and AVX2 buttons are enabled (tests
// replace them).
struct OptionsDialogProbes {
    bool (*hasSse)();
    bool (*hasSse2)();
    bool (*hasAvx)();
    bool (*hasAvx2)();
};
extern OptionsDialogProbes optionsDialogProbes;

// Moves a dialog to the top-left corner of its owner's client area, where its template puts it.
void PlaceDialogAtOwnerClient(HWND dialog);

// Gives a field of the dialog the keyboard focus with all its text selected, so that what the
// user types replaces it. WM_INITDIALOG returns the result: FALSE once the focus is placed (the
// dialog manager must not move it again), TRUE when there is no such field.
BOOL FocusFieldWithSelection(HWND dialog, int id);
