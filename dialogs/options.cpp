#include "dialogs/options.h"

#include "dialogs/dialog_ids.h"
#include "explore/explore_node.h"
#include "render/palette.h"
#include "render/text.h"

#include <cmath>

const char16_t* const colorEntries[colorEntryCount] = {u"64", u"512", u"4096", u"32768"};

// Dialog fields hold 16 wide characters, terminator included.
static constexpr size_t fieldCapacity = 16;

int MethodButtonId(int32_t method)
{
    if (method < 0 || method >= methodCount) return 0;
    // The ids rise in steps of 10 from IDC_FPU in method order, so method 5 gives 2350, which is
    // IDC_AVX2.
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
    shown.schemeIndex = IsColorScheme(settings.colorScheme) ? settings.colorScheme : SCHEME_STANDARD;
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
    if (settings.method == METHOD_DEEP) {
        shown.anchor = settings.anchor;
        const double dx = (settings.view.xMax - settings.view.xMin) / (settings.imageWidth > 0 ? settings.imageWidth : 1);
        const double dy = (settings.view.yMax - settings.view.yMin) / (settings.imageHeight > 0 ? settings.imageHeight : 1);
        shown.texts.xMin = DeepDecimalText(settings.anchor.x, settings.view.xMin, dx);
        shown.texts.xMax = DeepDecimalText(settings.anchor.x, settings.view.xMax, dx);
        shown.texts.yMin = DeepDecimalText(settings.anchor.y, settings.view.yMin, dy);
        shown.texts.yMax = DeepDecimalText(settings.anchor.y, settings.view.yMax, dy);
    }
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
    shown->anchor = DeepPoint{};
}

// The method the dialog was left with: the first checked button, or the current one.
static int32_t CheckedMethod(const OptionsInput& input, int32_t current)
{
    static const int32_t buttonOrder[] = {METHOD_FPU, METHOD_SSE, METHOD_CPP, METHOD_SSE2, METHOD_AVX, METHOD_AVX2, METHOD_DEEP};
    for (int32_t method : buttonOrder) {
        if (input.buttonChecked[method]) return method;
    }
    return current;
}

// The deep method's fields take long texts; the others hold what a 16-character field would.
static std::u16string ViewText(const std::u16string& typed, bool deep)
{
    return deep ? typed : FieldText(typed);
}

// Under DEEP, the four corners to every digit typed (an untouched or unreadable field keeps the
// exact value shown), anchored at their centre.
static void StoreDeepView(const OptionsInput& input, const OptionsShown& shown, RenderSettings* stored)
{
    const struct {
        const std::u16string& typed;
        const std::u16string& shownText;
        const DeepReal& anchor;
        double shownValue;
    } fields[] = {
        {input.texts.xMin, shown.texts.xMin, shown.anchor.x, shown.view.xMin},
        {input.texts.xMax, shown.texts.xMax, shown.anchor.x, shown.view.xMax},
        {input.texts.yMin, shown.texts.yMin, shown.anchor.y, shown.view.yMin},
        {input.texts.yMax, shown.texts.yMax, shown.anchor.y, shown.view.yMax},
    };
    DeepReal corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = DeepSum(fields[i].anchor, fields[i].shownValue);
        if (fields[i].typed != fields[i].shownText) ParseDeepDecimal(fields[i].typed.c_str(), &corners[i]);
    }
    AnchorCorners(corners[0], corners[1], corners[2], corners[3], &stored->anchor, &stored->view);
}

