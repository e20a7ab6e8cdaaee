#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "render/text.h"

#include <cstdio>
#include <string>
#include <vector>

// The bytes as they can be shown in one line: printable ASCII as it is, every other byte as \xNN.
static std::u16string ShownBytes(const std::string& bytes)
{
    std::u16string shown;
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            shown += static_cast<char16_t>(b);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            for (const char* c = escape; *c; ++c) shown += static_cast<char16_t>(*c);
        }
    }
    return shown;
}

int main(int argc, char** argv)
{
    PrepareConsole();
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        // Paths are used as the bytes given: a byte that is not UTF-8 is refused, never replaced
        // or read leniently into another name.
        std::u16string arg;
        if (!DecodeUtf8Strict(argv[i], &arg)) {
            PrintUsageError(u"argument '" + ShownBytes(argv[i]) +
                            u"' is not valid UTF-8; names must be UTF-8 to be used exactly as given");
            return exitUsage;
        }
        args.push_back(arg);
    }
    return RunCli(args);
}
