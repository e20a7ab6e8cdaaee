#include "cli/console.h"
#include "render/text.h"

#include <cstdio>

static void PutLine(std::FILE* stream, const std::u16string& text)
{
    std::string line = ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void PrintLine(const std::u16string& text) { PutLine(stdout, text); }
void PrintErrorLine(const std::u16string& text) { PutLine(stderr, text); }