// A text that holds no number, or one past the largest double, keeps the value the field showed.
static double ViewFieldValue(const std::u16string& typed, const std::u16string& shownText, double shownValue)
{
    std::u16string text = FieldText(typed);
    if (typed == shownText || text == shownText) return shownValue;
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

    stored.method = CheckedMethod(input, current.method);
    if (stored.method == METHOD_DEEP) {
        StoreDeepView(input, shown, &stored);
    } else {
        // A view shown under DEEP goes back to plain doubles, rounded.
        const ViewRect view = DeepIsZero(shown.anchor) ? shown.view : AbsoluteView(shown.anchor, shown.view);
        stored.view.xMin = ViewFieldValue(input.texts.xMin, shown.texts.xMin, view.xMin);
        stored.view.xMax = ViewFieldValue(input.texts.xMax, shown.texts.xMax, view.xMax);
        stored.view.yMin = ViewFieldValue(input.texts.yMin, shown.texts.yMin, view.yMin);
        stored.view.yMax = ViewFieldValue(input.texts.yMax, shown.texts.yMax, view.yMax);
        stored.anchor = DeepPoint{};
    }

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
    if (IsColorScheme(input.schemeIndex)) stored.colorScheme = input.schemeIndex;

    int32_t threads = ParseIntText(FieldText(input.texts.threads).c_str());
    if (threads > maxThreadCount) threads = maxThreadCount;
    if (threads < 1) threads = 1;
    stored.threadCount = threads;

    if (WorkerLayoutChanged(current, stored)) stored.workerBuffersStale = true;
    return stored;
}

namespace {

struct FieldName {
    int id;
    const char16_t* name;
};
const FieldName fieldNames[] = {
    {IDC_XMIN, u"左上座標の x"}, {IDC_YMIN, u"左上座標の y"},   {IDC_XMAX, u"右下座標の x"},
    {IDC_YMAX, u"右下座標の y"}, {IDC_WIDTH, u"画像サイズの幅"}, {IDC_HEIGHT, u"画像サイズの高さ"},
};

std::u16string NameOf(int id)
{
    for (const FieldName& f : fieldNames) {
        if (f.id == id) return f.name;
    }
    return std::u16string();
}

// The result is false in every case, so a check can refuse and leave in one return statement; a
// null refusal just drops the reason.
bool Refuse(OptionsRefusal* refusal, int field, const std::u16string& text)
{
    if (refusal) *refusal = OptionsRefusal{field, text};
    return false;
}

enum AxisFault { AXIS_USABLE, AXIS_NOT_FINITE, AXIS_ZERO };

// One axis of a view over `pixels` pixels, as the renderer steps along it.
AxisFault CheckAxis(double low, double high, int32_t pixels)
{
    // Finite edges are not enough: -1e308 to 1e308 has an extent past the largest double. A
    // negative extent passes, so an axis may run from high to low.
    const double extent = high - low;
    const double step = extent / pixels;
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(extent) || !std::isfinite(step))
        return AXIS_NOT_FINITE;
    if (extent == 0.0 || step == 0.0) return AXIS_ZERO;
    return AXIS_USABLE;
}

bool RefuseAxis(OptionsRefusal* refusal, AxisFault fault, int field)
{
    if (fault == AXIS_NOT_FINITE) return Refuse(refusal, field, NameOf(field) + u" の値では範囲が大きすぎて計算できません。");
    return Refuse(refusal, field, NameOf(field) + u" の値では範囲の幅が 0 になり計算できません。");
}

// Two fields that decide one thing together (the edges of an axis, the sides of the image).
struct FieldPair {
    int lowId, highId;
    double low, high;
    bool lowEdited, highEdited;
};

// The field to blame when the pair cannot be used: the one the user edited (what the dialog
// showed could be used), else the one of larger magnitude, highId on a tie.
int BlamedField(const FieldPair& pair)
{
    if (pair.lowEdited != pair.highEdited) return pair.lowEdited ? pair.lowId : pair.highId;
    return std::fabs(pair.low) > std::fabs(pair.high) ? pair.lowId : pair.highId;
}

bool Edited(const std::u16string& typed, const std::u16string& shownText)
{
    return FieldText(typed) != shownText;
}

}  // namespace

