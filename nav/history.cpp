#include "nav/history.h"

ViewHistory viewHistory{{0}, {0}, {0}, {0}, {0}, {0}, {}, {0}, 0, 0, 1};
int pushHistoryPending = 0;

static bool ValidSlot(int slot)
{
    return slot >= 0 && slot < historySlots;
}

// The ring's bookkeeping is only ever written here, but a record that breaks it must still
// not index outside the arrays.
static bool RingUsable(const ViewHistory& history)
{
    return ValidSlot(history.head) && ValidSlot(history.cursor) && history.count >= 1 &&
           history.count <= historySlots;
}

static void StoreSlot(ViewHistory* history, int slot, const RenderSettings& settings)
{
    history->xMin[slot] = settings.view.xMin;
    history->xMax[slot] = settings.view.xMax;
    history->yMin[slot] = settings.view.yMin;
    history->yMax[slot] = settings.view.yMax;
    history->colorCount[slot] = settings.colorCount;
    history->maxIterations[slot] = settings.maxIterations;
    history->anchor[slot] = settings.anchor;
    history->colorScheme[slot] = settings.colorScheme;
}

static void LoadSlot(const ViewHistory& history, int slot, RenderSettings* settings)
{
    HistoryEntry entry = HistorySlot(history, slot);
    settings->view = ViewRect{entry.xMin, entry.xMax, entry.yMin, entry.yMax};
    settings->colorCount = entry.colorCount;
    settings->maxIterations = entry.maxIterations;
    settings->anchor = entry.anchor;
    settings->colorScheme = entry.colorScheme;
    SettleAnchor(settings);
}

// Steps the cursor is behind the newest entry.
static int StepsBehind(const ViewHistory& history)
{
    int d = history.head - history.cursor;
    if (d < 0) d += historySlots;
    return d;
}

HistoryEntry HistorySlot(const ViewHistory& history, int slot)
{
    if (!ValidSlot(slot)) return HistoryEntry{0.0, 0.0, 0.0, 0.0, 0, 0, DeepPoint{}, 0};
    return HistoryEntry{history.xMin[slot],       history.xMax[slot],
                        history.yMin[slot],       history.yMax[slot],
                        history.colorCount[slot], history.maxIterations[slot],
                        history.anchor[slot],     history.colorScheme[slot]};
}

void InitHistory(ViewHistory* history, const RenderSettings& settings)
{
    *history = ViewHistory{};
    StoreSlot(history, 0, settings);
    history->count = 1;
    history->head = 0;
    history->cursor = 0;
}

void PushHistory(ViewHistory* history, const RenderSettings& settings)
{
    // Appends after the newest entry, not after the cursor: entries the cursor stepped back over
    // stay in the ring, and a full ring loses its oldest entry.
    int n = (ValidSlot(history->head) && history->head != historySlots - 1) ? history->head + 1 : 0;
    history->head = n;
    history->cursor = n;
    if (history->count < 1) history->count = 1;
    else if (history->count < historySlots) history->count += 1;
    else history->count = historySlots;
    StoreSlot(history, n, settings);
    pushHistoryPending = 0;
}

bool CanGoBack(const ViewHistory& history)
{
    return RingUsable(history) && StepsBehind(history) < history.count - 1;
}

bool CanGoForward(const ViewHistory& history)
{
    return RingUsable(history) && history.cursor != history.head && history.count != 0;
}

bool HistoryBack(ViewHistory* history, RenderSettings* settings)
{
    if (!CanGoBack(*history)) return false;
    history->cursor = history->cursor == 0 ? historySlots - 1 : history->cursor - 1;
    LoadSlot(*history, history->cursor, settings);
    return true;
}

bool HistoryForward(ViewHistory* history, RenderSettings* settings)
{
    if (!CanGoForward(*history)) return false;
    // With the ring's invariants, wrapping at count - 1 is the next slot in ring order.
    history->cursor = history->cursor == history->count - 1 ? 0 : history->cursor + 1;
    LoadSlot(*history, history->cursor, settings);
    return true;
}
