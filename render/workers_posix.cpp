#include "render/workers.h"
#include "render/render_frame.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

// As on Windows, a worker signals that its band is done and then ends by itself: the threads
// are detached and the frame waits for the signals only, not for the threads to be gone.
static sem_t workerDone[maxWorkers];

static void* WorkerEntry(void* job)
{
    WorkerMain(static_cast<WorkerJob*>(job));
    return nullptr;
}

// The set of just this processor, or false where the process may not run on it.
static bool OneProcessor(int processor, cpu_set_t* one)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    if (!CPU_ISSET(processor, &allowed)) return false;
    CPU_ZERO(one);
    CPU_SET(processor, one);
    return true;
}

// The thread is created already bound, so it never starts on (and takes time from) the
// processor of the thread that is still starting the others.
static bool CreateWorkerThread(WorkerJob* job, const cpu_set_t* processor)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ready = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
    if (ready && processor) ready = pthread_attr_setaffinity_np(&attributes, sizeof *processor, processor) == 0;
    pthread_t thread;
    const bool started = ready && pthread_create(&thread, &attributes, WorkerEntry, job) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

bool StartWorker(WorkerJob* job)
{
    const int32_t index = job->index;
    if (index < 0 || index >= maxWorkers) return false;
    if (sem_init(&workerDone[index], 0, 0) != 0) return false;
    cpu_set_t one;
    const bool bound = OneProcessor(index % 32, &one);
    // A refused binding leaves the default affinity.
    if (CreateWorkerThread(job, bound ? &one : nullptr) || (bound && CreateWorkerThread(job, nullptr))) return true;
    sem_destroy(&workerDone[index]);
    return false;
}

void SignalWorkerDone(int32_t index)
{
    if (index < 0 || index >= maxWorkers) return;
    sem_post(&workerDone[index]);
}

void WaitForWorker(int32_t index)
{
    if (index < 0 || index >= maxWorkers) return;
    while (sem_wait(&workerDone[index]) != 0 && errno == EINTR) {
    }
    sem_destroy(&workerDone[index]);
}
