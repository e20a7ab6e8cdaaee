#pragma once
#include "render/render_settings.h"

constexpr int historySlots = 5;

struct HistoryEntry {
    double xMin, xMax, yMin, yMax;
    int colorCount;
    int maxIterations;
    DeepPoint anchor;  // what the view is measured from (zero but under DEEP)
    int colorScheme;
};

// The ring, stored as parallel arrays as the entries' fields.
struct ViewHistory {
    double xMin[historySlots];
    double xMax[historySlots];
    double yMin[historySlots];
    double yMax[historySlots];
    int colorCount[historySlots];
    int maxIterations[historySlots];
    DeepPoint anchor[historySlots];
    int colorScheme[historySlots];
    int head;
    int cursor;
    int count;
};

extern ViewHistory viewHistory;
extern int pushHistoryPending;

HistoryEntry HistorySlot(const ViewHistory& history, int slot);
// Slot 0 := the settings' view, colour count and colour scheme; count 1; head = cursor = 0.
void InitHistory(ViewHistory* history, const RenderSettings& settings);
void PushHistory(ViewHistory* history, const RenderSettings& settings);
// Step and copy the entry into the settings, its view settled for the settings' method
// (SettleAnchor); false (nothing changed) when the step is not possible.
bool HistoryBack(ViewHistory* history, RenderSettings* settings);
bool HistoryForward(ViewHistory* history, RenderSettings* settings);
bool CanGoBack(const ViewHistory& history);
bool CanGoForward(const ViewHistory& history);
