/*
 * Turns the auto-zoom step count into field text and typed text back into the setting, which
 * changes only when ExploreNodeCountUsable accepts the count.
 */
#include "dialogs/autozoom.h"

#include "explore/explore_node.h"
#include "render/text.h"

std::u16string AutoZoomText(const RenderSettings& settings)
{
    return FormatText(16, u"%d", settings.autoZoomSteps);
}

bool StoreAutoZoomCount(const std::u16string& text, RenderSettings* settings, std::u16string* refusal)
{
    int32_t count = ParseIntText(FieldText(text).c_str());
    if (ExploreNodeCountUsable(count)) {
        settings->autoZoomSteps = count;
        return true;
    }
    if (refusal) {
        // A count of 0 or more gets here only by being too large, so its text names the limit.
        if (count < 0) {
            *refusal = u"回数は 0 以上にしてください。";
        } else {
            *refusal = FormatText(256, u"%d 回分の記録を置けるメモリはありません。\n回数は %d 以下にしてください。", count,
                                  MaxExploreNodeCount(AddressSpaceBytes()));
        }
    }
    return false;
}
