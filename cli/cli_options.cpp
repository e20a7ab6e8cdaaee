/*
 * Turns command-line arguments into RenderOptions and those into the global renderSettings and
 * frameBuffer, and prints the messages that go with failures. A subcommand can start from
 * DefaultRenderOptions, call TakeRenderOption repeatedly while it moves the index forward, pass
 * the result to RefuseArgument, and end with PrepareFrame. The parsers print nothing: they leave a
 * text in *error, which RefuseArgument prints. Text from the user goes through Shown or Quoted
 * before it reaches a message.
 */
#include "cli/cli_options.h"
#include "cli/console.h"
#include "export/file_io.h"
#include "render/cpu.h"
#include "render/frame_buffer.h"
#include "render/palette.h"
#include "render/render_frame.h"
#include "render/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The closing nullptr marks the end, so a reader of the list needs no count. The values named here
// are checked separately by the parsers below; a change to one side needs the same change on the
// other.
const char16_t* const renderOptionsHelp[] = {
    u"  --view XMIN,XMAX,YMIN,YMAX  the rectangle of the complex plane, rendered exactly as given",
    u"                              (default -1.3333333333333333,1.3333333333333333,-1,1);",
    u"                              YMAX is the bottom edge of the picture, YMIN the top",
    u"  --size WxH                  image size in pixels (default 800x600); the width is rounded",
    u"                              up to a multiple of 4, the BMP file must stay below 4 GiB",
    u"  --colors N                  palette size and iteration limit: 64, 512, 4096 or 32768 (default 64)",
    u"  --threads N                 worker threads, one band each: 1 to 64 (default 1)",
    u"  --method M                  fpu, sse, cpp, sse2, avx (8 floats), avx2 (4 doubles) or deep",
    u"                              (perturbation, views down to 1e-300 wide), where the",
    u"                              processor has them (default sse, or fpu without SSE)",
    u"  --palette NAME              colour scheme: standard (the default), gold (blue, gold and",
    u"                              white), fire, ice or grey; the inside of the set is black",
    nullptr,
};

// view and deepView start as the same rectangle, so choosing the deep method without --view still
// renders the default picture. Without SSE the method falls back to FPU, which needs no check of
// the processor in ParseMethod.
RenderOptions DefaultRenderOptions()
{
    RenderSettings start = ProgramStartSettings();
    ApplyWindowStartValues(&start);
    RenderOptions options{};
    options.view = start.view;
    options.deepView = start.view;
    options.imageWidth = start.imageWidth;
    options.imageHeight = start.imageHeight;
    options.colorCount = start.colorCount;
    options.threadCount = start.threadCount;
    options.method = HasSse() ? start.method : METHOD_FPU;
    options.colorScheme = start.colorScheme;
    return options;
}

// The choice between view and the pair deepAnchor and deepView is made here, after all parsing, so
// --view and --method may come in either order.
void ApplyRenderOptions(const RenderOptions& options, RenderSettings* settings)
{
    settings->view = options.view;
    settings->imageWidth = options.imageWidth;
    settings->imageHeight = options.imageHeight;
    settings->colorCount = options.colorCount;
    // One option drives both numbers: --colors 512 means 512 palette entries and at most 512
    // iterations.
    settings->maxIterations = options.colorCount;
    settings->threadCount = options.threadCount;
    settings->method = options.method;
    settings->colorScheme = options.colorScheme;
    settings->workerBuffersStale = true;
    settings->anchor = DeepPoint{};
    // deepView goes with deepAnchor, as AnchorCorners produced them together, so both are replaced
    // before SettleAnchor works on the settings. Every other method keeps the empty anchor set
    // above.
    if (options.method == METHOD_DEEP) {
        settings->anchor = options.deepAnchor;
        settings->view = options.deepView;
        SettleAnchor(settings);
    }
}

void PrintUsageError(const std::u16string& message)
{
    PrintErrorLine(u"mandelbrot-cli: " + message);
}

