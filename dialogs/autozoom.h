#pragma once
#include "render/render_settings.h"

#include <string>

// The text the count field shows: autoZoomSteps as "%d".
std::u16string AutoZoomText(const RenderSettings& settings);

// Stores the typed count (its first 15 characters, read as _wtoi reads them) into
// autoZoomSteps. A negative count, or one whose nodes no memory could ever hold, is refused:
// the count keeps its value, false is returned (so no exploration starts) and refusal, when
// given, receives the reason as the dialog shows it. Nothing is allocated to decide.
bool StoreAutoZoomCount(const std::u16string& text, RenderSettings* settings, std::u16string* refusal = nullptr);
