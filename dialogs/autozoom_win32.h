#pragma once
#include <windows.h>

// IDM_AUTOZOOM: the auto-zoom dialog, then the exploration it confirmed.
void RunAutoZoomCommand(HWND window);
