#pragma once
#include <cstdint>

struct WorkerJob;

// The worker threads of one frame: one per band, started for the frame and gone after it.
// workers_win32.cpp and workers_posix.cpp hold the two platforms' versions.

// Starts a thread that runs WorkerMain(job) at once. It may run on any processor the process
// may use: the system places it. Returns false when no thread was started; nothing is then
// left to wait for or release.
bool StartWorker(WorkerJob* job);

// Called by WorkerMain on the worker's own thread once its band is written.
void SignalWorkerDone(int32_t index);

// Blocks until the worker of band index has signalled, then releases what StartWorker made
// for it. Only for a band whose StartWorker succeeded.
void WaitForWorker(int32_t index);
