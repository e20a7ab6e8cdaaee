#include "export/file_io.h"
#include "render/text.h"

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

FileFailure lastFileFailure = {FILE_OK, 0};

std::u16string FileFailureText(FileFailure failure)
{
    switch (failure.kind) {
    case FILE_OK: return u"no error";
    case FILE_NO_ACCESS: return u"permission denied";
    case FILE_DISK_FULL: return u"no space left on the disk";
    case FILE_TOO_LARGE: return u"the file is larger than the system allows";
    case FILE_IS_FOLDER: return u"is a folder";
    case FILE_NOT_REGULAR: return u"not a regular file";
    case FILE_NO_FOLDER: return u"the folder does not exist";
    case FILE_NOT_A_FOLDER: return u"a part of the path is not a folder";
    case FILE_IN_USE: return u"in use by another program";
    case FILE_BAD_NAME: return u"not a valid file name";
    case FILE_READ_ONLY_DISK: return u"the disk is read-only";
    case FILE_NOTHING_TO_SAVE: return u"no frame to save";
    default: break;
    }
    return FormatText(32, u"system error %ld", static_cast<long>(failure.systemCode));
}

bool DecodeUtf8Strict(const std::string& bytes, std::u16string* text)
{
    std::u16string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t b = static_cast<unsigned char>(bytes[i]);
        uint32_t c;
        size_t extra;
        uint32_t least;  // the smallest value of this length: below it the form is overlong
        if (b < 0x80) { c = b; extra = 0; least = 0; }
        else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1F; extra = 1; least = 0x80; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; least = 0x800; }
        else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07; extra = 3; least = 0x10000; }
        else return false;
        if (bytes.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            uint32_t t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        if (c < least || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    *text = out;
    return true;
}
