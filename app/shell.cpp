#include "app/shell.h"

#include "render/render_settings.h"

int clientWidth = 0;
int clientHeight = 0;
int needsRecompute = 1;
int frameShown = 0;
ViewRect shownView = {};

const int StatusPartEdges[statusPartCount] = {60, 120, 180, 240, 280, 320, 480, 639, -1};