// Returns true when the caller has to stop, with the message already printed. OPTION_OTHER means
// that nobody recognised the argument: a leading "-" makes it an unknown option, anything else,
// the empty text included, an unexpected argument.
bool RefuseArgument(OptionMatch match, const std::u16string& error, const std::u16string& arg,
                    const char16_t* subcommand)
{
    if (match == OPTION_TAKEN) return false;
    if (match == OPTION_BAD) {
        PrintUsageError(error);
        return true;
    }
    PrintUsageError((arg.compare(0, 1, u"-") == 0 ? u"unknown option " : u"unexpected argument ") +
                    Quoted(arg) + u" (try mandelbrot-cli " + subcommand + u" --help)");
    return true;
}

// Starts again from the program's settings, so nothing of an earlier frame's settings carries
// over. The message on failure shows the width after rounding, which can differ from the one
// typed.
bool PrepareFrame(const RenderOptions& options)
{
    renderSettings = ProgramStartSettings();
    ApplyRenderOptions(options, &renderSettings);
    if (CreateFrameBuffer(&frameBuffer, renderSettings.imageWidth, renderSettings.imageHeight)) return true;
    PrintErrorLine(u"mandelbrot-cli: メモリが不足しています。 (" +
                   FormatText(256, u"%dx%d", renderSettings.imageWidth, renderSettings.imageHeight) + u")");
    return false;
}

// width is the length of the progress text now on the line. For 12 it writes a carriage return, 12
// blanks and another return, so the next output starts in column one. Setting it to zero makes a
// second call do nothing.
void ClearProgressLine(size_t* width)
{
    if (*width == 0) return;
    std::string blank = "\r" + std::string(*width, ' ') + "\r";
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    *width = 0;
}

// Reads lastFileFailure at the moment of the call; a caller that kept a failure aside passes it to
// the overload below instead.
void PrintSaveFailure(const std::u16string& path)
{
    PrintSaveFailure(path, lastFileFailure);
}

void PrintSaveFailure(const std::u16string& path, const FileFailure& failure)
{
    // The program's own message, then the file and the system's reason for the user to act on.
    PrintErrorLine(u"mandelbrot-cli: 保存できませんでした。 (" + Shown(path) + u": " + FileFailureText(failure) + u")");
}

// Takes the reason from lastFrameFailure and the size and thread count from renderSettings, so
// both must still be those of the failed frame. tail is appended as it is, after the closing
// bracket.
void PrintFrameFailure(const std::u16string& tail)
{
    std::u16string frame = FormatText(256, u"%dx%d, %d threads", renderSettings.imageWidth, renderSettings.imageHeight,
                                      renderSettings.threadCount);
    switch (lastFrameFailure) {
    case FRAME_FAILURE_MEMORY:
        PrintErrorLine(u"mandelbrot-cli: メモリが不足しています。 (no memory for the bands of the frame, " + frame + u")" + tail);
        return;
    case FRAME_FAILURE_THREAD:
        PrintErrorLine(u"mandelbrot-cli: the frame could not be rendered (" + frame +
                       u": a worker thread could not be started)" + tail);
        return;
    default:
        PrintErrorLine(u"mandelbrot-cli: the frame could not be rendered (" + frame + u")" + tail);
        return;
    }
}

// Opens the output and abandons it at once, so a path that cannot be opened is reported before the
// time for a render is spent. True holds for this moment only; the later save can still fail and
// needs its own check.
bool CheckOutputWritable(const std::u16string& path)
{
    OutFile probe = ClosedOutFile();
    if (!OpenOutFile(&probe, path.c_str())) {
        PrintSaveFailure(path);
        return false;
    }
    AbandonOutFile(&probe);
    return true;
}

bool IsHelpOption(const std::u16string& arg)
{
    return arg == u"--help" || arg == u"-h";
}

// Looks at every argument whatever its position, so "-h" counts even where the value of an option
// would stand.
bool WantsHelp(const std::vector<std::u16string>& args)
{
    for (const std::u16string& arg : args)
        if (IsHelpOption(arg)) return true;
    return false;
}

