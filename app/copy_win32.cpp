#include "app/copy_win32.h"

#include "app/shell.h"
#include "app/shell_win32.h"
#include "export/bmp.h"
#include "render/frame_buffer.h"

#include <string>

// Puts the frame in view on the clipboard as a packed DIB; part 8 says how it went.
void RunCopyCommand(HWND window)
{
    const FrameBuffer& frame = PictureInView(window);
    const size_t bytes = PackedDibBytes(frame);
    if (bytes == 0) {
        SetProgressText(u"コピーする画像がありません");
        return;
    }
    if (!OpenClipboard(window)) {
        SetProgressText(u"クリップボードを開けませんでした");
        return;
    }
    bool copied = false;
    HGLOBAL memory = EmptyClipboard() ? GlobalAlloc(GMEM_MOVEABLE, bytes) : nullptr;
    if (memory) {
        void* target = GlobalLock(memory);
        if (target) {
            EncodePackedDib(frame, static_cast<uint8_t*>(target));
            GlobalUnlock(memory);
            // Once the clipboard has taken the memory it is the clipboard's to free.
            copied = SetClipboardData(CF_DIB, memory) != nullptr;
        }
        if (!copied) GlobalFree(memory);
    }
    CloseClipboard();
    SetProgressText(copied ? u"クリップボードにコピーしました" : u"クリップボードにコピーできませんでした");
}
