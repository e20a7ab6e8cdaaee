/*
 * Steps through the view history and greys the menu items that lead nowhere. A step only changes
 * state and invalidates; the next paint renders the view, and OnPaint then updates the items.
 */
#include "app/shell_win32.h"

#include "app/commands.h"
#include "app/shell.h"
#include "nav/history.h"
#include "render/render_settings.h"

// Stepping through the history never records a view: the push flag is left alone.
void RunHistoryBack(HWND window)
{
    // A refused step asks for neither a frame nor a repaint.
    if (!HistoryBack(&viewHistory, &renderSettings)) return;
    needsRecompute = 1;
    InvalidateMainWindow(window);
}

void RunHistoryForward(HWND window)
{
    if (!HistoryForward(&viewHistory, &renderSettings)) return;
    needsRecompute = 1;
    InvalidateMainWindow(window);
}

void UpdateHistoryMenu(HWND window)
{
    HMENU menu = GetMenu(window);
    if (!menu) return;
    EnableMenuItem(menu, IDM_BACK, MF_BYCOMMAND | (CanGoBack(viewHistory) ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(menu, IDM_FORWARD, MF_BYCOMMAND | (CanGoForward(viewHistory) ? MF_ENABLED : MF_GRAYED));
}