// Replaces control characters below the blank, and DEL, with \x and two hex digits: a tab becomes
// \x09. A backslash already in the text is kept as it is, so the result is for reading and cannot
// be turned back.
std::u16string Shown(const std::u16string& text)
{
    std::u16string shown;
    for (char16_t c : text) {
        if (c >= u' ' && c != 0x7F) {
            shown += c;
            continue;
        }
        // As the bytes of a refused argument are shown: a line feed cannot split the line.
        shown += FormatText(8, u"\\x%02X", static_cast<unsigned>(c));
    }
    return shown;
}

std::u16string Quoted(const std::u16string& text)
{
    std::u16string quoted(1, u'\'');
    quoted += Shown(text);
    quoted += u'\'';
    return quoted;
}

// Works on an unsigned magnitude, since negating INT64_MIN as a signed number would overflow. The
// loop runs at least once, which gives "0" for zero; each digit goes to the front, so 305 is built
// as 5, 05, 305.
static std::u16string Decimal(int64_t value)
{
    std::u16string digits;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude);
    return value < 0 ? u"-" + digits : digits;
}

// Accepts an optional minus and then digits only: no plus sign, no blanks, no lone "-". Leading
// zeros are allowed, so "007" is 7. The range is -INT64_MAX to INT64_MAX, which leaves INT64_MIN
// out, and *value is written only on success.
bool ParseWholeInt(const std::u16string& text, int64_t* value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    if (i == text.size()) return false;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < u'0' || c > u'9') return false;
        // At the upper end, with 922337203685477580 read so far, a 7 is still accepted and gives
        // INT64_MAX, while an 8 lowers the limit below that magnitude and is refused.
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        // Checked before the multiply, which would otherwise wrap from 2^64 on.
        if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Accepts what strtod accepts, hexadecimal such as "0x10" included, provided it uses up the whole
