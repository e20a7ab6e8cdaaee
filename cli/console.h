#pragma once
#include <string>

// One line of text on standard output or standard error, shown correctly whatever the
// characters: UTF-8 on POSIX and in pipes, the wide console API on a Windows console. A line
// that cannot be written (a closed pipe) is dropped; it never ends the process.
void PrintLine(const std::u16string& text);
void PrintErrorLine(const std::u16string& text);

// How the tool answers a request to stop: Ctrl-C, SIGTERM and SIGHUP on POSIX; Ctrl-C,
// Ctrl-Break and the console's close, log-off and shut-down events on Windows.
enum StopMode {
    STOP_AT_ONCE,      // delete the open temporary files and end with status 128 + n
    STOP_AFTER_FRAME,  // note the first request for the run to see; a second one ends at once
};

// Run once at the start. Makes writing safe: on POSIX a closed standard stream is opened on
// /dev/null (so no file the tool writes takes its number) and SIGPIPE and SIGXFSZ are ignored
// (a closed pipe or a file-size limit fails the write instead of ending the process). Then
// watches for stop requests in STOP_AT_ONCE mode; every other signal that would end the
// process deletes the open temporary files first and then takes its usual course.
void PrepareConsole();

void SetStopMode(StopMode mode);

// 0 while no stop request came; otherwise the exit status for the first one: 128 + the signal
// number (Ctrl-C 130, SIGTERM 143, SIGHUP 129; on Windows Ctrl-Break 149 and the close,
// log-off and shut-down events 129).
int StopRequestStatus();
