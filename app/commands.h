#pragma once

// Menu command identifiers (plain macros: the resource compiler reads this file too).
#define IDM_SAVEAS 1000
#define IDM_EXIT 1010
#define IDM_COPY 1100
#define IDM_BACK 1200
#define IDM_FORWARD 1210
#define IDM_ZOOMWINDOW 1220
#define IDM_MOVE 1230
#define IDM_ZOOMOUT 1240
#define IDM_OPTIONS 1250
#define IDM_AUTOZOOM 1260

#define IDC_STATUS 100
