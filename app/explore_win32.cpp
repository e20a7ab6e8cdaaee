#include "app/explore_win32.h"

#include <cstring>

#include "app/shell.h"
#include "app/shell_win32.h"
#include "explore/explore.h"
#include "app/save_as_win32.h"
#include "nav/history.h"
#include "render/render_settings.h"

// Between frames: serves what the window needs, drops input and reports whether a key was
// pressed or a close came. True means stop.
bool PumpUntilEscape(HWND window)
{
    return ServeHeldMessages(window, true);
}

// One run of the window: its window, whether the last render came back without a frame, and
// whether the last frame's save showed its message box.
struct WindowRun {
    HWND window;
    bool renderFailed;
    bool saveBoxForLastFrame;
    int framesShown;
};

static HWND ExploreWindow(void* context)
{
    return static_cast<WindowRun*>(context)->window;
}

static bool ExploreStopRequested(void* context)
{
    WindowRun* run = static_cast<WindowRun*>(context);
    // Asked after a frame that did not finish: a stop only when the user cancelled it.
    if (run->renderFailed) return frameHold.cancelled;
    return PumpUntilEscape(run->window) || frameHold.cancelRequested;
}

static void ExploreShowStatus(void*, int part, const std::u16string& text)
{
    SetStatusText(part, text);
}

static bool ExploreRender(void* context)
{
    frameHold.cancelled = false;
    const bool rendered = shellServices.renderFrame();
    static_cast<WindowRun*>(context)->renderFailed = !rendered;
    if (rendered) ++static_cast<WindowRun*>(context)->framesShown;
    // The view that did not come is no longer shown in parts 0-3 nor kept in the settings.
    if (!rendered) RestoreShownStatus();
    static_cast<WindowRun*>(context)->saveBoxForLastFrame = false;
    return rendered;
}

static void ExplorePresentFrame(void* context)
{
    // The paint only copies the frame: needsRecompute stays as it is.
    InvalidateRect(ExploreWindow(context), nullptr, TRUE);
    UpdateWindow(ExploreWindow(context));
}

static void ExploreSaveError(void* context, const std::u16string&, const FileFailure&)
{
    ShowSaveFailedMessage();
    static_cast<WindowRun*>(context)->saveBoxForLastFrame = true;
}

static bool SameEntry(const HistoryEntry& entry, const RenderSettings& settings)
{
    return entry.xMin == settings.view.xMin && entry.xMax == settings.view.xMax && entry.yMin == settings.view.yMin &&
           entry.yMax == settings.view.yMax && entry.colorCount == settings.colorCount &&
           entry.maxIterations == settings.maxIterations &&
           std::memcmp(&entry.anchor, &settings.anchor, sizeof(DeepPoint)) == 0;
}

// After a run that showed frames, the view it started from and the one it ended on are
// history entries: Back leads from the last frame (often a view of one colour) to where the
// user started the run.
static void RecordRunInHistory(HWND window, const RenderSettings& start, int framesShown)
{
    if (framesShown == 0 || !shownState.frameShown) return;
    const RenderSettings& end = shownState.settings;
    if (!SameEntry(HistorySlot(viewHistory, viewHistory.cursor), start)) PushHistory(&viewHistory, start);
    if (!SameEntry(HistorySlot(viewHistory, viewHistory.cursor), end)) PushHistory(&viewHistory, end);
    shownState.history = viewHistory;
    UpdateHistoryMenu(window);
}

// The run with the window held throughout: a key press stops it, even in the middle of a
// frame, and a close waits for the page to be finished.
void RunExploration(HWND window)
{
    HoldWindow();
    frameHold.anyKeyCancels = true;
    frameHold.progress.lead = ExploreStopHintText();
    SetProgressText(frameHold.progress.lead);
    WindowRun run{window, false, false, 0};
    const RenderSettings start = renderSettings;
    ExploreHost host{&run, ExploreStopRequested, ExploreShowStatus, ExploreRender,
                     ExplorePresentFrame, ExploreSaveError, nullptr};
    ExploreRunOptions options{nullptr, std::u16string()};
    ExploreResult result = RunExplorationLoop(host, options);
    // A run that ends by its count or by a key between frames has already computed the next
    // view, which is never rendered; the mouse maps through the settings' view, so they keep
    // the view of the frame on screen.
    if (shownState.frameShown) {
        renderSettings.view = shownState.settings.view;
        renderSettings.anchor = shownState.settings.anchor;
    }
    RecordRunInHistory(window, start, run.framesShown);
    frameHold.anyKeyCancels = false;
    frameHold.progress.lead.clear();
    SetProgressText(result.start == EXPLORE_STARTED ? ExploreEndText(result.runFolder, result.savedImageCount)
                                                    : std::u16string());
    switch (result.start) {
    case EXPLORE_NO_MEMORY:
        ShowOutOfMemoryMessage(window);
        break;
    case EXPLORE_NO_REPORT:
        ShowSaveFailedMessage();
        break;
    case EXPLORE_STARTED:
        if (result.end == EXPLORE_END_RENDER_FAILED || result.end == EXPLORE_END_NO_MEMORY) ShowOutOfMemoryMessage(window);
        // A run that ends because nothing more can be saved shows one box: the failed image's,
        // or else the page's.
        if ((result.end == EXPLORE_END_PAGE_FAILED || !result.reportComplete) && !run.saveBoxForLastFrame)
            ShowSaveFailedMessage();
        break;
    }
    ReleaseHold(window);
}
