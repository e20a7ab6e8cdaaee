/*
 * Runs the zoom explorer from the command line and turns its outcome into messages and an exit
 * status. ExploreCommand first checks the arguments and SOURCE_DATE_EPOCH, then sets up the frame
 * and hands control to RunExplorationLoop. While that runs, it reports back through callbacks that
 * share one CliExplore by its context pointer: progress and save errors both work on the same
 * terminal line, so its width is kept there. Afterwards the result is read for what went wrong,
 * and the summary and folder go to standard output while the failures go to standard error.
 */
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "explore/explore.h"
#include "explore/explore_node.h"
#include "explore/path_separator.h"
#include "export/file_io.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Lives on ExploreCommand's stack and is passed as the void* context, so it must outlive the
// exploration loop.
struct CliExplore {
    bool showProgress;      // standard error is a terminal
    size_t progressWidth;   // characters of the progress line now shown, 0 for none
    int32_t steps;
    // Save failures reported so far; one or more makes the exit status 1 even when the run reaches
    // its last frame.
    int saveErrors;
};

static void ClearProgress(CliExplore* run)
{
    ClearProgressLine(&run->progressWidth);
}

// Ctrl-C, SIGTERM or SIGHUP: the run looks before every frame and ends with a complete page.
static bool CliStopRequested(void*)
{
    return StopRequestStatus() != 0;
}

// The progress line is blanked first, so the message doesn't land behind its remains; the next
// CliProgress call draws it again.
static void CliSaveError(void* context, const std::u16string& path, const FileFailure& failure)
{
    CliExplore* run = static_cast<CliExplore*>(context);
    ClearProgress(run);
    PrintSaveFailure(path, failure);
    ++run->saveErrors;
}

static void CliProgress(void* context, const ExploreProgress& p)
{
    CliExplore* run = static_cast<CliExplore*>(context);
    if (!run->showProgress) return;
    const int barWidth = 24;
    // The product is formed in 64 bits so a large frame index can't overflow. With 100 steps,
    // frame index 49 gives 50 * 24 / 100 = 12 marks, and index 0 gives 0. Zero steps would divide
    // by zero, so the bar is then full.
    int done = run->steps > 0 ? static_cast<int>(int64_t(p.frameIndex + 1) * barWidth / run->steps) : barWidth;
    std::string bar(static_cast<size_t>(done), '#');
    bar.resize(barWidth, '.');
    char line[160];
    int length = std::snprintf(line, sizeof line, "\rframe %d/%d [%s] saved %d depth %d", p.frameIndex + 1,
                               static_cast<int>(run->steps), bar.c_str(), p.savedImageCount, p.depth);
    if (length <= 1) return;
    std::string text(line);
    // The leading carriage return takes no column, so it isn't counted.
    size_t width = text.size() - 1;
    // A shorter line would leave the tail of the longer one before it on screen: after 50
    // characters, a line of 48 gets two spaces. The recorded width only grows until the line is
    // cleared, so clearing covers everything drawn.
    if (width < run->progressWidth) text += std::string(run->progressWidth - width, ' ');
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    if (width > run->progressWidth) run->progressWidth = width;
}

static void PrintExploreHelp()
{
    PrintLine(u"usage: mandelbrot-cli explore [OPTIONS]");
    PrintLine(u"");
    PrintLine(u"Runs the automatic zoom explorer without a window: renders up to N frames, each into the");
    PrintLine(u"richest cell of a 4 x 4 grid of the one before, backtracking where the colours or the");
    PrintLine(u"kernel's precision run out. Frames whose richest cell has 4 or more colours are saved");
    PrintLine(u"as BMP files, and index.html (UTF-16) lists them, in a folder named image and the start");
    PrintLine(u"time (imageYYYYMMDDhhmmss) with a subfolder images. The folder's path is printed last.");
    PrintLine(u"");
    PrintLine(u"  --steps N                   the number of frames (default 100), 0 up to what the");
    PrintLine(u"                              frames' records can ever take in memory");
    // The shared option lines end with a null pointer, which is what stops this loop.
    for (const char16_t* const* line = renderOptionsHelp; *line; ++line) PrintLine(*line);
    PrintLine(u"  --dir PARENT                the folder in which the run's folder is made (default: the");
    PrintLine(u"                              current directory)");
    PrintLine(u"  --help                      this text");
    PrintLine(u"");
    PrintLine(u"A folder name that exists already is followed by -2, -3 and so on. SOURCE_DATE_EPOCH");
    PrintLine(u"(seconds since 1970), when set, is the start time that the name and the page show.");
    PrintLine(u"The page is complete after every frame and lists exactly the images in the folder; a");
    PrintLine(u"frame whose image could not be saved keeps its row, which says so. A full disk, the");
    PrintLine(u"file-size limit, a folder that refuses new files or a vanished folder ends the run, and");
    PrintLine(u"so does a page removed or replaced meanwhile. A moved folder keeps its files together.");
    PrintLine(u"Ctrl-C, SIGTERM or SIGHUP ends the run after the frame being rendered; a second one, or");
    PrintLine(u"any other signal that would end the tool, ends it at once, leaving no temporary file.");
    PrintLine(u"Exit status: 0 done, 1 the memory, a render or a file failed, 2 wrong arguments,");
    PrintLine(u"128 + the signal's number when stopped (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).");
}

