// Renders a frame straight through the core (RenderFrame, SaveBitmap) without the command
// line's parsing, so the tests can compare the tool's file with it byte for byte.
//   reference_render OUT start
//   reference_render OUT XMIN XMAX YMIN YMAX WIDTH HEIGHT COLORS THREADS METHOD
#include "export/bmp.h"
#include "render/cpu.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    renderSettings = ProgramStartSettings();
    if (argc == 3 && std::strcmp(argv[2], "start") == 0) {
        ApplyWindowStartValues(&renderSettings);
        if (!HasSse()) renderSettings.method = METHOD_FPU;
    } else if (argc == 11) {
        renderSettings.view = ViewRect{std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr),
                                       std::strtod(argv[4], nullptr), std::strtod(argv[5], nullptr)};
        renderSettings.imageWidth = std::atoi(argv[6]);
        renderSettings.imageHeight = std::atoi(argv[7]);
        renderSettings.colorCount = std::atoi(argv[8]);
        renderSettings.maxIterations = renderSettings.colorCount;
        renderSettings.threadCount = std::atoi(argv[9]);
        renderSettings.method = std::atoi(argv[10]);
    } else {
        std::fprintf(stderr, "usage: reference_render OUT start | OUT XMIN XMAX YMIN YMAX W H COLORS THREADS METHOD\n");
        return 2;
    }
    if (!CreateFrameBuffer(&frameBuffer, renderSettings.imageWidth, renderSettings.imageHeight)) return 1;
    if (!RenderFrame()) return 1;
    if (SaveBitmap(FromUtf8(argv[1]).c_str(), frameBuffer).kind != FILE_OK) return 1;
    return 0;
}
