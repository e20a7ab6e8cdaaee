#pragma once
#include "render/render_settings.h"

#include <string>

// The text the count field shows: autoZoomSteps as "%d".
std::u16string AutoZoomText(const RenderSettings& settings);

// Stores the typed count (its first 15 characters, read as _wtoi reads them) into
// autoZoomSteps. A negative count, or one whose exploration could not get its node array,
// is refused: the count keeps its value and false is returned, so no exploration starts.
bool StoreAutoZoomCount(const std::u16string& text, RenderSettings* settings);
