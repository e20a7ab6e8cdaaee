// Helper of the screenshot tests: finds the running main window from outside and reports or
// sets its geometry in screen pixels (which are the X display's pixels under Wine).
//   window_probe size W H   resize so that the image area is W x H, then print the geometry
//   window_probe where      print the geometry
//   window_probe wait-gone  wait until no main window exists
//   window_probe fill-dialog ID=TEXT... [click=ID...]  waits for a dialog of the program, sets
//                           the texts of its controls, clicks buttons in order (BM_CLICK)
// Geometry line: "client X Y W H status S" (client origin on screen, client size, status bar height).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static HWND FindMainWindow(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowW(L"kivrel", L"Mandelbrot");
        if (window && IsWindowVisible(window)) return window;
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(100);
    }
}

static int StatusHeight(HWND window)
{
    HWND bar = FindWindowExW(window, nullptr, L"msctls_statusbar32", nullptr);
    if (!bar) return -1;
    RECT rect;
    GetWindowRect(bar, &rect);
    return rect.bottom - rect.top;
}

static void PrintGeometry(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    std::printf("client %ld %ld %ld %ld status %d\n", origin.x, origin.y, client.right, client.bottom,
                StatusHeight(window));
    std::fflush(stdout);
}

static bool ResizeImageArea(HWND window, int width, int height)
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        RECT outer;
        RECT client;
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        int status = StatusHeight(window);
        if (status < 0) return false;
        int dw = width - client.right;
        int dh = height + status - client.bottom;
        if (dw == 0 && dh == 0) return true;
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + dw, outer.bottom - outer.top + dh,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(200);
    }
    return false;
}

struct DialogSearch {
    DWORD process;
    HWND found;
};

static BOOL CALLBACK FindProgramDialog(HWND window, LPARAM lParam)
{
    DialogSearch* search = reinterpret_cast<DialogSearch*>(lParam);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Controls are found by identifier; texts are plain ASCII here (numbers).
static int FillDialog(HWND window, int count, char** args)
{
    DialogSearch search = {0, nullptr};
    GetWindowThreadProcessId(window, &search.process);
    DWORD start = GetTickCount();
    while (!search.found) {
        EnumWindows(FindProgramDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found) break;
        if (GetTickCount() - start > 15000) {
            std::fprintf(stderr, "window_probe: no dialog\n");
            return 1;
        }
        Sleep(100);
    }
    Sleep(300);
    for (int i = 0; i < count; ++i) {
        const char* arg = args[i];
        const char* equals = std::strchr(arg, '=');
        if (!equals) continue;
        if (std::strncmp(arg, "click=", 6) == 0) {
            HWND button = GetDlgItem(search.found, std::atoi(equals + 1));
            if (!button) return 1;
            SendMessageW(button, BM_CLICK, 0, 0);
            continue;
        }
        wchar_t text[64] = {};
        for (int k = 0; k < 63 && equals[1 + k]; ++k) text[k] = static_cast<wchar_t>(equals[1 + k]);
        if (!SetDlgItemTextW(search.found, std::atoi(arg), text)) return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "wait-gone") == 0) {
        DWORD start = GetTickCount();
        while (FindWindowW(L"kivrel", L"Mandelbrot")) {
            if (GetTickCount() - start > 15000) return 1;
            Sleep(100);
        }
        return 0;
    }
    HWND window = FindMainWindow(30000);
    if (!window) {
        std::fprintf(stderr, "window_probe: no main window\n");
        return 1;
    }
    if (argc >= 4 && std::strcmp(argv[1], "size") == 0) {
        if (!ResizeImageArea(window, std::atoi(argv[2]), std::atoi(argv[3]))) {
            std::fprintf(stderr, "window_probe: the window did not take the size\n");
            PrintGeometry(window);
            return 1;
        }
        PrintGeometry(window);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "fill-dialog") == 0) return FillDialog(window, argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "where") == 0) {
        PrintGeometry(window);
        return 0;
    }
    std::fprintf(stderr, "usage: window_probe size W H | where | wait-gone | fill-dialog ID=TEXT... click=ID...\n");
    return 2;
}
