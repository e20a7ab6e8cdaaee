#include "render/workers.h"
#include "render/processors.h"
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
    HANDLE thread = CreateThread(nullptr, 0, WorkerEntry, job, 0, nullptr);
    if (!thread) {
        workerEvents[index] = nullptr;
        CloseHandle(event);
        return false;
    }
    // Refused where the process may not run there; the worker then runs anywhere.
    const int32_t processor = job->processor;
    if (processor >= 0 && processor < static_cast<int32_t>(8 * sizeof(DWORD_PTR))) {
        SetThreadAffinityMask(thread, static_cast<DWORD_PTR>(1) << processor);
    }
    CloseHandle(thread);
    return true;
}

ProcessorSet AllowedProcessors()
{
    ProcessorSet set{};
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return set;
    for (int32_t processor = 0; processor < static_cast<int32_t>(8 * sizeof(DWORD_PTR)); ++processor) {
        if (process & (static_cast<DWORD_PTR>(1) << processor)) AddProcessor(&set, processor);
    }
    return set;
}

int32_t CurrentProcessor()
{
    // Looked up rather than imported, so the program still starts on a system without it.
    typedef DWORD(WINAPI * ProcessorNumberFunction)();
    static const ProcessorNumberFunction processorNumber = reinterpret_cast<ProcessorNumberFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentProcessorNumber")));
    if (!processorNumber) return -1;
    // Processors beyond the first group of 64 count as unknown.
    const DWORD processor = processorNumber();
    return processor < 64 ? static_cast<int32_t>(processor) : -1;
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
