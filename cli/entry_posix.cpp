#include "cli/commands.h"
#include "render/text.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(FromUtf8(argv[i]));
    return RunCli(args);
}
