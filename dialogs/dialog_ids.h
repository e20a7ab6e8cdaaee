#pragma once

// Control identifiers of ALLSET_DLG and AUTOSET_DLG (plain macros: the resource compiler reads this file too).
#define IDC_XMIN 2000
#define IDC_XMAX 2010
#define IDC_YMIN 2020
#define IDC_YMAX 2030
#define IDC_WIDTH 2100
#define IDC_HEIGHT 2110
#define IDC_COLORS 2200
#define IDC_THREADS 2210
#define IDC_SCHEME 2220
#define IDC_FPU 2300
#define IDC_SSE 2310
#define IDC_CPP 2320
#define IDC_SSE2 2330
#define IDC_AVX 2340
#define IDC_AVX2 2350
#define IDC_DEEP 2360
#define IDC_DEFAULTS 2400
#define IDC_AUTOCOUNT 2410
