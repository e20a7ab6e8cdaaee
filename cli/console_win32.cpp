#include "cli/console.h"
#include "render/text.h"

#include <windows.h>

#include <cstdio>

static void PutLine(std::FILE* stream, DWORD which, const std::u16string& text)
{
    std::fflush(stream);
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle && GetConsoleMode(handle, &mode)) {
        std::u16string line = text + u"\r\n";
        DWORD written = 0;
        WriteConsoleW(handle, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    // Redirected: UTF-8 bytes, as on every other platform.
    std::string line = ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void PrintLine(const std::u16string& text) { PutLine(stdout, STD_OUTPUT_HANDLE, text); }
void PrintErrorLine(const std::u16string& text) { PutLine(stderr, STD_ERROR_HANDLE, text); }
