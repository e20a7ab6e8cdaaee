#pragma once
#include <windows.h>

// One exploration run for the main window, inside the handling of its menu command.
void RunExploration(HWND window);
