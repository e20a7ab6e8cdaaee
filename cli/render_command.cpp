#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "render/progress_text.h"
#include "export/bmp.h"
#include "export/png.h"
#include "render/clock.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/text.h"

#include <cstdio>
#include <string>
#include <unistd.h>

static void PrintRenderHelp()
{
    PrintLine(u"usage: mandelbrot-cli render [OPTIONS]");
    PrintLine(u"");
    PrintLine(u"Renders one view of the Mandelbrot set and saves it as a 32-bit BMP or a PNG file.");
    PrintLine(u"Without options it renders the picture the window starts with.");
    PrintLine(u"");
    for (const char16_t* const* line = renderOptionsHelp; *line; ++line) PrintLine(*line);
    PrintLine(u"  --out FILE                  the file to write (default mandelbrot.bmp): PNG when its name");
    PrintLine(u"                              ends in .png (any case), BMP otherwise; an existing file is");
    PrintLine(u"                              replaced only once the new one is complete");
    PrintLine(u"  --help                      this text");
    PrintLine(u"");
    PrintLine(u"Each band of rows runs its own sums from its first row, so the same view rendered with");
    PrintLine(u"another thread count can differ in a few pixels where those sums round apart; the same");
    PrintLine(u"settings always give the same file.");
    PrintLine(u"");
    PrintLine(u"The file is checked before the render and saved before anything is printed. Ctrl-C,");
    PrintLine(u"SIGTERM or SIGHUP ends the tool at once and deletes a file being saved; one that comes");
    PrintLine(u"once the file is in place changes nothing: it is reported as saved. A frame that takes");
    PrintLine(u"more than half a second shows the share of its rows done on standard error, when that");
    PrintLine(u"is a terminal.");
    PrintLine(u"Exit status: 0 saved, 1 the render or the file failed (no file is left), 2 wrong arguments,");
    PrintLine(u"128 + the signal's number when stopped.");
}

// The progress line of a long frame on a terminal: quiet for the first half second, like the
// window's status bar, then renewed four times a second and taken away when the frame ends.
struct RenderProgressLine {
    ProgressDisplay display;
    size_t width;  // characters of the line now shown, 0 for none
};

static bool ShowRenderProgress(void* context, const FrameProgress& progress)
{
    RenderProgressLine* line = static_cast<RenderProgressLine*>(context);
    std::u16string unused;
    if (!ProgressUpdate(&line->display, progress, &unused)) return false;
    const int barWidth = 24;
    const int64_t done = progress.rows > 0 ? int64_t(progress.rowsDone) * 100 / progress.rows : 0;
    std::string bar(static_cast<size_t>(done * barWidth / 100), '#');
    bar.resize(barWidth, '.');
    char text[160];
    int length = std::snprintf(text, sizeof text, "\rrender %3d%% [%s] rows %d/%d", static_cast<int>(done),
                               bar.c_str(), progress.rowsDone, progress.rows);
    if (length <= 1) return false;
    std::fputs(text, stderr);
    std::fflush(stderr);
    line->width = static_cast<size_t>(length - 1);
    return false;
}

// The frame, with its progress on standard error only when that is a terminal: in a pipe or a
// file the tool writes what it always wrote.
static bool RenderWithProgress()
{
    if (isatty(fileno(stderr)) == 0) return RenderFrame();
    RenderProgressLine line{};
    ResetProgressDisplay(&line.display);
    const FrameServe serve{&line, ShowRenderProgress};
    const bool rendered = RenderFrameServing(&serve) == FRAME_DONE;
    ClearProgressLine(&line.width);
    return rendered;
}

int RenderCommand(const std::vector<std::u16string>& args)
{
    if (WantsHelp(args)) {
        PrintRenderHelp();
        return exitSuccess;
    }
    RenderOptions options = DefaultRenderOptions();
    std::u16string out = u"mandelbrot.bmp";
    size_t index = 0;
    while (index < args.size()) {
        std::u16string error;
        OptionMatch match = TakeRenderOption(args, &index, &options, &error);
        if (match == OPTION_OTHER) match = TakeOptionValue(args, &index, u"--out", &out, &error);
        if (RefuseArgument(match, error, index < args.size() ? args[index] : std::u16string(), u"render")) return exitUsage;
    }

    if (!CheckOutputWritable(out)) return exitFailure;
    if (!PrepareFrame(options)) return exitFailure;
    int64_t start = MonotonicMilliseconds();
    bool rendered = RenderWithProgress();
    int64_t end = MonotonicMilliseconds();
    int status = exitSuccess;
    FileFailure saved{FILE_OK, 0};
    if (!rendered) {
        PrintFrameFailure(u"");
        status = exitFailure;
    } else if ((saved = IsPngPath(out) ? SavePng(out.c_str(), frameBuffer, COMMIT_KEEP_HOLD)
                                       : SaveBitmap(out.c_str(), frameBuffer, COMMIT_KEEP_HOLD)).kind != FILE_OK) {
        PrintSaveFailure(out, saved);
        status = exitFailure;
    } else {
        // Saved first: whatever becomes of standard output, the file is complete. From its rename
        // on, a stop is held back to the end: the file is in place, so the run succeeded.
        PrintLine(FormatText(256, u"render time %f s (%dx%d, %d colours, %d threads, %s)", (end - start) / 1000.0,
                             renderSettings.imageWidth, renderSettings.imageHeight, renderSettings.colorCount,
                             renderSettings.threadCount, ToUtf8(methodNames[renderSettings.method]).c_str()));
        PrintLine(u"saved " + Shown(out));
    }
    FreeWorkerBuffers(maxWorkers);
    DestroyFrameBuffer(&frameBuffer);
    return status;
}
