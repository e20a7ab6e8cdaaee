/*
 * Turns a 32-bit frame into BMP bytes, either as a whole file or as the packed form without the
 * file header. Numbers are written byte by byte in little-endian order, while pixel rows are taken
 * as they lie in memory. Both forms share EncodeInfoHeader and refuse a frame without pixels or
 * with a size FrameSizeFits rejects. The save functions encode first and hand the result to the
 * file layer, so a refused frame touches no file.
 */
#include "export/bmp.h"
#include "export/file_io.h"
#include "render/render_settings.h"

#include <cstring>

static void PutLittle16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

static void PutLittle32(uint8_t* out, uint32_t value)
{
    // Shifts give the same bytes on any host: 54 becomes 36 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void EncodeBmpFileHeader(uint8_t out[14], int32_t width, int32_t height)
{
    // A size that does not fit the 32-bit field is never written; 0 rather than a wrapped value.
    uint32_t fileSize = 0;
    // Widened to 64 bits before multiplying, so the product cannot overflow int32_t. A 2 x 3 frame
    // gives 2 * 3 * 4 + 54 = 78.
    if (FrameSizeFits(width, height)) fileSize = static_cast<uint32_t>(int64_t(width) * height * 4 + 54);
    out[0] = 'B';
    out[1] = 'M';
    PutLittle32(out + 2, fileSize);
    PutLittle16(out + 6, 0);
    PutLittle16(out + 8, 0);
    // The pixels start after both headers: 14 + 40 = 54.
    PutLittle32(out + 10, 54);
}

// Fields are placed at fixed offsets one by one, so the result does not depend on the struct's
// padding or the host's byte order.
static void EncodeInfoHeader(uint8_t out[40], const BitmapInfoHeader* header)
{
    PutLittle32(out + 0, header->biSize);
    PutLittle32(out + 4, static_cast<uint32_t>(header->biWidth));
    PutLittle32(out + 8, static_cast<uint32_t>(header->biHeight));
    PutLittle16(out + 12, header->biPlanes);
    PutLittle16(out + 14, header->biBitCount);
    PutLittle32(out + 16, header->biCompression);
    PutLittle32(out + 20, header->biSizeImage);
    PutLittle32(out + 24, static_cast<uint32_t>(header->biXPelsPerMeter));
    PutLittle32(out + 28, static_cast<uint32_t>(header->biYPelsPerMeter));
    PutLittle32(out + 32, header->biClrUsed);
    PutLittle32(out + 36, header->biClrImportant);
}

size_t PackedDibBytes(const FrameBuffer& frame)
{
    const int32_t width = frame.header.biWidth;
    const int32_t height = frame.header.biHeight;
    if (!frame.pixels || !FrameSizeFits(width, height)) return 0;
    // Rows need no padding: at 4 bytes a pixel, each is already a multiple of 4 long, as a BMP
    // requires.
    return 40 + static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

void EncodePackedDib(const FrameBuffer& frame, uint8_t* out)
{
    const size_t bytes = PackedDibBytes(frame);
    // Leaves out untouched for a refused frame; it also keeps bytes - 40 below from wrapping
    // around.
    if (bytes == 0) return;
    EncodeInfoHeader(out, &frame.header);
    std::memcpy(out + 40, frame.pixels, bytes - 40);
}

bool EncodeBmp(const FrameBuffer& frame, FileBytes* out)
{
    const int32_t width = frame.header.biWidth;
    const int32_t height = frame.header.biHeight;
    if (!frame.pixels || !FrameSizeFits(width, height)) return false;
    out->head.assign(54, 0);
    EncodeBmpFileHeader(out->head.data(), width, height);
    EncodeInfoHeader(out->head.data() + 14, &frame.header);
    // Only the pointer is kept, so the frame's pixels must stay alive and unchanged until the
    // bytes are written.
    out->body = frame.pixels;
    out->bodySize = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    return true;
}

FileFailure SaveBitmap(const char16_t* path, const FrameBuffer& frame, CommitHold hold)
{
    FileBytes bytes;
    if (!path || !EncodeBmp(frame, &bytes)) return FileFailure{FILE_NOTHING_TO_SAVE, 0};
    return WriteWholeFile(path, bytes, hold);
}

FileFailure SaveBitmapIn(const HeldFolder& folder, const char16_t* name, const FrameBuffer& frame, CommitHold hold)
{
    FileBytes bytes;
    if (!name || !EncodeBmp(frame, &bytes)) return FileFailure{FILE_NOTHING_TO_SAVE, 0};
    return WriteWholeFileIn(folder, name, bytes, hold);
}