// text and the result is finite. "1e400" overflows to infinity and is refused, as are "inf" and
// "nan"; a number too small for a double is not refused. *value is written only on success.
bool ParseWholeDouble(const std::u16string& text, double* value)
{
    std::string ascii;
    for (char16_t c : text) {
        // strtod would skip leading blanks; the whole text must be the number.
        if (c <= u' ' || c >= 0x7F) return false;
        // The cast loses nothing, as only characters from 0x21 to 0x7E get this far.
        ascii += static_cast<char>(c);
    }
    if (ascii.empty()) return false;
    // The program never changes the C library's locale, so the point is ".".
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(ascii.c_str(), &end);
    if (end != ascii.c_str() + ascii.size()) return false;
    if (!std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

// Tries one option name at args[*index], which must exist, in the forms "name value" and
// "name=value", and moves the index by two or by one. The next argument is taken as the value even
// if it begins with "-", which a view such as -2,1,-1,1 needs. OPTION_OTHER leaves the index
// alone, so the caller can try another name on the same argument.
OptionMatch TakeOptionValue(const std::vector<std::u16string>& args, size_t* index, const char16_t* name,
                            std::u16string* value, std::u16string* error)
{
    const std::u16string& arg = args[*index];
    std::u16string option(name);
    if (arg == option) {
        if (*index + 1 >= args.size()) {
            *error = u"option " + option + u" needs a value";
            return OPTION_BAD;
        }
        *value = args[*index + 1];
        *index += 2;
        // An empty value would otherwise mean a default ("" as the current folder) or fail only
        // after the work is done.
        if (value->empty()) {
            *error = u"option " + option + u" needs a value, not an empty text";
            return OPTION_BAD;
        }
        return OPTION_TAKEN;
    }
    // The length test comes first so that arg[option.size()] exists. Requiring "=" there keeps
    // "--sizes" from passing for "--size", while "--size=" does match and is then refused for its
    // empty value.
    if (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 && arg[option.size()] == u'=') {
        *value = arg.substr(option.size() + 1);
        *index += 1;
        if (value->empty()) {
            *error = u"option " + option + u" needs a value";
            return OPTION_BAD;
        }
        return OPTION_TAKEN;
    }
    return OPTION_OTHER;
}

// Reads each corner twice, as a double and as a DeepReal, and writes to options only after all
// four are read, so a refused text leaves the earlier view in place.
static bool ParseView(const std::u16string& text, RenderOptions* options, std::u16string* error)
{
    double values[4];
    // A corner that the decimal reader refuses, or reads as a number that rounds to a different
    // double, is taken from the double instead, so the two forms of the view agree to double
    // precision.
    DeepReal corners[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(u',', start);
        bool last = (i == 3);
        // A comma must follow each of the first three numbers and none may follow the fourth.
        // "1,2,3" fails at i = 2, where a comma is lacking, and "1,2,3,4,5" at i = 3, where there
        // is one too many.
        if (last != (comma == std::u16string::npos)) {
            *error = u"--view needs four numbers XMIN,XMAX,YMIN,YMAX, not " + Quoted(text);
            return false;
        }
        std::u16string part = last ? text.substr(start) : text.substr(start, comma - start);
        if (!ParseWholeDouble(part, &values[i])) {
            *error = u"--view value " + Quoted(part) + u" is not a finite number";
            return false;
        }
        // Read once more to every digit: the deep method renders the corners as given.
        if (!ParseDeepDecimal(part.c_str(), &corners[i]) || DeepToDouble(corners[i]) != values[i])
            corners[i] = DeepFromDouble(values[i]);
        // After the fourth number comma is npos and this wraps to 0, but the loop ends there and
        // start is not read again.
        start = comma + 1;
    }
    options->view = ViewRect{values[0], values[1], values[2], values[3]};
    AnchorCorners(corners[0], corners[1], corners[2], corners[3], &options->deepAnchor, &options->deepView);
    return true;
}

// Width and height are written only when the whole text is accepted. The width is rounded up to a
// multiple of 4: 801 becomes 804, 800 stays.
static bool ParseSize(const std::u16string& text, int32_t* width, int32_t* height, std::u16string* error)
{
    // Splits at the first x of either case. A second one, as in "1x2x3", ends up in the height and
    // is refused by ParseWholeInt.
    size_t cross = text.find_first_of(u"xX");
    int64_t w = 0;
    int64_t h = 0;
    if (cross == std::u16string::npos || !ParseWholeInt(text.substr(0, cross), &w) ||
        !ParseWholeInt(text.substr(cross + 1), &h)) {
        *error = u"--size needs WIDTHxHEIGHT in whole pixels, not " + Quoted(text);
        return false;
    }
    if (w < 1 || h < 1) {
        *error = u"--size must be at least 1x1, not " + Quoted(text);
        return false;
    }
    // Rows of the frame buffer are a multiple of 4 pixels, as the options dialog makes them.
    int64_t rounded = w <= INT32_MAX ? (w + 3) & ~int64_t(3) : w;
    // The casts to int32_t below rest on this check. A width above INT32_MAX arrives here
    // unrounded, because adding 3 near the top of int64_t would overflow.
    if (!FrameSizeFits(rounded, h)) {
        *error = u"--size " + Quoted(text) + u" is too large: the frame and its BMP file must fit 4 GiB";
        return false;
    }
    *width = static_cast<int32_t>(rounded);
    *height = static_cast<int32_t>(h);
    return true;
}

// The position of a name in methodNames is the method's number, so that table must keep the order
// of the METHOD_ values. Only the letters a to z are raised, which makes "Avx2" match AVX2. A
// known method that the processor lacks gets a message of its own, and *method changes only on
// success.
static bool ParseMethod(const std::u16string& text, int32_t* method, std::u16string* error)
{
    std::u16string upper;
    for (char16_t c : text) upper += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    for (int32_t candidate = 0; candidate < methodCount; ++candidate) {
        if (upper != methodNames[candidate]) continue;
        bool lacking = (candidate == METHOD_SSE && !HasSse()) || (candidate == METHOD_SSE2 && !HasSse2()) ||
                       (candidate == METHOD_AVX && !HasAvx()) || (candidate == METHOD_AVX2 && !HasAvx2());
        if (lacking) {
            *error = u"method " + Quoted(text) + u" needs " + methodNames[candidate] + u", which this processor lacks";
            return false;
        }
        *method = candidate;
        return true;
    }
    *error = u"unknown method " + Quoted(text) + u" (fpu, sse, cpp, sse2, avx, avx2 or deep)";
    return false;
}

// Unlike the method names, palette names must match in case: "Gold" is refused.
static bool ParseColorScheme(const std::u16string& text, int32_t* scheme, std::u16string* error)
{
    for (int32_t candidate = 0; candidate < colorSchemeCount; ++candidate) {
        // Widens the char key to char16_t one unit at a time for the comparison, which is right as
        // long as the keys are plain ASCII.
        if (text == std::u16string(colorSchemeKeys[candidate], colorSchemeKeys[candidate] + std::strlen(colorSchemeKeys[candidate]))) {
            *scheme = candidate;
            return true;
        }
    }
    *error = u"unknown palette " + Quoted(text) + u" (standard, gold, fire, ice or grey)";
    return false;
}

// Checks the form of the number only; the permitted range is left to the caller, which knows the
// option.
static bool ParseCount(const std::u16string& option, const std::u16string& text, int64_t* value,
                       std::u16string* error)
{
    if (ParseWholeInt(text, value)) return true;
    *error = option + u" needs a whole number, not " + Quoted(text);
    return false;
}

// Tries the names one after another on the same argument; the first that does not answer
// OPTION_OTHER decides. If an option is given twice, the later value replaces the earlier. When a
// value is refused, the index has already moved past it, so after OPTION_BAD the caller should
// rely on *error and not on args[*index].
OptionMatch TakeRenderOption(const std::vector<std::u16string>& args, size_t* index, RenderOptions* options,
                             std::u16string* error)
{
    std::u16string value;
    OptionMatch match = TakeOptionValue(args, index, u"--view", &value, error);
    if (match == OPTION_TAKEN) return ParseView(value, options, error) ? OPTION_TAKEN : OPTION_BAD;
    if (match == OPTION_BAD) return match;

    match = TakeOptionValue(args, index, u"--size", &value, error);
    if (match == OPTION_TAKEN)
        return ParseSize(value, &options->imageWidth, &options->imageHeight, error) ? OPTION_TAKEN : OPTION_BAD;
    if (match == OPTION_BAD) return match;

    match = TakeOptionValue(args, index, u"--colors", &value, error);
    if (match == OPTION_TAKEN) {
        int64_t count = 0;
        if (!ParseCount(u"--colors", value, &count, error)) return OPTION_BAD;
        // The range is tested before the cast, since 4294967360 cut to 32 bits would become 64 and
        // pass for a palette size.
        if (count > INT32_MAX || count < 0 || !IsPaletteSize(static_cast<int32_t>(count))) {
            *error = u"--colors must be 64, 512, 4096 or 32768, not " + Quoted(value);
            return OPTION_BAD;
        }
        options->colorCount = static_cast<int32_t>(count);
        return OPTION_TAKEN;
    }
    if (match == OPTION_BAD) return match;

    match = TakeOptionValue(args, index, u"--threads", &value, error);
    if (match == OPTION_TAKEN) {
        int64_t count = 0;
        if (!ParseCount(u"--threads", value, &count, error)) return OPTION_BAD;
        if (count < 1 || count > maxThreadCount) {
            *error = u"--threads must be 1 to " + Decimal(maxThreadCount) + u", not " + Quoted(value);
            return OPTION_BAD;
        }
        options->threadCount = static_cast<int32_t>(count);
        return OPTION_TAKEN;
    }
    if (match == OPTION_BAD) return match;

    match = TakeOptionValue(args, index, u"--method", &value, error);
    if (match == OPTION_TAKEN) return ParseMethod(value, &options->method, error) ? OPTION_TAKEN : OPTION_BAD;
    if (match == OPTION_BAD) return match;

    match = TakeOptionValue(args, index, u"--palette", &value, error);
    if (match == OPTION_TAKEN) return ParseColorScheme(value, &options->colorScheme, error) ? OPTION_TAKEN : OPTION_BAD;
    // What remains is OPTION_BAD for a --palette without a value, or OPTION_OTHER when no name
    // matched. An option added after this one needs its own early return for OPTION_BAD here, or
    // the next TakeOptionValue would overwrite that result.
    return match;
}
