#include "cli/commands.h"
#include "cli/console.h"

#include <string>
#include <vector>

// Built with -municode: the arguments arrive as UTF-16, so Japanese file names survive, and
// they are used as given, code unit for code unit.
int wmain(int argc, wchar_t** argv)
{
    PrepareConsole();
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(reinterpret_cast<const char16_t*>(argv[i]));
    return RunCli(args);
}
