#pragma once
#include <cstdint>
#include <string>

#include "nav/history.h"
#include "render/render_settings.h"

// Shell state shared by the window procedure and its handlers (user-interface thread only).

// Client area of the main window, status bar included.
extern int clientWidth;
extern int clientHeight;

// Set by every change of view or settings; the next paint renders and clears it.
extern int needsRecompute;

// What the window shows: the settings and the history as they were when the frame in view was
// completed (by a paint or the explorer), and part 7 as that paint left it. A frame that is
// cancelled or cannot be made puts them back, so the settings, the menu and the status bar never
// disagree with the picture, and the mouse and the history work on what the user sees.
struct ShownState {
    bool frameShown;  // false until the first frame is complete
    RenderSettings settings;
    ViewHistory history;
    std::u16string timeText;
};
extern ShownState shownState;

// A frame is complete: renderSettings and viewHistory are what is shown now, and the frame
// buffer a size change replaced goes.
void NoteShownFrame();
// Puts back the settings, the history and the frame buffer of the frame in view (the count of
// the next exploration stays: it is no part of the picture). Worker band buffers made for
// another layout are released. False, with nothing changed, before the first frame.
bool RestoreShownFrame();

// Right edges of the nine status bar parts. The last one is -1: part 8 runs to the window's edge.
constexpr int statusPartCount = 9;
extern const int StatusPartEdges[statusPartCount];

// Status bar parts by what they show.
enum StatusPart {
    STATUS_XMIN = 0,
    STATUS_YMIN = 1,
    STATUS_XMAX = 2,
    STATUS_YMAX = 3,
    STATUS_COLORS = 4,
    STATUS_ITERATIONS = 5,
    STATUS_MESSAGE = 6,
    STATUS_TIME = 7,
    STATUS_PROGRESS = 8,  // frame progress, cancel and exploration texts
};