bool CheckOptions(const OptionsInput& input, const OptionsShown& shown, const RenderSettings& current,
                  OptionsRefusal* refusal)
{
    const struct {
        int id;
        const std::u16string& typed;
        const std::u16string& shownText;
    } viewFields[] = {
        {IDC_XMIN, input.texts.xMin, shown.texts.xMin},
        {IDC_YMIN, input.texts.yMin, shown.texts.yMin},
        {IDC_XMAX, input.texts.xMax, shown.texts.xMax},
        {IDC_YMAX, input.texts.yMax, shown.texts.yMax},
    };
    const bool deep = CheckedMethod(input, current.method) == METHOD_DEEP;
    for (const auto& f : viewFields) {
        const std::u16string text = ViewText(f.typed, deep);
        double value = 0.0;
        DeepReal deepValue{};
        if (f.typed == f.shownText || text == f.shownText) continue;
        if (deep ? ParseDeepDecimal(text.c_str(), &deepValue) : ParseFiniteDoubleText(text.c_str(), &value)) continue;
        if (std::isinf(ParseDoubleText(text.c_str()))) return RefuseAxis(refusal, AXIS_NOT_FINITE, f.id);
        return Refuse(refusal, f.id, NameOf(f.id) + u" を数値として読めません。");
    }
    const struct {
        int id;
        const std::u16string& typed;
    } sizeFields[] = {{IDC_WIDTH, input.texts.width}, {IDC_HEIGHT, input.texts.height}};
    for (const auto& f : sizeFields) {
        if (ParseIntText(FieldText(f.typed).c_str()) < 1)
            return Refuse(refusal, f.id, NameOf(f.id) + u" は 1 以上の整数にしてください。");
    }
    // A frame larger than a BMP file can hold, than the window can draw, or than this process
    // can address is never asked for.
    const int32_t typedWidth = ParseIntText(FieldText(input.texts.width).c_str());
    const int32_t typedHeight = ParseIntText(FieldText(input.texts.height).c_str());
    const int64_t frameWidth = RoundImageWidth(typedWidth);
    if (!FrameSizeShows(frameWidth, typedHeight) ||
        static_cast<uint64_t>(frameWidth) * static_cast<uint64_t>(typedHeight) * 4u > AddressSpaceBytes()) {
        // On a tie the width, the side named first.
        const FieldPair sides{IDC_HEIGHT,
                              IDC_WIDTH,
                              static_cast<double>(typedHeight),
                              static_cast<double>(frameWidth),
                              Edited(input.texts.height, shown.texts.height),
                              Edited(input.texts.width, shown.texts.width)};
        const int field = BlamedField(sides);
        return Refuse(refusal, field,
                      FormatText(256, u"画像サイズ %d x %d の画像は大きすぎて作れません。", static_cast<int>(typedWidth),
                                 static_cast<int>(typedHeight)));
    }
    bool colorListed = false;
    for (const char16_t* entry : colorEntries) colorListed = colorListed || FieldText(input.colorText) == entry;
    if (!colorListed) return Refuse(refusal, IDC_COLORS, u"色数は 64、512、4096、32768 のどれかにしてください。");

    // The view as it would be applied: the axis the fit keeps is the typed one; the other is
    // computed from the kept extent and the typed centre.
    const RenderSettings stored = StoreOptions(input, shown, current);
    const int32_t width = RoundImageWidth(stored.imageWidth);
    const int32_t height = stored.imageHeight;
    const ViewRect fitted = FitViewRect(stored.view, width, height, current.imageWidth, current.imageHeight);
    const bool fitKeepsY = FitKeepsY(width, height, current.imageWidth, current.imageHeight);
    const ViewRect& typed = stored.view;
    const FieldPair xFields{IDC_XMIN,
                            IDC_XMAX,
                            typed.xMin,
                            typed.xMax,
                            Edited(input.texts.xMin, shown.texts.xMin),
                            Edited(input.texts.xMax, shown.texts.xMax)};
    const FieldPair yFields{IDC_YMIN,
                            IDC_YMAX,
                            typed.yMin,
                            typed.yMax,
                            Edited(input.texts.yMin, shown.texts.yMin),
                            Edited(input.texts.yMax, shown.texts.yMax)};
    const FieldPair& keptFields = fitKeepsY ? yFields : xFields;
    const FieldPair& derivedFields = fitKeepsY ? xFields : yFields;
    const AxisFault kept = fitKeepsY ? CheckAxis(typed.yMin, typed.yMax, height) : CheckAxis(typed.xMin, typed.xMax, width);
    if (kept != AXIS_USABLE) return RefuseAxis(refusal, kept, BlamedField(keptFields));
    // The centre of the computed axis comes from its own two fields.
    const double centre = fitKeepsY ? (typed.xMax + typed.xMin) * 0.5 : (typed.yMax + typed.yMin) * 0.5;
    if (!std::isfinite(centre)) return RefuseAxis(refusal, AXIS_NOT_FINITE, BlamedField(derivedFields));
    const AxisFault derived =
        fitKeepsY ? CheckAxis(fitted.xMin, fitted.xMax, width) : CheckAxis(fitted.yMin, fitted.yMax, height);
    // Its extent comes from the kept one.
    if (derived == AXIS_NOT_FINITE) return RefuseAxis(refusal, derived, BlamedField(keptFields));
    if (derived == AXIS_ZERO) {
        // The extent vanished beside its centre. Where the centre the dialog showed would have
        // held it, the typed centre is too large for it; else the kept extent is too small.
        ViewRect shownCentre = typed;
        if (fitKeepsY) {
            shownCentre.xMin = shown.view.xMin;
            shownCentre.xMax = shown.view.xMax;
        } else {
            shownCentre.yMin = shown.view.yMin;
            shownCentre.yMax = shown.view.yMax;
        }
        const ViewRect probe = FitViewRect(shownCentre, width, height, current.imageWidth, current.imageHeight);
        const AxisFault atShownCentre =
            fitKeepsY ? CheckAxis(probe.xMin, probe.xMax, width) : CheckAxis(probe.yMin, probe.yMax, height);
        if (atShownCentre != AXIS_USABLE) return RefuseAxis(refusal, derived, BlamedField(keptFields));
        const int field = BlamedField(derivedFields);
        return Refuse(refusal, field, NameOf(field) + u" の値が大きすぎて計算できません。");
    }
    if (refusal) *refusal = OptionsRefusal{0, std::u16string()};
    return true;
}

