#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "export/file_io.h"
#include "render/render_settings.h"

// What a rendering subcommand was asked for; starts as the window's start values.
struct RenderOptions {
    ViewRect view;
    int32_t imageWidth;   // a multiple of 4 (the requested width rounded up)
    int32_t imageHeight;
    int32_t colorCount;
    int32_t threadCount;
    int32_t method;       // a ComputeMethod this processor can run
    // The --view corners to every digit given, for DEEP: view measured from anchor.
    DeepPoint deepAnchor;
    ViewRect deepView;
    int32_t colorScheme;  // a ColorScheme
};

// -4/3..4/3 x -1..1, 800 x 600, 64 colours, 1 thread, SSE (FPU without SSE), the standard colours.
RenderOptions DefaultRenderOptions();

// renderSettings fields from the options: the view as given, the size, the colour count with
// the iteration limit equal to it, threads, method and colour scheme; the band buffers are
// marked stale. Under DEEP the view is the corners' full-precision one, anchored at its centre.
void ApplyRenderOptions(const RenderOptions& options, RenderSettings* settings);

enum OptionMatch {
    OPTION_OTHER,  // not this option; the index is unchanged
    OPTION_TAKEN,  // taken with its value; the index is past it
    OPTION_BAD,    // this option, but its value is missing or wrong; error says why
};

// Matches args[*index] against "--name value" or "--name=value" and hands back the value.
OptionMatch TakeOptionValue(const std::vector<std::u16string>& args, size_t* index, const char16_t* name,
                            std::u16string* value, std::u16string* error);

// One of the shared options --view --size --colors --threads --method --palette, parsed and checked
// into options.
OptionMatch TakeRenderOption(const std::vector<std::u16string>& args, size_t* index, RenderOptions* options,
                             std::u16string* error);

// True for --help and -h.
bool IsHelpOption(const std::u16string& arg);
// True when any argument asks for help (it wins over everything else).
bool WantsHelp(const std::vector<std::u16string>& args);

// Strict parsers: the whole text must be the number. Integers are decimal digits with an
// optional minus sign; values beyond int64 give false. Doubles are read by strtod in the C
// locale and must be finite.
bool ParseWholeInt(const std::u16string& text, int64_t* value);
bool ParseWholeDouble(const std::u16string& text, double* value);

// The lines of --help that describe the shared options.
extern const char16_t* const renderOptionsHelp[];

// The user's text for a one-line message: control characters are shown as \xNN.
std::u16string Shown(const std::u16string& text);
// The same in quotes.
std::u16string Quoted(const std::u16string& text);

// "mandelbrot-cli: " + message, on standard error.
void PrintUsageError(const std::u16string& message);

// The end of one step of a subcommand's argument loop: prints the usage error for a bad value,
// an unknown option or a stray argument and returns true when the subcommand must stop.
bool RefuseArgument(OptionMatch match, const std::u16string& error, const std::u16string& arg,
                    const char16_t* subcommand);

// renderSettings from the options (fresh program-start values otherwise) and a frame buffer of
// their size; false, with the memory message printed, when the frame cannot be had.
bool PrepareFrame(const RenderOptions& options);

// "mandelbrot-cli: 保存できませんでした。 (path: reason)" on standard error, with the reason the
// file layer kept for its last failure.
void PrintSaveFailure(const std::u16string& path);
// The same for a failure the caller kept.
void PrintSaveFailure(const std::u16string& path, const FileFailure& failure);

// "mandelbrot-cli: " and what kept the frame from being rendered (lastFrameFailure): the
// memory message for band buffers, otherwise the frame and what failed; then tail.
void PrintFrameFailure(const std::u16string& tail);

// Blanks a progress line of *width characters on standard error (a terminal) and sets the
// width to 0; nothing when none is shown.
void ClearProgressLine(size_t* width);

// Whether a file can be saved at path now (its folder exists and takes a new file, the target
// may be replaced), found by creating and deleting a temporary file beside it; prints the
// save failure when not. For a check before a long render, so the work is not wasted.
bool CheckOutputWritable(const std::u16string& path);
