#include "render/workers.h"
#include "render/render_frame.h"

#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <semaphore.h>

// A worker signals that its band is done before it ends, and the frame goes on as soon as it
// has every signal. Each band slot keeps its thread's stack from frame to frame: threads on
// stacks of their own are made and ended without the system mapping and unmapping memory,
// which would otherwise hold up the next frame's threads (docs/performance.md).
static pthread_t workerThreads[maxWorkers];
static sem_t workerDone[maxWorkers];
static void* workerStacks[maxWorkers];
static constexpr size_t workerStackBytes = 1 << 20;

static void* WorkerEntry(void* job)
{
    WorkerMain(static_cast<WorkerJob*>(job));
    return nullptr;
}

static bool CreateWorkerThread(WorkerJob* job)
{
    const int32_t index = job->index;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ready = true;
    if (!workerStacks[index] && posix_memalign(&workerStacks[index], 4096, workerStackBytes) != 0) {
        workerStacks[index] = nullptr;
    }
    if (workerStacks[index]) ready = pthread_attr_setstack(&attributes, workerStacks[index], workerStackBytes) == 0;
    const bool started = ready && pthread_create(&workerThreads[index], &attributes, WorkerEntry, job) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// Workers are not bound to processors: bound, concurrent one-thread renders all ran on the
// same processor, and a bound worker cannot leave a processor that something else keeps busy,
// while on free processors binding made no frame measurably faster.
bool StartWorker(WorkerJob* job)
{
    const int32_t index = job->index;
    if (index < 0 || index >= maxWorkers) return false;
    if (sem_init(&workerDone[index], 0, 0) != 0) return false;
    if (CreateWorkerThread(job)) return true;
    sem_destroy(&workerDone[index]);
    return false;
}

void SignalWorkerDone(int32_t index)
{
    if (index < 0 || index >= maxWorkers) return;
    sem_post(&workerDone[index]);
}

// The signal first; the thread has nothing left to do but end, so the join that frees its
// stack for the next frame follows at once.
void WaitForWorker(int32_t index)
{
    if (index < 0 || index >= maxWorkers) return;
    while (sem_wait(&workerDone[index]) != 0 && errno == EINTR) {
    }
    pthread_join(workerThreads[index], nullptr);
    sem_destroy(&workerDone[index]);
}
