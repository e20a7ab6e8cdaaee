#include "render/palette.h"

#include "render/kernels.h"
#include "render/render_settings.h"

const char16_t* const colorSchemeNames[colorSchemeCount] = {u"標準", u"金と青", u"炎", u"氷", u"灰色"};
const char* const colorSchemeKeys[colorSchemeCount] = {"standard", "gold", "fire", "ice", "grey"};

bool kernelsPackStandard = false;

bool IsColorScheme(int32_t scheme)
{
    return scheme >= 0 && scheme < colorSchemeCount;
}

namespace {

struct Stop {
    uint32_t at;  // position on the gradient
    uint8_t red, green, blue;
};

// The blue-gold-white scheme runs once round its stops per cycle, so its last stop is its first.
const Stop goldStops[] = {
    {0, 0, 7, 100},     {10, 32, 107, 203}, {27, 237, 255, 255}, {41, 255, 170, 0},
    {55, 120, 50, 0},   {64, 0, 7, 100},
};
// The other three climb from dark to light over half a cycle and come back the same way, so
// that the colour never jumps.
const Stop fireStops[] = {
    {0, 40, 0, 0}, {11, 200, 24, 0}, {21, 255, 150, 0}, {27, 255, 230, 80}, {32, 255, 255, 230},
};
const Stop iceStops[] = {
    {0, 0, 10, 40}, {13, 0, 72, 150}, {24, 90, 190, 240}, {32, 235, 250, 255},
};
const Stop greyStops[] = {
    {0, 24, 24, 24}, {32, 240, 240, 240},
};

uint32_t Mix(uint32_t a, uint32_t b, uint32_t t, uint32_t t0, uint32_t t1)
{
    const uint32_t d = t1 - t0;
    return (a * (t1 - t) + b * (t - t0) + d / 2) / d;
}

// The gradient's colour at t, from stops ordered by position, the first at 0 and the last at
// or beyond t.
uint32_t Gradient(const Stop* stops, size_t count, uint32_t t)
{
    size_t i = 1;
    while (i + 1 < count && stops[i].at < t) ++i;
    const Stop& a = stops[i - 1];
    const Stop& b = stops[i];
    return (Mix(a.red, b.red, t, a.at, b.at) << 16) | (Mix(a.green, b.green, t, a.at, b.at) << 8) |
           Mix(a.blue, b.blue, t, a.at, b.at);
}

template <size_t N>
uint32_t PingPong(const Stop (&stops)[N], uint32_t t)
{
    return Gradient(stops, N, t <= schemeCycle / 2 ? t : schemeCycle - t);
}

// The colour at position t (0..schemeCycle - 1) of a cycling scheme's turn.
uint32_t CycleColor(int32_t scheme, uint32_t t)
{
    switch (scheme) {
    case SCHEME_GOLD: return Gradient(goldStops, sizeof goldStops / sizeof goldStops[0], t);
    case SCHEME_FIRE: return PingPong(fireStops, t);
    case SCHEME_ICE: return PingPong(iceStops, t);
    case SCHEME_GREY: return PingPong(greyStops, t);
    default: return 0;
    }
}

constexpr int32_t paletteSizes[4] = {64, 512, 4096, 32768};

int PaletteSizeIndex(int32_t colorCount)
{
    for (int i = 0; i < 4; ++i) {
        if (paletteSizes[i] == colorCount) return i;
    }
    return -1;
}

// Every cycling scheme at every palette size, counts 0..colorCount each.
struct SchemeTables {
    uint32_t* table[colorSchemeCount][4];
};

SchemeTables* BuildSchemeTables()
{
    SchemeTables* tables = new SchemeTables{};
    for (int32_t scheme = SCHEME_STANDARD + 1; scheme < colorSchemeCount; ++scheme) {
        uint32_t cycle[schemeCycle];
        for (uint32_t t = 0; t < schemeCycle; ++t) cycle[t] = CycleColor(scheme, t);
        for (int i = 0; i < 4; ++i) {
            const uint32_t size = static_cast<uint32_t>(paletteSizes[i]);
            uint32_t* table = new uint32_t[size + 1];
            table[0] = 0;
            for (uint32_t count = 1; count < size; ++count) table[count] = cycle[count % schemeCycle];
            table[size] = 0;
            tables->table[scheme][i] = table;
        }
    }
    return tables;
}

}  // namespace

uint32_t SchemeColor(int32_t scheme, uint32_t count, int32_t colorCount)
{
    if (scheme == SCHEME_STANDARD || !IsColorScheme(scheme) || PaletteSizeIndex(colorCount) < 0)
        return PackColor(count, colorCount);
    if (count == 0 || count >= static_cast<uint32_t>(colorCount)) return 0;
    return CycleColor(scheme, count % schemeCycle);
}

const uint32_t* SchemeTable(int32_t scheme, int32_t colorCount)
{
    const int size = PaletteSizeIndex(colorCount);
    if (scheme == SCHEME_STANDARD || !IsColorScheme(scheme) || size < 0) return nullptr;
    // Built on first use, by whichever thread comes first; the others wait for it.
    static const SchemeTables* const tables = BuildSchemeTables();
    return tables->table[scheme][size];
}

const uint32_t* KernelSchemeTable(const RenderSettings& settings)
{
    // A count never exceeds the limit; a limit beyond the table packs as the standard does.
    if (kernelsPackStandard || settings.maxIterations > settings.colorCount) return nullptr;
    return SchemeTable(settings.colorScheme, settings.colorCount);
}

uint32_t UnpackCount(uint32_t pixel, int32_t colorCount)
{
    uint32_t k = 0;
    switch (colorCount) {
    case 64: k = 2; break;
    case 512: k = 3; break;
    case 4096: k = 4; break;
    case 32768: k = 5; break;
    default: return 0;
    }
    const uint32_t mask = (1u << k) - 1;
    return ((pixel >> (8 - k)) & mask) | (((pixel >> (16 - k)) & mask) << k) | (((pixel >> (24 - k)) & mask) << (2 * k));
}

void RecolorStandardPixels(uint32_t* pixels, size_t count, int32_t scheme, int32_t colorCount)
{
    const uint32_t* table = SchemeTable(scheme, colorCount);
    if (!table || !pixels) return;
    // A frame is mostly runs of one colour: a repeat takes the colour just worked out.
    uint32_t last = 0, lastColor = table[0];
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = pixels[i];
        if (pixel != last) {
            last = pixel;
            lastColor = table[UnpackCount(pixel, colorCount)];
        }
        pixels[i] = lastColor;
    }
}
