#pragma once
#include <cstdint>
#include <string>

#include "render/render_frame.h"

// The progress of a long frame as the window's status bar and the tool's terminal line show it.

// While a frame is rendered: nothing for the first progressDelayMs, so quick frames look
// as they always did, then the share of rows done, renewed every progressIntervalMs.
constexpr int64_t progressDelayMs = 500;
constexpr int64_t progressIntervalMs = 250;
struct ProgressDisplay {
    std::u16string lead;  // shown before the share (an exploration's stop hint), or empty
    bool shown;
    int64_t shownAt;      // elapsed milliseconds of the frame at the last renewal
};
// Starts the display of a new frame; the lead stays.
void ResetProgressDisplay(ProgressDisplay* display);
// True, with the text, when part 8 should change now.
bool ProgressUpdate(ProgressDisplay* display, const FrameProgress& progress, std::u16string* text);

// "計算中 37%": the share of rows done, rounded down, 0 to 100.
std::u16string FrameProgressText(int32_t rowsDone, int32_t rows);
