#include "render/workers.h"
#include "render/processors.h"
#include "render/render_frame.h"

#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

// A worker signals that its band is done before it ends, and the frame goes on as soon as it
// has every signal. Each band slot keeps its thread's stack from frame to frame: threads on
// stacks of their own are made and ended without the system mapping and unmapping memory,
// which would otherwise hold up the next frame's threads.
static pthread_t workerThreads[maxWorkers];
static sem_t workerDone[maxWorkers];
static void* workerStacks[maxWorkers];
static constexpr size_t workerStackBytes = 1 << 20;

static void* WorkerEntry(void* job)
{
    WorkerMain(static_cast<WorkerJob*>(job));
    return nullptr;
}

ProcessorSet AllowedProcessors()
{
    ProcessorSet set{};
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return set;
    for (int processor = 0; processor < CPU_SETSIZE && set.count < maxSetProcessors; ++processor) {
        if (CPU_ISSET(processor, &allowed)) AddProcessor(&set, processor);
    }
    return set;
}

// The thread is created already bound, so it starts on its own processor rather than first
// beside the thread that is still starting the others.
static bool CreateWorkerThread(WorkerJob* job, const cpu_set_t* processor)
{
    const int32_t index = job->index;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ready = true;
    if (!workerStacks[index] && posix_memalign(&workerStacks[index], 4096, workerStackBytes) != 0) {
        workerStacks[index] = nullptr;
    }
    if (workerStacks[index]) ready = pthread_attr_setstack(&attributes, workerStacks[index], workerStackBytes) == 0;
    if (ready && processor) ready = pthread_attr_setaffinity_np(&attributes, sizeof *processor, processor) == 0;
    const bool started = ready && pthread_create(&workerThreads[index], &attributes, WorkerEntry, job) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

bool StartWorker(WorkerJob* job)
{
    const int32_t index = job->index;
    if (index < 0 || index >= maxWorkers) return false;
    if (sem_init(&workerDone[index], 0, 0) != 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    const bool bound = job->processor >= 0 && job->processor < CPU_SETSIZE;
    if (bound) CPU_SET(job->processor, &one);
    // A refused binding leaves the default affinity.
    if (CreateWorkerThread(job, bound ? &one : nullptr) || (bound && CreateWorkerThread(job, nullptr))) return true;
    sem_destroy(&workerDone[index]);
    return false;
}

int32_t CurrentProcessor()
{
    return sched_getcpu();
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
