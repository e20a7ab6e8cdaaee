#include "cli/console.h"
#include "export/file_io.h"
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
    std::clearerr(stream);
}

void PrintLine(const std::u16string& text) { PutLine(stdout, STD_OUTPUT_HANDLE, text); }
void PrintErrorLine(const std::u16string& text) { PutLine(stderr, STD_ERROR_HANDLE, text); }

static volatile LONG stopMode = STOP_AT_ONCE;
static volatile LONG stopStatus = 0;

static void EndAtOnce(int status)
{
    RemoveOpenTemporaryFiles();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
}

// Runs on a thread of its own that the system starts for each event.
static BOOL WINAPI OnConsoleEvent(DWORD event)
{
    int status = 0;
    switch (event) {
    case CTRL_C_EVENT: status = 128 + 2; break;       // as SIGINT
    case CTRL_BREAK_EVENT: status = 128 + 21; break;  // as SIGBREAK
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: status = 128 + 1; break;  // the console is going away, as SIGHUP
    default: return FALSE;
    }
    if (stopMode != STOP_AFTER_FRAME || InterlockedCompareExchange(&stopStatus, status, 0) != 0) EndAtOnce(status);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The system ends the process when this returns, or some seconds after the event: give
    // the run that time to finish its frame and page, then end it ourselves.
    for (int waited = 0; waited < 40 && stopMode == STOP_AFTER_FRAME; ++waited) Sleep(100);
    if (stopMode == STOP_AFTER_FRAME) EndAtOnce(status);
    Sleep(INFINITE);
    return TRUE;
}

void PrepareConsole()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SetStopMode(StopMode mode) { InterlockedExchange(&stopMode, mode); }

int StopRequestStatus() { return static_cast<int>(stopStatus); }
