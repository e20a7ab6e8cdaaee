/*
 * Holds the shell state and a snapshot of the settings and history that belong to the picture on
 * screen. NoteShownFrame takes the snapshot when a frame is complete, and RestoreShownFrame puts
 * it back when the next one did not come.
 */
#include "app/shell.h"

#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"

int clientWidth = 0;
int clientHeight = 0;
// Starts at 1 so that the first paint renders.
int needsRecompute = 1;
ShownState shownState = {};

const int StatusPartEdges[statusPartCount] = {60, 120, 180, 240, 280, 320, 480, 639, -1};

void NoteShownFrame()
{
    shownState.frameShown = true;
    shownState.settings = renderSettings;
    shownState.history = viewHistory;
    DropReplacedFrameBuffer();
}

bool RestoreShownFrame()
{
    if (!shownState.frameShown) return false;
    RestoreReplacedFrameBuffer();
    RenderSettings restored = shownState.settings;
    restored.autoZoomSteps = renderSettings.autoZoomSteps;
    const bool layoutChanged = restored.imageWidth != renderSettings.imageWidth ||
                               restored.imageHeight != renderSettings.imageHeight ||
                               restored.threadCount != renderSettings.threadCount;
    if (layoutChanged) {
        // The buffers that exist may have been made for the frame that did not come.
        FreeWorkerBuffers(maxWorkers);
        restored.workerBuffersStale = true;
    } else {
        // With an unchanged layout the present flag is kept, because the snapshot's flag may be
        // older than the buffers.
        restored.workerBuffersStale = renderSettings.workerBuffersStale;
    }
    renderSettings = restored;
    viewHistory = shownState.history;
    return true;
}
