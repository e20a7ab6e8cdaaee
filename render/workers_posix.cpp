#include "render/workers.h"
#include "render/render_frame.h"

#include <pthread.h>
#include <sched.h>

static pthread_t workerThreads[maxWorkers];

static void* WorkerEntry(void* job)
{
    WorkerMain(static_cast<WorkerJob*>(job));
    return nullptr;
}

static void BindToProcessor(pthread_t thread, int processor)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    if (!CPU_ISSET(processor, &allowed)) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pthread_setaffinity_np(thread, sizeof one, &one);  // a refusal leaves the default affinity
}

bool StartWorker(WorkerJob* job)
{
    const int32_t index = job->index;
    if (index < 0 || index >= maxWorkers) return false;
    if (pthread_create(&workerThreads[index], nullptr, WorkerEntry, job) != 0) return false;
    BindToProcessor(workerThreads[index], index % 32);
    return true;
}

// Joining the thread is the completion signal here: it returns only after WorkerMain has.
void SignalWorkerDone(int32_t) {}

void WaitForWorker(int32_t index)
{
    if (index < 0 || index >= maxWorkers) return;
    pthread_join(workerThreads[index], nullptr);
}
