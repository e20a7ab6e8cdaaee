#pragma once
#include <string>

// One line of text on standard output or standard error, shown correctly whatever the
// characters: UTF-8 on POSIX and in pipes, the wide console API on a Windows console.
void PrintLine(const std::u16string& text);
void PrintErrorLine(const std::u16string& text);
