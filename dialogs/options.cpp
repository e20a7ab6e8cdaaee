#include "dialogs/options.h"

#include "dialogs/dialog_ids.h"
#include "render/text.h"

const char16_t* const colorEntries[colorEntryCount] = {u"64", u"512", u"4096", u"32768"};

// Dialog fields hold 16 wide characters, terminator included.
static constexpr size_t fieldCapacity = 16;

int MethodButtonId(int32_t method)
{
    if (method < 0 || method >= methodCount) return 0;
    return IDC_FPU + 10 * method;
}

OptionsShown LoadOptions(const RenderSettings& settings, const MethodSupport& support)
{
    OptionsShown shown{};
    std::u16string colors = FormatText(fieldCapacity, u"%i", settings.colorCount);
    shown.colorIndex = 0;
    for (int i = 0; i < colorEntryCount; ++i) {
        if (colors == colorEntries[i]) {
            shown.colorIndex = i;
            break;
        }
    }
    shown.texts.threads = FormatText(fieldCapacity, u"%i", settings.threadCount);
    for (bool& enabled : shown.buttonEnabled) enabled = true;
    shown.buttonEnabled[METHOD_SSE] = support.sse;
    shown.buttonEnabled[METHOD_SSE2] = support.sse2;
    shown.buttonEnabled[METHOD_AVX] = support.avx;
    shown.buttonEnabled[METHOD_AVX2] = support.avx2;
    shown.texts.width = FormatText(fieldCapacity, u"%i", settings.imageWidth);
    shown.texts.height = FormatText(fieldCapacity, u"%i", settings.imageHeight);
    shown.texts.xMin = FormatText(fieldCapacity, u"%g", settings.view.xMin);
    shown.texts.xMax = FormatText(fieldCapacity, u"%g", settings.view.xMax);
    shown.texts.yMin = FormatText(fieldCapacity, u"%g", settings.view.yMin);
    shown.texts.yMax = FormatText(fieldCapacity, u"%g", settings.view.yMax);
    shown.view = settings.view;
    shown.methodButton = MethodButtonId(settings.method);
    return shown;
}

void SetOptionsDefaults(OptionsShown* shown)
{
    shown->texts.width = u"800";
    shown->texts.height = u"600";
    shown->texts.xMin = u"-1.3333";
    shown->texts.xMax = u"1.3333";
    shown->texts.yMin = u"-1.0000";
    shown->texts.yMax = u"1.0000";
    shown->view.xMin = ParseDoubleText(shown->texts.xMin.c_str());
    shown->view.xMax = ParseDoubleText(shown->texts.xMax.c_str());
    shown->view.yMin = ParseDoubleText(shown->texts.yMin.c_str());
    shown->view.yMax = ParseDoubleText(shown->texts.yMax.c_str());
}

// A text that holds no number, or one past the largest double, keeps the value the field showed.
static double ViewFieldValue(const std::u16string& typed, const std::u16string& shownText, double shownValue)
{
    std::u16string text = FieldText(typed);
    if (text == shownText) return shownValue;
    double value = shownValue;
    ParseFiniteDoubleText(text.c_str(), &value);
    return value;
}

static int32_t SizeFieldValue(const std::u16string& typed, int32_t current)
{
    int32_t value = ParseIntText(FieldText(typed).c_str());
    return value >= 1 ? value : current;
}

RenderSettings StoreOptions(const OptionsInput& input, const OptionsShown& shown, const RenderSettings& current)
{
    RenderSettings stored = current;
    stored.imageWidth = SizeFieldValue(input.texts.width, current.imageWidth);
    stored.imageHeight = SizeFieldValue(input.texts.height, current.imageHeight);

    stored.view.xMin = ViewFieldValue(input.texts.xMin, shown.texts.xMin, shown.view.xMin);
    stored.view.xMax = ViewFieldValue(input.texts.xMax, shown.texts.xMax, shown.view.xMax);
    stored.view.yMin = ViewFieldValue(input.texts.yMin, shown.texts.yMin, shown.view.yMin);
    stored.view.yMax = ViewFieldValue(input.texts.yMax, shown.texts.yMax, shown.view.yMax);

    // The box's field shows the picked entry, or whatever was typed over it; only a text that
    // names a list entry can become the colour count.
    std::u16string colorText = FieldText(input.colorText);
    for (int i = 0; i < colorEntryCount; ++i) {
        if (colorText == colorEntries[i]) {
            stored.colorCount = ParseIntText(colorEntries[i]);
            break;
        }
    }
    stored.maxIterations = stored.colorCount;

    int32_t threads = ParseIntText(FieldText(input.texts.threads).c_str());
    if (threads > maxThreadCount) threads = maxThreadCount;
    if (threads < 1) threads = 1;
    stored.threadCount = threads;

    static const int32_t buttonOrder[] = {METHOD_FPU, METHOD_SSE, METHOD_CPP, METHOD_SSE2, METHOD_AVX, METHOD_AVX2};
    for (int32_t method : buttonOrder) {
        if (input.buttonChecked[method]) {
            stored.method = method;
            break;
        }
    }

    if (WorkerLayoutChanged(current, stored)) stored.workerBuffersStale = true;
    return stored;
}

bool WorkerLayoutChanged(const RenderSettings& old, const RenderSettings& stored)
{
    return stored.imageWidth != old.imageWidth || stored.imageHeight != old.imageHeight ||
           stored.threadCount != old.threadCount;
}

int32_t RoundImageWidth(int32_t width)
{
    // Near the top of the range the sum would overflow; such a width has no frame buffer anyway.
    if (width > INT32_MAX - 3) return width;
    return (width + 3) & ~3;
}

ViewRect FitViewRect(const ViewRect& view, int32_t width, int32_t height, int32_t oldWidth, int32_t oldHeight)
{
    if (width < 1 || height < 1) return view;
    ViewRect fitted = view;
    double ratio = static_cast<double>(width) / static_cast<double>(height);
    // Without a previous size there is no previous proportion to compare with: keep y.
    bool keepY = oldWidth < 1 || oldHeight < 1 ||
                 ratio >= static_cast<double>(oldWidth) / static_cast<double>(oldHeight);
    if (keepY) {
        double cx = (view.xMax + view.xMin) * 0.5;
        double half = width * (view.yMax - view.yMin) / height * 0.5;
        fitted.xMin = cx - half;
        fitted.xMax = cx + half;
    } else {
        double cy = (view.yMax + view.yMin) * 0.5;
        double half = height * (view.xMax - view.xMin) / width * 0.5;
        fitted.yMin = cy - half;
        fitted.yMax = cy + half;
    }
    return fitted;
}

void FitViewToImage(int32_t oldWidth, int32_t oldHeight)
{
    renderSettings.view =
        FitViewRect(renderSettings.view, renderSettings.imageWidth, renderSettings.imageHeight, oldWidth, oldHeight);
}
