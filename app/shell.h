#pragma once
#include <cstdint>

// Shell state shared by the window procedure and its handlers (user-interface thread only).

// Client area of the main window, status bar included.
extern int clientWidth;
extern int clientHeight;

// Set by every change of view or settings; the next paint renders and clears it.
extern int needsRecompute;

// The view the frame buffer holds, once a frame was rendered (by a paint or the explorer). A
// paint whose render fails puts the view back to it, so the mouse and the history keep working
// on what the user sees.
struct ViewRect;
extern int frameShown;
extern ViewRect shownView;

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
