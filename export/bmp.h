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

// A frame as a BMP file: the file header, the frame's own info header, then its pixel rows as
// the frame buffer holds them (bottom-up, a BMP's own order), not copied. False when the frame
// has no pixels or its size cannot be written as a BMP.
bool EncodeBmp(const FrameBuffer& frame, FileBytes* out);

// EncodeBmp, then WriteWholeFile: the file appears complete or not at all. Returns FILE_OK, or
// why not (FILE_NOTHING_TO_SAVE for a frame EncodeBmp refuses); the caller tells the user.
FileFailure SaveBitmap(const char16_t* path, const FrameBuffer& frame, CommitHold hold = COMMIT_RELEASE);
// The same as the file name in a held folder.
FileFailure SaveBitmapIn(const HeldFolder& folder, const char16_t* name, const FrameBuffer& frame,
                         CommitHold hold = COMMIT_RELEASE);
