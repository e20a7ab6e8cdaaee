#pragma once
#include <cstdint>

struct WorkerJob;

// The worker threads of one frame: one per band, started for the frame and gone after it.
// workers_win32.cpp and workers_posix.cpp hold the two platforms' versions.

// Starts a thread that runs WorkerMain(job) at once, bound to logical processor
// job->processor unless that is negative (a refused binding is ignored). Returns false when
// no thread was started; nothing is then left to wait for or release.
bool StartWorker(WorkerJob* job);

// The logical processor the calling thread is running on at this moment, or -1 where the
// system cannot tell.
int32_t CurrentProcessor();

// Called by WorkerMain on the worker's own thread once its band is written.
void SignalWorkerDone(int32_t index);

// Blocks until the worker of band index has signalled, then releases what StartWorker made
// for it. Only for a band whose StartWorker succeeded.
void WaitForWorker(int32_t index);
