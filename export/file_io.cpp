#include "export/file_io.h"
#include "render/text.h"

#include <vector>

OutFile ClosedOutFile()
{
    OutFile file{};
    file.handle = -1;
    file.folder = -1;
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

void (*afterCommitRename)() = nullptr;

std::u16string FileFailureText(FileFailure failure)
{
    switch (failure.kind) {
    // Only a caller that lost the reason gets here; never claim there was no error.
    case FILE_OK: return u"the system gave no reason";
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
    case FILE_LINK_LOOP: return u"too many levels of symbolic links";
    case FILE_NO_MEMORY: return u"not enough memory";
    case FILE_NAMES_TAKEN: return u"every name it may take is taken";
    default: break;
    }
    return SystemErrorText(failure.systemCode);
}
