/*
 * Builds the status bar's strings without touching the window itself. RenderStartTexts fills parts
 * 0 to 7 from a settings record; the paint code uses it before a render and again to put back the
 * old values when no frame came. The other text functions turn a duration, command or save result
 * into one line, and ImageAreaHeight works out how much height the picture gets.
 */
#include "app/status_text.h"

#include "app/commands.h"
#include "render/text.h"

namespace {
// Includes the terminating null, hence the textCapacity - 1 in the length limits below.
constexpr size_t textCapacity = 256;
}

RenderingStatusTexts RenderStartTexts(const RenderSettings& settings)
{
    RenderingStatusTexts texts;
    // With a nonzero anchor the view is stored relative to it, so the absolute corners are worked
    // out first.
    const ViewRect view = DeepIsZero(settings.anchor) ? settings.view : AbsoluteView(settings.anchor, settings.view);
    texts.parts[0] = FormatText(textCapacity, u"%f", view.xMin);
    texts.parts[1] = FormatText(textCapacity, u"%f", view.yMin);
    texts.parts[2] = FormatText(textCapacity, u"%f", view.xMax);
    texts.parts[3] = FormatText(textCapacity, u"%f", view.yMax);
    texts.parts[4] = FormatText(textCapacity, u"%i", static_cast<int>(settings.colorCount));
    texts.parts[5] = FormatText(textCapacity, u"%i", static_cast<int>(settings.maxIterations));
    texts.parts[6] = FormatText(textCapacity, u"%iスレッドで計算中", static_cast<int>(settings.threadCount));
    texts.parts[7] = u"";
    return texts;
}

std::u16string ComputationTimeText(int64_t elapsedMilliseconds)
{
    // 1234 ms is shown as 1.234000.
    return FormatText(textCapacity, u"計算時間 %f秒", static_cast<double>(elapsedMilliseconds) / 1000.0);
}

std::u16string CommandStatusText(unsigned command)
{
    switch (command) {
    case IDM_ZOOMWINDOW:
        return u"窓ズーム";
    case IDM_MOVE:
        return u"移動";
    case IDM_ZOOMOUT:
        return u"ズームアウト";
    default:
        return u"";
    }
}

int ImageAreaHeight(int clientHeight, int statusBarHeight)
{
    // A 20 pixel client area with a 23 pixel bar gives 0, not -3.
    int height = clientHeight - statusBarHeight;
    return height > 0 ? height : 0;
}

std::u16string SavedFileText(const std::u16string& path)
{
    const std::u16string saved = u" に保存しました";
    // The suffix has 8 characters, so room is 255 - 8 = 247. A longer path keeps its last 246
    // characters, and the ellipsis makes 247 again.
    const size_t room = textCapacity - 1 - saved.size();
    if (path.size() <= room) return path + saved;
    return u"…" + path.substr(path.size() - (room - 1)) + saved;
}

std::u16string SaveFailedText()
{
    return u"保存できませんでした";
}

std::u16string FrameCancelledText()
{
    return u"計算を中止しました";
}

std::u16string ExploreStopHintText()
{
    return u"キーを押すと停止";
}

std::u16string ExploreEndText(const std::u16string& runFolder, int32_t savedImages)
{
    // Either separator counts: C:\out\run1 gives run1.
    const size_t cut = runFolder.find_last_of(u"/\\");
    std::u16string name = cut == std::u16string::npos ? runFolder : runFolder.substr(cut + 1);
    const std::u16string count = FormatText(textCapacity, u" に %i 枚を保存しました", static_cast<int>(savedImages));
    // Within the text buffer, and the count is never the part cut off.
    if (name.size() + count.size() > textCapacity - 1) name.resize(textCapacity - 1 - count.size());
    return name + count;
}
