#include "render/frame_wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// No message queue here: the wait is a plain timed wait for the raise.
static std::mutex frameMutex;
static std::condition_variable frameRaised;
static bool raised = false;

bool ArmFrameSignal()
{
    std::lock_guard<std::mutex> lock(frameMutex);
    raised = false;
    return true;
}

void RaiseFrameSignal()
{
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        raised = true;
    }
    frameRaised.notify_all();
}

bool AwaitFrameSignal(int32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(frameMutex);
    const int32_t wait = milliseconds > 0 ? milliseconds : 0;
    return frameRaised.wait_for(lock, std::chrono::milliseconds(wait), [] { return raised; });
}
