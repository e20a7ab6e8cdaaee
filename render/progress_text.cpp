/*
 * Decides when a running frame's progress text is due and composes it. A refused update leaves
 * both the display and the caller's text as they were; an accepted one restarts the interval from
 * the frame's elapsed time.
 */
#include "render/progress_text.h"

#include "render/text.h"

namespace {
constexpr size_t textCapacity = 256;
}

void ResetProgressDisplay(ProgressDisplay* display)
{
    display->shown = false;
    display->shownAt = 0;
}

bool ProgressUpdate(ProgressDisplay* display, const FrameProgress& progress, std::u16string* text)
{
    const int64_t elapsed = progress.elapsedMilliseconds;
    if (elapsed < progressDelayMs) return false;
    if (display->shown && elapsed - display->shownAt < progressIntervalMs) return false;
    display->shown = true;
    display->shownAt = elapsed;
    const std::u16string share = FrameProgressText(progress.rowsDone, progress.rows);
    *text = display->lead.empty() ? share : display->lead + u"  " + share;
    return true;
}

std::u16string FrameProgressText(int32_t rowsDone, int32_t rows)
{
    int64_t percent = 0;
    // Rows past the end count as rows, and the product is widened to 64 bits first: 299 of 800
    // gives 29900 / 800 = 37.
    if (rows > 0 && rowsDone > 0) percent = static_cast<int64_t>(rowsDone < rows ? rowsDone : rows) * 100 / rows;
    return FormatText(textCapacity, u"計算中 %i%%", static_cast<int>(percent));
}
