#include "dialogs/autozoom_win32.h"

void RunAutoZoomCommand(HWND window)
{
    (void)window;
}
