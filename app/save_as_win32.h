#pragma once
#include <windows.h>
#include <commdlg.h>

// The save-file dialog call; tests replace it to answer without a dialog.
extern BOOL(WINAPI* saveFileDialog)(OPENFILENAMEW* dialog);

// IDM_SAVEAS: asks for a file name and type (BMP, the default, or PNG), then writes the frame
// buffer there.
void RunSaveAsCommand(HWND window);

// The box that tells the user a file could not be written.
void ShowSaveFailedMessage();
