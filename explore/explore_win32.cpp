#include "explore/explore_win32.h"

#include "app/shell_win32.h"
#include "explore/explore.h"
#include "export/save_as_win32.h"

// Between frames: serves paints, discards everything else, and reports whether a key was
// pressed. True means stop.
bool PumpUntilEscape(HWND window)
{
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) return false;
    do {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // Taking the quit message off the queue would keep the program running after the
            // run; put it back for the main loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (got < 0) return false;
        if (message.message == WM_PAINT) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        } else if (message.message == WM_KEYDOWN) {
            if (message.hwnd == window && message.wParam == VK_ESCAPE) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            return true;
        }
    } while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    return false;
}

static HWND ExploreWindow(void* context)
{
    return static_cast<HWND>(context);
}

static bool ExploreStopRequested(void* context)
{
    return PumpUntilEscape(ExploreWindow(context));
}

static void ExploreShowStatus(void*, int part, const std::u16string& text)
{
    SetStatusText(part, text);
}

static bool ExploreRender(void*)
{
    return shellServices.renderFrame();
}

static void ExplorePresentFrame(void* context)
{
    // The paint only copies the frame: needsRecompute stays as it is.
    InvalidateRect(ExploreWindow(context), nullptr, TRUE);
    UpdateWindow(ExploreWindow(context));
}

static void ExploreSaveError(void*, const std::u16string&)
{
    ShowSaveFailedMessage();
}

void RunExploration(HWND window)
{
    ExploreHost host{window, ExploreStopRequested, ExploreShowStatus, ExploreRender,
                     ExplorePresentFrame, ExploreSaveError, nullptr};
    ExploreRunOptions options{nullptr, std::u16string()};
    ExploreResult result = RunExplorationLoop(host, options);
    switch (result.start) {
    case EXPLORE_NO_MEMORY:
        ShowOutOfMemoryMessage(window);
        return;
    case EXPLORE_NO_REPORT:
        ShowSaveFailedMessage();
        return;
    case EXPLORE_STARTED:
        break;
    }
    if (result.end == EXPLORE_END_RENDER_FAILED || result.end == EXPLORE_END_NO_MEMORY) ShowOutOfMemoryMessage(window);
    if (!result.reportComplete) ShowSaveFailedMessage();
}