// The reason for the summary line. The render case reads the global lastFrameFailure and not the
// result, so this must be called before anything else renders a frame.
static std::u16string EndText(const ExploreResult& result)
{
    switch (result.end) {
    case EXPLORE_END_COUNT: return u"every frame of the count processed";
    case EXPLORE_END_TREE: return u"no explored frame has a cell left to enter";
    case EXPLORE_END_STOPPED: return u"stopped by Ctrl-C or a stop signal";
    case EXPLORE_END_RENDER_FAILED:
        return lastFrameFailure == FRAME_FAILURE_MEMORY ? u"no memory to render the next frame"
                                                        : u"a frame could not be rendered";
    case EXPLORE_END_NO_MEMORY: return u"no memory for the next frame";
    case EXPLORE_END_SAVE_FAILED:
        return u"stopped as no more images can be saved (" + FileFailureText(result.saveFailure) + u")";
    case EXPLORE_END_PAGE_FAILED:
        return u"stopped as the page cannot take another row (" + FileFailureText(result.pageFailure) + u")";
    case EXPLORE_END_PAGE_LOST: return u"stopped as the page or its images folder was removed, moved or replaced";
    default: return u"not started";
    }
}

// The start time from SOURCE_DATE_EPOCH, for a run whose folder name must be known in
// advance. False for a value that is not a whole number of seconds from 1970 to 9999.
static bool StartTimeFromEnvironment(bool* given, CalendarTime* time)
{
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    *given = text != nullptr;
    if (!text) return true;
    std::u16string value;
    // Going through unsigned char keeps a byte above 0x7F in the range 0x80 to 0xFF; where char is
    // signed, a direct cast would turn 0xE3 into 0xFFE3. Such text is no number and is quoted in
    // the error below.
    for (const char* c = text; *c; ++c) value += static_cast<char16_t>(static_cast<unsigned char>(*c));
    int64_t seconds = 0;
    if (!ParseWholeInt(value, &seconds) || seconds < 0 || seconds > 253402300799) {
        PrintUsageError(u"SOURCE_DATE_EPOCH needs a whole number of seconds since 1970, not " + Quoted(value));
        return false;
    }
    *time = LocalTimeAt(seconds);
    return true;
}

