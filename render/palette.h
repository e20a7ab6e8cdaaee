#pragma once
#include <cstddef>
#include <cstdint>

// Colour schemes: how a pixel's iteration count becomes its colour once the count is known. The
// counts, the points and the colour census never depend on the scheme.
enum ColorScheme : int32_t {
    SCHEME_STANDARD = 0,  // PackColor, the program's own packing
    SCHEME_GOLD = 1,      // blue, white and gold, round and round
    SCHEME_FIRE = 2,      // dark red to yellow and white and back
    SCHEME_ICE = 3,       // deep blue to cyan and white and back
    SCHEME_GREY = 4,      // dark to light grey and back
};
constexpr int colorSchemeCount = 5;
// What the options dialog lists, in this order.
extern const char16_t* const colorSchemeNames[colorSchemeCount];
// What the tool's --palette takes: standard, gold, fire, ice, grey.
extern const char* const colorSchemeKeys[colorSchemeCount];

bool IsColorScheme(int32_t scheme);

// Counts per turn of the cycling schemes.
constexpr uint32_t schemeCycle = 64;

// The colour of count under a scheme for a frame of colorCount colours. SCHEME_STANDARD is
// PackColor. The others give black for count 0 (never a kernel's count, and what a black
// standard pixel decodes to) and for counts from colorCount on (the limit: inside the set),
// otherwise their cycle's colour at count mod schemeCycle. An unknown scheme or a colour
// count that is not a palette size gives PackColor's answer.
uint32_t SchemeColor(int32_t scheme, uint32_t count, int32_t colorCount);

// SchemeColor for the counts 0..colorCount, built once for every scheme and palette size; null
// for SCHEME_STANDARD (the kernels pack by themselves), an unknown scheme or a colour count
// that is not a palette size. Safe to call from several threads.
const uint32_t* SchemeTable(int32_t scheme, int32_t colorCount);

// Set while a frame must come out in the standard packing whatever the settings' scheme: the
// explorer counts its colours first and recolours it afterwards.
extern bool kernelsPackStandard;
// What a frame's kernels store through (KernelFrame's schemeColors): SchemeTable of the
// settings' scheme and colour count, or null (pack as PackColor) while kernelsPackStandard is
// set or the limit runs past the table.
struct RenderSettings;
const uint32_t* KernelSchemeTable(const RenderSettings& settings);

// The count that PackColor packed into pixel, for one of the four palette sizes (0 for black,
// the limit's colour, and for any colour count that is not a palette size).
uint32_t UnpackCount(uint32_t pixel, int32_t colorCount);

// Recolours pixels packed in the standard way through a scheme, in place. Nothing changes for
// SCHEME_STANDARD, an unknown scheme or a colour count that is not a palette size.
void RecolorStandardPixels(uint32_t* pixels, size_t count, int32_t scheme, int32_t colorCount);
