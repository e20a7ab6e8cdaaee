#pragma once
#include <windows.h>

// One exploration run for the main window, inside the handling of its menu command.
void RunExploration(HWND window);

// The explorer's message pump between frames: the held window's rules (ServeHeldMessages),
// with a key press (WM_KEYDOWN for any window of the thread) or a close asking to stop.
bool PumpUntilEscape(HWND window);
