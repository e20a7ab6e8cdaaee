#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "export/file_io.h"
#include "render/frame_buffer.h"

// A frame as PNG bytes: 8-bit RGB, the rows from the top of the picture as the window shows it
// (the frame buffer's last memory row first), each pixel's red, green and blue bytes as the
// frame holds them. False, with bytes emptied, when there are no pixels, the size is not
// positive or does not fit, or the encoder runs out of memory.
bool EncodePng(const uint32_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>* bytes);

// A frame as a PNG file, written as SaveBitmap writes: complete or not at all. Returns FILE_OK,
// or why not (FILE_NOTHING_TO_SAVE for a frame without pixels or of a size EncodePng refuses,
// FILE_NO_MEMORY when the encoder ran out of memory).
FileFailure SavePng(const char16_t* path, const FrameBuffer& frame, CommitHold hold = COMMIT_RELEASE);

// True when the path's name ends in ".png", in any mix of cases.
bool IsPngPath(const std::u16string& path);

// What Save As writes: the name's extension decides (.png or .bmp, any case); a name with
// neither follows the file type chosen in the dialog.
bool SaveAsPng(const std::u16string& path, bool pngTypeChosen);
