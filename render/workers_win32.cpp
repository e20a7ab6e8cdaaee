#include "render/workers.h"
#include "render/render_frame.h"

#include <windows.h>

// One event per band, valid only while a frame is computed. The events are unnamed, so two
// running copies of the program never share them.
static HANDLE workerEvents[maxWorkers];

static DWORD WINAPI WorkerEntry(LPVOID job)
{
    return static_cast<DWORD>(WorkerMain(static_cast<WorkerJob*>(job)));
}

bool StartWorker(WorkerJob* job)
{
    const int32_t index = job->index;
    if (index < 0 || index >= maxWorkers) return false;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) return false;
    workerEvents[index] = event;
    // The worker may run on any processor of the process, as the system places it: bound
    // workers piled onto one processor when several renders ran at once.
    HANDLE thread = CreateThread(nullptr, 0, WorkerEntry, job, 0, nullptr);
    if (!thread) {
        workerEvents[index] = nullptr;
        CloseHandle(event);
        return false;
    }
    CloseHandle(thread);
    return true;
}

void SignalWorkerDone(int32_t index)
{
    if (index < 0 || index >= maxWorkers || !workerEvents[index]) return;
    SetEvent(workerEvents[index]);
}

void WaitForWorker(int32_t index)
{
    if (index < 0 || index >= maxWorkers || !workerEvents[index]) return;
    WaitForSingleObject(workerEvents[index], INFINITE);
    CloseHandle(workerEvents[index]);
    workerEvents[index] = nullptr;
}
