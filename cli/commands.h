#pragma once
#include <string>
#include <vector>

// Exit statuses of every subcommand.
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;  // the work failed (render, memory, writing)
constexpr int exitUsage = 2;    // the arguments were wrong; nothing was done

// Arguments after the program name; dispatches to the subcommand named first.
int RunCli(const std::vector<std::u16string>& args);

// Subcommands: the arguments after the subcommand's name.
int RenderCommand(const std::vector<std::u16string>& args);
int ExploreCommand(const std::vector<std::u16string>& args);
