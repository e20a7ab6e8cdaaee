/*
 * Takes the options command's window and returns at once, changing no settings.
 */
#include "dialogs/options_win32.h"

void RunOptionsCommand(HWND window)
{
    (void)window;
}