int ExploreCommand(const std::vector<std::u16string>& args)
{
    if (WantsHelp(args)) {
        PrintExploreHelp();
        return exitSuccess;
    }
    RenderOptions options = DefaultRenderOptions();
    int32_t steps = ProgramStartSettings().autoZoomSteps;
    std::u16string parent;
    size_t index = 0;
    // Each pass must either move index past an option or leave the function. An argument that no
    // parser takes stays OPTION_OTHER, and RefuseArgument ends the command there, so the loop
    // can't spin. An option given twice keeps its last value.
    while (index < args.size()) {
        std::u16string error;
        std::u16string value;
        OptionMatch match = TakeRenderOption(args, &index, &options, &error);
        if (match == OPTION_OTHER) {
            match = TakeOptionValue(args, &index, u"--steps", &value, &error);
            int64_t number = 0;
            const int32_t most = MaxExploreNodeCount(AddressSpaceBytes());
            if (match == OPTION_TAKEN && !ParseWholeInt(value, &number)) {
                error = u"--steps needs a whole number of frames, not " + Quoted(value);
                match = OPTION_BAD;
            } else if (match == OPTION_TAKEN && (number < 0 || number > most)) {
                // Beyond this no memory could ever hold the frames' records.
                error = u"--steps must be 0 to " + FormatText(32, u"%d", most) + u", not " + Quoted(value);
                match = OPTION_BAD;
            }
            // The narrowing loses nothing: number has been checked against most, which is itself
            // an int32_t.
            if (match == OPTION_TAKEN) steps = static_cast<int32_t>(number);
        }
        // Tried only while the argument is still unclaimed, so a bad --steps value keeps its own
        // error.
        if (match == OPTION_OTHER) match = TakeOptionValue(args, &index, u"--dir", &parent, &error);
        // After the last option index equals args.size(): with "--steps 50" alone it goes from 0
        // to 2. Hence the empty string in place of reading args[index].
        if (RefuseArgument(match, error, index < args.size() ? args[index] : std::u16string(), u"explore")) return exitUsage;
    }

    bool fixedStart = false;
    CalendarTime start{};
    // Checked before the frame is allocated, so a usage error leaves nothing to free.
    if (!StartTimeFromEnvironment(&fixedStart, &start)) return exitUsage;
    if (!PrepareFrame(options)) return exitFailure;
    // Must follow PrepareFrame, which resets renderSettings to start values and would overwrite
    // the count.
    renderSettings.autoZoomSteps = steps;

    CliExplore run{};
    run.showProgress = isatty(fileno(stderr)) != 0;
    run.steps = steps;
    ExploreHost host{&run, CliStopRequested, nullptr, nullptr, nullptr, CliSaveError, CliProgress};
    ExploreRunOptions runOptions{fixedStart ? &start : nullptr, parent};
    // Only during the loop is a first stop request merely noted, since only the loop looks for it.
    // Before and after, a request ends the process at once.
    SetStopMode(STOP_AFTER_FRAME);
    ExploreResult result = RunExplorationLoop(host, runOptions);
    SetStopMode(STOP_AT_ONCE);
    // The messages below would otherwise be appended to the last progress line.
    ClearProgress(&run);
    FreeWorkerBuffers(maxWorkers);
    DestroyFrameBuffer(&frameBuffer);

    if (result.start == EXPLORE_NO_MEMORY) {
        // Refused with the arguments already; only a count the parser let through gets here.
        PrintErrorLine(u"mandelbrot-cli: メモリが不足しています。 (no memory can hold the records of " +
                       FormatText(32, u"%d", steps) + u" frames)");
        return exitFailure;
    }
    if (result.start == EXPLORE_NO_REPORT) {
        std::u16string where = parent.empty() ? std::u16string(u"the current folder") : Quoted(parent);
        PrintErrorLine(u"mandelbrot-cli: 保存できませんでした。 (the run's folder and page cannot be made in " + where +
                       u": " + FileFailureText(result.startFailure) + u")");
        return exitFailure;
    }

    // From here failures add up: several messages may be printed, and once status is exitFailure
    // nothing below turns it back into success.
    int status = exitSuccess;
    if (result.end == EXPLORE_END_RENDER_FAILED) {
        PrintFrameFailure(u"; the run ends here");
        status = exitFailure;
    }
    if (result.end == EXPLORE_END_NO_MEMORY) {
        PrintErrorLine(u"mandelbrot-cli: メモリが不足しています。 (no memory for the record of frame " +
                       FormatText(32, u"%d", result.framesProcessed) + u"; the run ends here)");
        status = exitFailure;
    }
    const std::u16string page = Shown(result.runFolder) + pathSeparator + u"index.html";
    // At most one message about the page or folder is printed, the first that applies, as one
    // cause can set several of these fields.
    if (!result.strayImage.empty()) {
        PrintErrorLine(u"mandelbrot-cli: 保存できませんでした。 (" + page + u" does not list " + Shown(result.strayImage) +
                       u", which could not be removed)");
    } else if (result.folderMoved) {
        // Its files and page went with it; only the path printed below is no longer true.
        PrintErrorLine(u"mandelbrot-cli: the run's folder was moved or removed during the run: " +
                       Shown(result.runFolder) + u" no longer names it");
    } else if (result.pageLost) {
        PrintErrorLine(u"mandelbrot-cli: 保存できませんでした。 (" + page +
                       u": the page or its images folder was removed, moved or replaced by another program; the run ends here)");
    } else if (!result.reportComplete) {
        PrintErrorLine(u"mandelbrot-cli: 保存できませんでした。 (" + page + u": the page could not be completed: " +
                       FileFailureText(result.pageFailure) + u")");
    } else if (result.end == EXPLORE_END_PAGE_FAILED) {
        PrintErrorLine(u"mandelbrot-cli: 保存できませんでした。 (" + page + u": " + FileFailureText(result.pageFailure) +
                       u"; the page ends with the row before)");
    }
    // A run ended by failed saves counts as failed too, though the chain above has no message for
    // that end; CliSaveError reports save failures as they happen.
    if (!result.reportComplete || result.folderMoved || result.pageLost || result.end == EXPLORE_END_PAGE_FAILED ||
        result.end == EXPLORE_END_SAVE_FAILED)
        status = exitFailure;
    if (run.saveErrors > 0) status = exitFailure;
    // A failure outranks a stop: Ctrl-C after an unsaved image gives 1, and 130 only when nothing
    // failed. The test is on how the run ended, so a request that came too late for the loop to
    // act on doesn't change the status.
    if (status == exitSuccess && result.end == EXPLORE_END_STOPPED) status = StopRequestStatus();
    // Reads, for example, "100 frames, 42 images saved, 3 not saved: every frame of the count
    // processed"; the middle part is left out when it would be zero.
    std::u16string summary = FormatText(256, u"%d frames, %d images saved", result.framesProcessed, result.savedImageCount);
    if (result.unsavedImageCount > 0) summary += FormatText(64, u", %d not saved", result.unsavedImageCount);
    PrintLine(summary + u": " + EndText(result));
    // Printed after failed and stopped runs as well, and kept to one line by Shown, so a script
    // can take the last line of standard output as the folder.
    PrintLine(Shown(result.runFolder));
    return status;
}
