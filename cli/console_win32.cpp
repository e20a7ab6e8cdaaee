#include "cli/console.h"
#include "export/file_io.h"
#include "render/text.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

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
    // A file being put in place and its record are never split: wait for the hold's end (a
    // render that saved its file ends with it held, and its status is its own).
    while (EndingSignalsHeld()) Sleep(1);
    RemoveOpenTemporaryFiles();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
}

// Runs on a thread of its own that the system starts for each event.
static volatile LONG seamEventArrived = 0;

static BOOL WINAPI OnConsoleEvent(DWORD event)
{
    InterlockedIncrement(&seamEventArrived);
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

// Test seam: MANDELBROT_TEST_SIGNAL_AFTER_RENAME=EVENT:N delivers the console event (0 Ctrl-C,
// 1 Ctrl-Break) twice right after the N-th rename of a saved file, as the system would on a
// thread of its own, and returns once the second one is being handled: the moment no stop
// may split, without timing (the first only asks an exploration to stop, the second ends the
// tool at once).
static DWORD seamEvent = 0;
static long seamRenamesLeft = 0;

static DWORD WINAPI SeamEventThread(void*)
{
    OnConsoleEvent(seamEvent);
    return 0;
}

// One thread per event, as the system gives them; each is waited for until its handler runs.
static void DeliverAfterRename()
{
    if (--seamRenamesLeft != 0) return;
    for (LONG delivered = 1; delivered <= 2; ++delivered) {
        HANDLE thread = CreateThread(nullptr, 0, SeamEventThread, nullptr, 0, nullptr);
        if (!thread) return;
        CloseHandle(thread);
        for (int waited = 0; waited < 5000 && seamEventArrived < delivered; ++waited) Sleep(1);
    }
}

static void PrepareRenameSeam()
{
    const wchar_t* seam = _wgetenv(L"MANDELBROT_TEST_SIGNAL_AFTER_RENAME");
    if (!seam) return;
    wchar_t* rest = nullptr;
    long event = wcstol(seam, &rest, 10);
    long count = (rest && *rest == L':') ? wcstol(rest + 1, nullptr, 10) : 1;
    if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) || count <= 0) return;
    seamEvent = static_cast<DWORD>(event);
    seamRenamesLeft = count;
    afterCommitRename = DeliverAfterRename;
}

void PrepareConsole()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    PrepareRenameSeam();
}

void SetStopMode(StopMode mode) { InterlockedExchange(&stopMode, mode); }

int StopRequestStatus() { return static_cast<int>(stopStatus); }
