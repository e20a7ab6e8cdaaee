#include "render/frame_wait.h"

#include <windows.h>

// One event for the process, made by the first frame that waits with it; manual reset, so a
// raise before the wait is not lost.
static HANDLE frameEvent = nullptr;

bool ArmFrameSignal()
{
    if (!frameEvent) frameEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!frameEvent) return false;
    return ResetEvent(frameEvent) != FALSE;
}

void RaiseFrameSignal()
{
    if (frameEvent) SetEvent(frameEvent);
}

bool AwaitFrameSignal(int32_t milliseconds)
{
    if (!frameEvent) return true;
    const DWORD timeout = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
    // MWMO_INPUTAVAILABLE: messages already in the queue wake the wait too, not only new ones.
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &frameEvent, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) return true;
    // A failed wait must not spin the caller: look at the event alone.
    if (woke == WAIT_FAILED) return WaitForSingleObject(frameEvent, timeout) == WAIT_OBJECT_0;
    return false;
}
