/*
 * Writes whole files through the temporary-file calls and puts failures into words. Both entry
 * points open an OutFile, by path or in a held folder, and share WriteAndCommit for the rest.
 * Reasons travel through the global lastFileFailure, which the failing call sets and these
 * functions return by value.
 */
#include "export/file_io.h"
#include "render/text.h"

#include <vector>

OutFile ClosedOutFile()
{
    // Zeroed fields are not enough, since 0 is a valid file descriptor; only -1 marks the record
    // as closed.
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

// One slot for the whole program: a later failure replaces the earlier one, so a caller must copy
// it before doing further file work.
FileFailure lastFileFailure = {FILE_OK, 0};

// The bytes into an opened temporary file, then put in place; the failure of the step that
// failed, taken before anything else can overwrite it.
static FileFailure WriteAndCommit(OutFile* file, const FileBytes& bytes, CommitHold hold)
{
    // The head goes first and a failure there skips the body. An empty body is not passed on,
    // since its pointer may be null.
    const bool written = WriteOutFile(file, bytes.head.data(), bytes.head.size()) &&
                         (bytes.bodySize == 0 || WriteOutFile(file, bytes.body, bytes.bodySize));
    if (!written) {
        const FileFailure why = lastFileFailure;
        AbandonOutFile(file);
        return why;
    }
    // No abandon is needed here: a failed commit has already deleted the temporary file and closed
    // the record.
    if (!CommitOutFile(file, hold)) return lastFileFailure;
    return FileFailure{FILE_OK, 0};
}

FileFailure WriteWholeFile(const char16_t* path, const FileBytes& bytes, CommitHold hold)
{
    OutFile file = ClosedOutFile();
    // A failed open leaves the record closed, so there is nothing to clean up.
    if (!OpenOutFile(&file, path)) return lastFileFailure;
    return WriteAndCommit(&file, bytes, hold);
}

FileFailure WriteWholeFileIn(const HeldFolder& folder, const char16_t* name, const FileBytes& bytes, CommitHold hold)
{
    OutFile file = ClosedOutFile();
    if (!OpenOutFileIn(&file, folder, name)) return lastFileFailure;
    return WriteAndCommit(&file, bytes, hold);
}

void (*afterCommitRename)() = nullptr;

std::u16string FileFailureText(FileFailure failure)
{
    // The system code matters only for kinds without a text of their own. FILE_OTHER, or a number
    // outside the enum, falls through to the system's message.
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
