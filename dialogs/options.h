#pragma once
#include "render/render_settings.h"

#include <cstdint>
#include <string>

// The seven text fields of the options dialog.
struct OptionsTexts {
    std::u16string xMin;
    std::u16string xMax;
    std::u16string yMin;
    std::u16string yMax;
    std::u16string width;
    std::u16string height;
    std::u16string threads;
};

// The colour-scheme list (IDC_SCHEME) holds colorSchemeNames (render/palette.h), entry i for
// scheme i.

constexpr int colorEntryCount = 4;
// The colour-count list, in list order.
extern const char16_t* const colorEntries[colorEntryCount];

// What the dialog shows. view holds the exact values behind the four view texts: the texts
// carry only six significant digits, so a field left as shown gives back its exact value.
struct OptionsShown {
    OptionsTexts texts;
    ViewRect view;
    DeepPoint anchor;                   // under DEEP view is measured from it, and the texts
                                        // have the digits the view needs to its pixel
    int colorIndex;                     // list entry to select
    int schemeIndex;                    // colour-scheme list entry to select
    int methodButton;                   // id of the radio button to set, 0 for none
    bool buttonEnabled[methodCount];    // by method value
};

// What the user left in the dialog when confirming.
struct OptionsInput {
    OptionsTexts texts;
    int colorIndex;                     // selected list entry, -1 for none
    std::u16string colorText;           // the text of the colour box's field
    int schemeIndex;                    // selected colour-scheme entry, -1 for none
    bool buttonChecked[methodCount];    // by method value
};

// Radio-button id of a method (2300 + 10 x method), 0 for a value outside 0..5.
int MethodButtonId(int32_t method);

// What the processor and the system support, which decides the enabled method buttons:
// FPU and C++ always, each vector method only where its instructions can run.
struct MethodSupport {
    bool sse;
    bool sse2;
    bool avx;
    bool avx2;
};

OptionsShown LoadOptions(const RenderSettings& settings, const MethodSupport& support);

// The defaults button: sets the size and view texts to 800 x 600, -1.3333..1.3333 x
// -1.0000..1.0000 (and the view values to what those texts read as). Colour count, threads
// and method stay as they are.
void SetOptionsDefaults(OptionsShown* shown);

// The settings the confirmed dialog asks for, computed from the current ones without touching
// them. The width is the typed one; CommitOptions rounds it. Fields that cannot be used keep
// their current value (size below 1, a view text with no digit or past the largest double, a
// colour text that names no list entry, no colour scheme or method button picked); a thread
// count below 1 becomes
// 1 and above 64 becomes 64.
RenderSettings StoreOptions(const OptionsInput& input, const OptionsShown& shown, const RenderSettings& current);

// Why the dialog cannot be confirmed as it stands: the control to select and the text of the
// message box. field 0 means nothing is wrong.
struct OptionsRefusal {
    int field;
    std::u16string text;
};

// Checks what StoreOptions would make of the dialog before anything is stored, in the order of
// the fields: a view or size field that cannot be read (a size must be 1 or more), a colour text
// that names no list entry, then the view as it would be applied (after fitting to the new size):
// every edge, extent and pixel step finite and no extent or step zero. A fault of a fitted axis
// is laid to the fields it was computed from. True when the dialog may close.
bool CheckOptions(const OptionsInput& input, const OptionsShown& shown, const RenderSettings& current,
                  OptionsRefusal* refusal);

// True when the worker band buffers of old do not fit stored: the typed width, the height or
// the thread count differs.
bool WorkerLayoutChanged(const RenderSettings& old, const RenderSettings& stored);

// Raises a width to the next multiple of 4.
int32_t RoundImageWidth(int32_t width);

// True when fitting to width x height keeps the typed vertical range (the image became wider in
// proportion, or kept its proportions), false when it keeps the horizontal one.
bool FitKeepsY(int32_t width, int32_t height, int32_t oldWidth, int32_t oldHeight);

// The view fitted to a width x height image so that pixels are square, given the size the
// view was typed for (see FitViewToImage).
ViewRect FitViewRect(const ViewRect& view, int32_t width, int32_t height, int32_t oldWidth, int32_t oldHeight);

// Fits renderSettings.view to renderSettings' image size; the old size decides which axis is kept.
void FitViewToImage(int32_t oldWidth, int32_t oldHeight);

struct FrameBuffer;
using CreateFrameBufferFunction = bool (*)(FrameBuffer* buffer, int32_t width, int32_t height);

// Makes stored the current settings: rounds its width, obtains a frame buffer of the new size
// with createFrameBuffer before releasing the old one, releases the worker buffers of the old
// threads when the layout changed, and fits the view. Returns false and changes nothing when no
// frame buffer of that size can be had or the window could not show it (FrameSizeShows).
// keepFrameInView: the old frame buffer holds the frame in view; after a size change it stays in
// view (replacedFrameBuffer) until the new frame is complete.
bool CommitOptions(const RenderSettings& stored, CreateFrameBufferFunction createFrameBuffer,
                   bool keepFrameInView = false);
