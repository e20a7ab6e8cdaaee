#include "dialogs/autozoom.h"

#include "explore/explore_node.h"
#include "render/text.h"

std::u16string AutoZoomText(const RenderSettings& settings)
{
    return FormatText(16, u"%d", settings.autoZoomSteps);
}

bool StoreAutoZoomCount(const std::u16string& text, RenderSettings* settings)
{
    int32_t count = ParseIntText(FieldText(text).c_str());
    if (count < 0 || !ExploreNodeCountUsable(count)) return false;
    settings->autoZoomSteps = count;
    return true;
}
