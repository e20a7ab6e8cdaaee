#include "cli/console.h"
#include "export/file_io.h"
#include "render/text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

static void PutLine(std::FILE* stream, const std::u16string& text)
{
    std::string line = ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
    // A failed write is not retried at the next line.
    std::clearerr(stream);
}

void PrintLine(const std::u16string& text) { PutLine(stdout, text); }
void PrintErrorLine(const std::u16string& text) { PutLine(stderr, text); }

static volatile std::sig_atomic_t stopMode = STOP_AT_ONCE;
static volatile std::sig_atomic_t stopStatus = 0;

// Only async-signal-safe calls: the slots of the temporary files are plain memory.
extern "C" void OnStopSignal(int signal)
{
    if (stopMode == STOP_AFTER_FRAME && stopStatus == 0) {
        stopStatus = 128 + signal;
        return;
    }
    RemoveOpenTemporaryFiles();
    _exit(128 + signal);
}

// Any other signal that would end the process: the temporary files go, then the signal takes
// its usual course (a core dump, the status a shell shows: 128 + its number), as if it had not
// been caught. Between a file's rename and its record every one of them waits (HoldEndingSignals).
extern "C" void OnEndingSignal(int signal)
{
    RemoveOpenTemporaryFiles();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Whether the signal's default action ends the process and the tool handles it as OnEndingSignal
// does: every signal but the stop requests, those ignored above, those that cannot be caught and
// those whose default is to be ignored or to stop or continue the process. Counting up to NSIG
// takes in whatever the system adds (SIGXCPU, SIGPWR, SIGIO, SIGSTKFLT, the real-time signals).
static bool IsEndingSignal(int signal)
{
    switch (signal) {
    case SIGINT: case SIGTERM: case SIGHUP:
    case SIGPIPE: case SIGXFSZ:
    case SIGKILL: case SIGSTOP:
    case SIGCHLD: case SIGCONT: case SIGTSTP: case SIGTTIN: case SIGTTOU: case SIGURG: case SIGWINCH:
#ifdef SIGINFO
    case SIGINFO:
#endif
        return false;
    default:
        return true;
    }
}

static void PrepareRenameSeam();

void PrepareConsole()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free number, which is this one.
        int opened = open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0) close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second request waits until the handler for the first has returned.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started the tool (nohup) stays ignored.
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    struct sigaction ending = {};
    ending.sa_handler = OnEndingSignal;
    sigemptyset(&ending.sa_mask);
    // A fault inside the handler itself must still end the process.
    ending.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!IsEndingSignal(signal)) continue;
        // The C library's own signals (between the classic and the real-time ones) refuse.
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &ending, nullptr);
    }
    PrepareRenameSeam();
}

// Test seam: MANDELBROT_TEST_SIGNAL_AFTER_RENAME=SIGNAL[,SIGNAL...][:N] raises the signals,
// one after the other, right after the N-th rename of a saved file (the first by default): the
// moment between a file's arrival and its record that no stop may split, without timing.
static int seamSignals[4];
static int seamSignalCount = 0;
static long seamRenamesLeft = 0;

static void RaiseAfterRename()
{
    if (--seamRenamesLeft != 0) return;
    for (int i = 0; i < seamSignalCount; ++i) raise(seamSignals[i]);
}

static void PrepareRenameSeam()
{
    const char* seam = std::getenv("MANDELBROT_TEST_SIGNAL_AFTER_RENAME");
    if (!seam) return;
    const char* at = seam;
    for (;;) {
        char* rest = nullptr;
        long signal = std::strtol(at, &rest, 10);
        if (rest == at || signal <= 0 || signal >= NSIG || seamSignalCount == 4) return;
        seamSignals[seamSignalCount++] = static_cast<int>(signal);
        at = rest;
        if (*at != ',') break;
        ++at;
    }
    long count = *at == ':' ? std::strtol(at + 1, nullptr, 10) : 1;
    if (count <= 0) return;
    seamRenamesLeft = count;
    afterCommitRename = RaiseAfterRename;
}

void SetStopMode(StopMode mode) { stopMode = mode; }

int StopRequestStatus() { return stopStatus; }
