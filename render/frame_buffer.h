#pragma once
#include <cstdint>

// The 40-byte BITMAPINFOHEADER, laid out as on Windows so it can be written into BMP files unchanged.
struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

// The frame the window shows and files are saved from: bottom-up rows of 0x00RRGGBB words,
// imageWidth x imageHeight with no row filler. On Windows the memory is a DIB section
// selected into a memory device context; elsewhere it is plain aligned memory.
struct FrameBuffer {
    BitmapInfoHeader header;
    uint32_t* pixels;       // null while no frame buffer exists
    void* bitmap;           // HBITMAP of the DIB section on Windows
    void* memoryDC;         // HDC with the bitmap selected, on Windows
    void* displacedBitmap;  // what selecting the bitmap displaced, selected back on release
};

extern FrameBuffer frameBuffer;

// After a size change the frame in view stays in its own buffer until the frame of the new size
// is complete; frameBuffer is then the one being rendered into. Empty (null pixels) otherwise.
extern FrameBuffer replacedFrameBuffer;

// The frame the window shows and the save and copy commands take: the replaced one while it
// is kept, frameBuffer otherwise.
const FrameBuffer& FrameBufferInView();
// Makes created the frame buffer. The old one stays in view as replacedFrameBuffer when it
// holds a frame (keepInView) and none is kept yet; otherwise it is released.
void ReplaceFrameBuffer(const FrameBuffer& created, bool keepInView);
// The frame of the new size is complete: the replaced one goes.
void DropReplacedFrameBuffer();
// The frame of the new size will not come: the replaced one is the frame buffer again.
void RestoreReplacedFrameBuffer();

// biSize 40, the size, 1 plane, 32 bits, BI_RGB, zeros elsewhere; positive height (bottom-up).
void FillFrameHeader(BitmapInfoHeader* header, int32_t width, int32_t height);

// Platform layer (frame_buffer_win32.cpp / frame_buffer_posix.cpp).
// Fills the header and obtains the pixel memory. On failure returns false and leaves the
// record with null pixels and no handles; a size that FrameSizeFits refuses always fails.
bool CreateFrameBuffer(FrameBuffer* buffer, int32_t width, int32_t height);
// Releases what CreateFrameBuffer obtained and zeroes the record. Harmless on an empty record.
void DestroyFrameBuffer(FrameBuffer* buffer);
