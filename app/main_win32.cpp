/*
 * Program entry point: hands over to RunMandelbrot and returns its result.
 */
#include <windows.h>

#include "app/shell_win32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    return RunMandelbrot(instance, showCommand);
}
