#pragma once
#include <windows.h>

// IDM_COPY: the frame in view goes on the clipboard as a device-independent bitmap (CF_DIB),
// its own size and pixels. Status part 8 says whether it worked.
void RunCopyCommand(HWND window);
