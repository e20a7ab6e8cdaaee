#pragma once

// The separator between folder and file names in the paths the explorer builds.
extern const char16_t pathSeparator;
