#pragma once
#include <windows.h>

// IDM_OPTIONS: the options dialog, and applying what it confirmed.
void RunOptionsCommand(HWND window);
