#pragma once
#include <cstdint>

// The signal that the last worker of a frame raises, and the wait for it of the thread that
// started the frame. frame_wait_win32.cpp and frame_wait_posix.cpp hold the two platforms'
// versions.

// Clears the signal before a frame's workers start. False when the system gave no signal
// object; the frame is then waited for without it.
bool ArmFrameSignal();

// Called by the worker that finishes a frame's last rows.
void RaiseFrameSignal();

// Waits until the signal is raised or `milliseconds` have passed. On Windows it also returns
// as soon as a message, posted or sent, waits for the calling thread. True when the signal is
// raised.
bool AwaitFrameSignal(int32_t milliseconds);
