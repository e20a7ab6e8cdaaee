/*
 * Makes a run's folder and page with POSIX calls, converting each path to UTF-8 first.
 * CreatePageFile stores the descriptor that placing, writing and cutting need, and ClosePageFile
 * gives it up whatever happens. System errors go to NoteFileFailure, except for a taken folder
 * name and for failed removals, which are told by the result alone.
 */
#include "explore/run_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/file_io.h"
#include "render/text.h"

NewFolderResult MakeNewFolder(const char16_t* path)
{
    if (!path || !*path) return NEW_FOLDER_FAILED;
    if (mkdir(ToUtf8(path).c_str(), 0777) == 0) return NEW_FOLDER_MADE;
    // A taken name is not noted as a failure, since the caller can go on to another name.
    if (errno == EEXIST) return NEW_FOLDER_NAME_TAKEN;
    NoteFileFailure(static_cast<uint32_t>(errno));
    return NEW_FOLDER_FAILED;
}

bool CreatePageFile(PageFile* file, const char16_t* path)
{
    *file = ClosedPageFile();
    if (!path || !*path) return false;
    // O_EXCL makes the call fail when the name exists, so an earlier file is never opened or
    // overwritten.
    int fd = open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        NoteFileFailure(static_cast<uint32_t>(errno));
        return false;
    }
    file->handle = fd;
    return true;
}

bool PlacePageFile(PageFile* file, const char16_t* from, const char16_t* to)
{
    if (file->handle == -1) return false;
    std::string source = ToUtf8(from);
    std::string target = ToUtf8(to);
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A file system that cannot refuse to replace: the folder is the run's own, made for it.
    if ((errno == EINVAL || errno == ENOSYS) && rename(source.c_str(), target.c_str()) == 0) return true;
    NoteFileFailure(static_cast<uint32_t>(errno));
    return false;
}

bool CutPageFile(PageFile* file, uint64_t length)
{
    if (file->handle == -1) return false;
    if (ftruncate(static_cast<int>(file->handle), static_cast<off_t>(length)) == 0) return true;
    NoteFileFailure(static_cast<uint32_t>(errno));
    return false;
}

bool RemoveRunFile(const char16_t* path)
{
    return unlink(ToUtf8(path).c_str()) == 0;
}

bool RemoveEmptyFolder(const char16_t* path)
{
    return rmdir(ToUtf8(path).c_str()) == 0;
}

bool WritePageFileAt(PageFile* file, uint64_t offset, const void* data, size_t size)
{
    if (file->handle == -1) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = pwrite(static_cast<int>(file->handle), bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        // A short write is no failure: if 60 of 100 bytes went out, the next pass writes the other
        // 40 at offset plus 60. A result of zero sets no errno, so it is noted as a full disk.
        if (written <= 0) {
            NoteFileFailure(written < 0 ? static_cast<uint32_t>(errno) : ENOSPC);
            file->writeFailed = true;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<uint64_t>(written);
    }
    return true;
}

bool ClosePageFile(PageFile* file, uint64_t length)
{
    if (file->handle == -1) return false;
    int fd = static_cast<int>(file->handle);
    // The cut comes before the flush so that the new length reaches the disk too, and before the
    // record is reset because it uses the handle in it.
    bool ok = CutPageFile(file, length);
    if (ok && fsync(fd) != 0) {
        NoteFileFailure(static_cast<uint32_t>(errno));
        ok = false;
    }
    // close stands first in the condition so that it runs even after an earlier failure; testing
    // ok second keeps the first failure's reason from being replaced.
    if (close(fd) != 0 && ok) {
        NoteFileFailure(static_cast<uint32_t>(errno));
        ok = false;
    }
    *file = ClosedPageFile();
    return ok;
}
