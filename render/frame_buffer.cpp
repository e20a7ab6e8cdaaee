#include "render/frame_buffer.h"

FrameBuffer frameBuffer = {};

void FillFrameHeader(BitmapInfoHeader* header, int32_t width, int32_t height)
{
    *header = BitmapInfoHeader{};
    header->biSize = 40;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = 0;
}
