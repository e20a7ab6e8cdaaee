#include "render/workers.h"
#include "render/render_frame.h"

#include <cerrno>
#include <pthread.h>
#include <semaphore.h>

// A worker signals that its band is done before it ends, and the frame goes on as soon as it
// has every signal.
static pthread_t workerThreads[maxWorkers];
static sem_t workerDone[maxWorkers];

static void* WorkerEntry(void* job)
{
    WorkerMain(static_cast<WorkerJob*>(job));
    return nullptr;
}

// Workers are not bound to processors: bound, concurrent one-thread renders all ran on the
// same processor, and a bound worker cannot leave a processor that something else keeps busy,
// while on free processors binding made no frame measurably faster.
bool StartWorker(WorkerJob* job)
{
    const int32_t index = job->index;
    if (index < 0 || index >= maxWorkers) return false;
    if (sem_init(&workerDone[index], 0, 0) != 0) return false;
    if (pthread_create(&workerThreads[index], nullptr, WorkerEntry, job) == 0) return true;
    sem_destroy(&workerDone[index]);
    return false;
}

void SignalWorkerDone(int32_t index)
{
    if (index < 0 || index >= maxWorkers) return;
    sem_post(&workerDone[index]);
}

// The signal first; the thread has nothing left to do but end, so the join follows at once.
void WaitForWorker(int32_t index)
{
    if (index < 0 || index >= maxWorkers) return;
    while (sem_wait(&workerDone[index]) != 0 && errno == EINTR) {
    }
    pthread_join(workerThreads[index], nullptr);
    sem_destroy(&workerDone[index]);
}