bool WorkerLayoutChanged(const RenderSettings& old, const RenderSettings& stored)
{
    // The typed width is compared before rounding, so 798 against a current 800 counts as a change
    // although it rounds to 800.
    return stored.imageWidth != old.imageWidth || stored.imageHeight != old.imageHeight ||
           stored.threadCount != old.threadCount;
}

int32_t RoundImageWidth(int32_t width)
{
    // Near the top of the range the sum would overflow; such a width has no frame buffer anyway.
    if (width > INT32_MAX - 3) return width;
    // Adding 3 and clearing the low two bits turns 801 into 804 and leaves 800 alone.
    return (width + 3) & ~3;
}

bool FitKeepsY(int32_t width, int32_t height, int32_t oldWidth, int32_t oldHeight)
{
    // Without a previous size there is no previous proportion to compare with: keep y.
    if (oldWidth < 1 || oldHeight < 1 || height < 1) return true;
    double ratio = static_cast<double>(width) / static_cast<double>(height);
    // Coming from 800 x 600 (1.333), 1000 x 600 (1.667) keeps y and 800 x 800 (1.0) keeps x; equal
    // proportions keep y.
    return ratio >= static_cast<double>(oldWidth) / static_cast<double>(oldHeight);
}

ViewRect FitViewRect(const ViewRect& view, int32_t width, int32_t height, int32_t oldWidth, int32_t oldHeight)
{
    // Guards the divisions below; such a size gives the view back unfitted.
    if (width < 1 || height < 1) return view;
    ViewRect fitted = view;
    if (FitKeepsY(width, height, oldWidth, oldHeight)) {
        double cx = (view.xMax + view.xMin) * 0.5;
        // For 1000 x 600 and y from -1 to 1, half is 1000 * 2 / 600 * 0.5 = 1.6667, so x spans
        // that much on each side of its old centre. The y edges stay exactly as given.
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
    // renderSettings must already hold the new size, with the old one saved beforehand; passing
    // the new size as the old would make the proportions equal and keep y in every case.
    renderSettings.view =
        FitViewRect(renderSettings.view, renderSettings.imageWidth, renderSettings.imageHeight, oldWidth, oldHeight);
}
