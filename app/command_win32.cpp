/*
 * Carries out the main window's menu commands. OnCommand turns the identifier into an action, runs
 * its handler to the end, modal dialogs included, and only then updates mouseMode and the status
 * message. Zoom out is handled here by changing the shared view and requesting a repaint.
 */
#include "app/shell_win32.h"

#include "app/command_table.h"
#include "app/shell.h"
#include "app/status_text.h"
#include "app/autozoom_win32.h"
#include "app/options_win32.h"
#include "app/copy_win32.h"
#include "app/save_as_win32.h"
#include "nav/history.h"
#include "nav/navigation.h"
#include "render/render_settings.h"

static void RunZoomOut(HWND window)
{
    // A view that cannot grow any more is no new view: no frame, no history entry.
    if (!ZoomOutView(&renderSettings.view)) return;
    // The anchor is settled after the view has changed, in the same order as for a view changed by
    // the mouse.
    SettleAnchor(&renderSettings);
    needsRecompute = 1;
    pushHistoryPending = 1;
    InvalidateMainWindow(window);
}

void OnCommand(HWND window, WPARAM wParam)
{
    unsigned command = LOWORD(wParam);
    CommandAction action = CommandActionOf(command);
    switch (action) {
    case COMMAND_SAVEAS:
        RunSaveAsCommand(window);
        break;
    case COMMAND_COPY:
        RunCopyCommand(window);
        break;
    case COMMAND_EXIT:
        SendMessageW(window, WM_CLOSE, 0, 0);
        // WM_CLOSE has been handled by the time SendMessageW returns, so mode and status are left
        // alone.
        return;
    case COMMAND_BACK:
        RunHistoryBack(window);
        break;
    case COMMAND_FORWARD:
        RunHistoryForward(window);
        break;
    case COMMAND_ZOOMOUT:
        RunZoomOut(window);
        break;
    case COMMAND_OPTIONS:
        RunOptionsCommand(window);
        break;
    case COMMAND_AUTOZOOM:
        RunAutoZoomCommand(window);
        break;
    case COMMAND_SELECT_MODE:
    case COMMAND_NONE:
        break;
    }
    mouseMode = MouseModeAfterCommand(command, mouseMode);
    // A zoom out that changed nothing still gets its mode and label.
    if (action == COMMAND_SELECT_MODE || action == COMMAND_ZOOMOUT) {
        SetStatusText(STATUS_MESSAGE, CommandStatusText(command));
    }
}
