#pragma once
#include <windows.h>

// One exploration run for the main window, inside the handling of its menu command.
void RunExploration(HWND window);

// The explorer's message pump between frames: paints are dispatched, a key press (WM_KEYDOWN
// for any window of the thread) asks to stop, every other message is discarded.
bool PumpUntilEscape(HWND window);
