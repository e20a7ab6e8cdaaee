#pragma once
#include <cstddef>
#include <cstdint>
#include "export/file_io.h"
#include "render/frame_buffer.h"

// The 14-byte BMP file header for a 32-bit frame of width x height (pixel data at offset 54).
void EncodeBmpFileHeader(uint8_t out[14], int32_t width, int32_t height);

// Bytes of a frame as a packed device-independent bitmap (what the clipboard holds as CF_DIB):
// the frame's 40-byte info header, then its pixel rows as the frame buffer holds them. 0 when
// the frame has no pixels or its size does not fit.
size_t PackedDibBytes(const FrameBuffer& frame);
// Writes those bytes into out, which holds PackedDibBytes(frame) of them.
void EncodePackedDib(const FrameBuffer& frame, uint8_t* out);

// Writes the frame buffer (imageWidth x imageHeight of renderSettings) behind the two headers.
// The file appears complete or not at all: it is written beside the target and moved over it
// only when every byte is written. Returns false on any failure, with lastFileFailure saying
// why; the caller tells the user. With COMMIT_KEEP_HOLD a saved file returns with the ending
// signals held (CommitOutFile), for the caller to record it first.
bool SaveBitmap(const char16_t* path, const BitmapInfoHeader* header, CommitHold hold = COMMIT_RELEASE);
// The same as the file name in a held folder.
bool SaveBitmapIn(const HeldFolder& folder, const char16_t* name, const BitmapInfoHeader* header,
                  CommitHold hold = COMMIT_RELEASE);
