#include "export/file_io.h"

#include <vector>

OutFile ClosedOutFile()
{
    OutFile file{};
    file.handle = -1;
    file.writeFailed = false;
    return file;
}

bool IsOutFileOpen(const OutFile* file)
{
    return file && file->handle != -1;
}

bool WriteOutText(OutFile* file, const std::u16string& text)
{
    // Explicit little-endian bytes, whatever the host's order.
    std::vector<unsigned char> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
    return WriteOutFile(file, bytes.data(), bytes.size());
}
