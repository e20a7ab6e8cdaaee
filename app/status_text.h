#pragma once
#include <cstdint>
#include <string>

#include "render/progress_text.h"
#include "render/render_settings.h"

// Texts of the status bar, formatted as the window shows them (256-character buffers).

// Parts 0..7 as a rendering paint writes them before the render: view corners, colour count,
// iteration limit, the thread text and an empty computation time.
struct RenderingStatusTexts {
    std::u16string parts[8];
};
RenderingStatusTexts RenderStartTexts(const RenderSettings& settings);

// "計算時間 %f秒" for a render that took elapsedMilliseconds of wall-clock time.
std::u16string ComputationTimeText(int64_t elapsedMilliseconds);

// What a command writes into part 6 ("窓ズーム", "移動", "ズームアウト"); empty for the others.
std::u16string CommandStatusText(unsigned command);

// Height over which the frame is stretched: the client area above the status bar, never negative.
int ImageAreaHeight(int clientHeight, int statusBarHeight);

// Status part 8 after Save As wrote its file: the whole path; one too long for the text buffer loses
// its beginning (shown as "…"), never the file's name.
std::u16string SavedFileText(const std::u16string& path);
// Status part 8 after Save As could not write its file.
std::u16string SaveFailedText();
// Part 8 after Esc cancelled a frame.
std::u16string FrameCancelledText();
// Part 8 while an exploration runs.
std::u16string ExploreStopHintText();
// Part 8 when an exploration has ended: the run folder's name (the last part of its path)
// and the number of images saved.
std::u16string ExploreEndText(const std::u16string& runFolder, int32_t savedImages);
