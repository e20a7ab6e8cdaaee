/*
 * Turns a bottom-up frame buffer into a PNG in memory, then hands the finished bytes to
 * WriteWholeFile, so an encoding failure is returned before that call is made. SavePng checks the
 * frame and calls EncodePng, which repacks the pixels as tight RGB rows and collects the encoder's
 * output through a callback. The path helpers at the end decide from a name's extension whether a
 * save should be PNG at all.
 */
#include "export/png.h"

#include "render/render_settings.h"

#include <new>

// stb_image_write, compiled here only, writing through a callback so that the bytes go to the
// atomic file layer like every other file of the program.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

struct PngSink {
    std::vector<uint8_t>* bytes;
    bool failed;
};

// The encoder's callback has no return value, so running out of memory is kept in the sink for
// EncodePng to read afterwards. Letting the exception through would skip the encoder's own freeing
// of its buffer.
void AppendPngBytes(void* context, void* data, int size)
{
    PngSink* sink = static_cast<PngSink*>(context);
    if (sink->failed || size <= 0) return;
    try {
        const uint8_t* begin = static_cast<const uint8_t*>(data);
        sink->bytes->insert(sink->bytes->end(), begin, begin + size);
    } catch (const std::bad_alloc&) {
        sink->failed = true;
    }
}

}  // namespace

bool EncodePng(const uint32_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>* bytes)
{
    // Cleared before the checks, so the early false returns leave it empty too.
    bytes->clear();
    // stb takes the row stride as an int.
    if (!pixels || !FrameSizeFits(width, height) || static_cast<int64_t>(width) * 3 > INT32_MAX) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(rowBytes * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t row = 0; row < height; ++row) {
        // The frame buffer is bottom-up: its last memory row is the picture's top row.
        const uint32_t* in = pixels + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width);
        uint8_t* out = rgb.data() + static_cast<size_t>(row) * rowBytes;
        for (int32_t j = 0; j < width; ++j) {
            const uint32_t p = in[j];
            // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0x00FF8040 becomes 255,
            // 128, 64. The top byte is dropped.
            out[3 * j] = static_cast<uint8_t>(p >> 16);
            out[3 * j + 1] = static_cast<uint8_t>(p >> 8);
            out[3 * j + 2] = static_cast<uint8_t>(p);
        }
    }
    PngSink sink{bytes, false};
    const int written = stbi_write_png_to_func(AppendPngBytes, &sink, width, height, 3, rgb.data(),
                                               static_cast<int>(rowBytes));
    // Either side can fail: the encoder returns zero, or the sink could not grow and may lack
    // data.
    if (!written || sink.failed) {
        bytes->clear();
        return false;
    }
    return true;
}

FileFailure SavePng(const char16_t* path, const FrameBuffer& frame, CommitHold hold)
{
    const int32_t width = frame.header.biWidth;
    const int32_t height = frame.header.biHeight;
    if (!path || !frame.pixels || !FrameSizeFits(width, height)) return FileFailure{FILE_NOTHING_TO_SAVE, 0};
    FileBytes bytes;
    // Pixels and size have passed the checks above, so a refusal here is reported as lack of
    // memory.
    if (!EncodePng(frame.pixels, width, height, &bytes.head)) return FileFailure{FILE_NO_MEMORY, 0};
    bytes.body = nullptr;
    bytes.bodySize = 0;
    return WriteWholeFile(path, bytes, hold);
}

// True when path ends in the four-character extension, given in lower case, in any case.
static bool EndsWithExtension(const std::u16string& path, const char16_t (&extension)[5])
{
    // Also keeps the unsigned subtraction below from wrapping.
    if (path.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        char16_t c = path[path.size() - 4 + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != extension[i]) return false;
    }
    return true;
}

bool IsPngPath(const std::u16string& path)
{
    return EndsWithExtension(path, u".png");
}

// With the PNG type chosen, "a.bmp" still gives false, while "a.jpg" gives true.
bool SaveAsPng(const std::u16string& path, bool pngTypeChosen)
{
    if (IsPngPath(path)) return true;
    if (EndsWithExtension(path, u".bmp")) return false;
    return pngTypeChosen;
}
