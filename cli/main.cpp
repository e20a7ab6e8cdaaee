/*
 * Picks what the tool does from its first argument alone: the overview, the version, or a row of
 * the subcommand table, whose function gets the remaining arguments and whose result becomes the
 * exit status.
 */
#include "cli/commands.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "render/text.h"

struct Subcommand {
    const char16_t* name;
    int (*run)(const std::vector<std::u16string>& args);
    const char16_t* summary;
};

// Both RunCli and PrintOverview walk this table, so a new row is dispatched and listed at once.
static const Subcommand subcommands[] = {
    {u"render", RenderCommand, u"render one view into a BMP file"},
    {u"explore", ExploreCommand, u"run the automatic zoom explorer into a folder of images"},
};

static void PrintOverview()
{
    PrintLine(u"usage: mandelbrot-cli SUBCOMMAND [OPTIONS]");
    PrintLine(u"");
    PrintLine(u"subcommands:");
    for (const Subcommand& command : subcommands) {
        std::u16string name = command.name;
        // Pads to 10 columns so the summaries line up: "render" gets 4 spaces. A longer name is
        // left whole.
        if (name.size() < 10) name.resize(10, u' ');
        PrintLine(u"  " + name + u"  " + command.summary);
    }
    PrintLine(u"");
    PrintLine(u"mandelbrot-cli SUBCOMMAND --help explains its options. Exit status: 0 done,");
    PrintLine(u"1 the render or the file failed, 2 wrong arguments. mandelbrot-cli --version prints");
    PrintLine(u"the version.");
}

// The project's version, given by the build.
static std::u16string VersionText()
{
    return u"mandelbrot-cli " + FromUtf8(MANDELBROT_VERSION);
}

int RunCli(const std::vector<std::u16string>& args)
{
    // Must come first, since everything below reads args[0].
    if (args.empty()) {
        PrintUsageError(u"no subcommand given (try mandelbrot-cli --help)");
        return exitUsage;
    }
    if (IsHelpOption(args[0]) || args[0] == u"help") {
        PrintOverview();
        return exitSuccess;
    }
    if (args[0] == u"--version") {
        PrintLine(VersionText());
        return exitSuccess;
    }
    for (const Subcommand& command : subcommands) {
        // A subcommand named alone gets an empty vector and runs with its defaults.
        if (args[0] == command.name) return command.run(std::vector<std::u16string>(args.begin() + 1, args.end()));
    }
    PrintUsageError(u"unknown subcommand " + Quoted(args[0]) + u" (try mandelbrot-cli --help)");
    return exitUsage;
}
