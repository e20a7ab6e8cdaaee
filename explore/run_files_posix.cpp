/*
 * Makes, checks and writes a run's folder and page with POSIX calls that take names relative to a
 * folder descriptor. A held folder from OpenHeldFolder or MakeNewFolder is the base for the names
 * given to the other calls. A page goes from CreatePageFile through writes at given offsets to
 * ClosePageFile, which sets its final length. Whether a name still means the same file is decided
 * by device and inode. Where a failure is noted, errno is read before another system call can
 * change it.
 */
#include "explore/run_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/file_io.h"
#include "render/text.h"

#ifndef O_PATH
// Without O_PATH the folder is opened for reading, so holding it then does need the right to read
// it.
#define O_PATH O_RDONLY
#endif

static int Descriptor(const HeldFolder& folder)
{
    return static_cast<int>(folder.handle);
}

// A folder is held for its name's sake only: O_PATH needs no right to read it.
static const int heldFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool OpenHeldFolder(HeldFolder* folder, const std::u16string& path)
{
    *folder = ClosedFolder();
    int fd = open(path.empty() ? "." : ToUtf8(path).c_str(), heldFolderFlags);
    if (fd < 0) {
        NoteFileFailure(static_cast<uint32_t>(errno));
        return false;
    }
    folder->handle = fd;
    folder->path = path;
    return true;
}

void CloseHeldFolder(HeldFolder* folder)
{
    if (folder->handle != -1) close(Descriptor(*folder));
    *folder = ClosedFolder();
}

static bool SameFile(const struct stat& a, const struct stat& b)
{
    // An inode number is unique only within its device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HeldFolderAtItsPath(const HeldFolder& folder)
{
    struct stat held;
    struct stat named;
    // stat follows links, so a path that reaches the held folder through a link still counts.
    return folder.handle != -1 && fstat(Descriptor(folder), &held) == 0 &&
           stat(folder.path.empty() ? "." : ToUtf8(folder.path).c_str(), &named) == 0 && SameFile(held, named);
}

NewFolderResult MakeNewFolder(const HeldFolder& parent, const std::u16string& name, HeldFolder* made)
{
    *made = ClosedFolder();
    if (parent.handle == -1 || name.empty()) return NEW_FOLDER_FAILED;
    const std::string local = ToUtf8(name);
    if (mkdirat(Descriptor(parent), local.c_str(), 0777) != 0) {
        // A taken name is an ordinary answer and is not noted, so the last noted failure stays as
        // it was.
        if (errno == EEXIST) return NEW_FOLDER_NAME_TAKEN;
        NoteFileFailure(static_cast<uint32_t>(errno));
        return NEW_FOLDER_FAILED;
    }
    // Not through a link put there meanwhile.
    int fd = openat(Descriptor(parent), local.c_str(), heldFolderFlags | O_NOFOLLOW);
    if (fd < 0) {
        NoteFileFailure(static_cast<uint32_t>(errno));
        // AT_REMOVEDIR removes only an empty folder, so anything put in it meanwhile is kept.
        unlinkat(Descriptor(parent), local.c_str(), AT_REMOVEDIR);
        return NEW_FOLDER_FAILED;
    }
    made->handle = fd;
    // Adds a slash only where one is needed: "out" and "out/" with "run" both give "out/run", and
    // an empty parent path gives "run".
    made->path = parent.path.empty() ? name : parent.path + (parent.path.back() == u'/' ? u"" : u"/") + name;
    return NEW_FOLDER_MADE;
}

bool CreatePageFile(PageFile* file, const HeldFolder& folder, const char16_t* name)
{
    *file = ClosedPageFile();
    if (folder.handle == -1 || !name || !*name) return false;
    // O_EXCL also refuses a name that is a link, even one that leads nowhere.
    int fd = openat(Descriptor(folder), ToUtf8(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        NoteFileFailure(static_cast<uint32_t>(errno));
        return false;
    }
    file->handle = fd;
    return true;
}

bool PlacePageFile(PageFile* file, const HeldFolder& folder, const char16_t* from, const char16_t* to)
{
    if (file->handle == -1) return false;
    std::string source = ToUtf8(from);
    std::string target = ToUtf8(to);
    const int at = Descriptor(folder);
    // The check and the move are one step. An existing target gives EEXIST, which does not qualify
    // for the fallback below and is reported as a failure.
    if (renameat2(at, source.c_str(), at, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A file system that cannot refuse to replace: the folder is the run's own, made for it.
    if ((errno == EINVAL || errno == ENOSYS) && renameat(at, source.c_str(), at, target.c_str()) == 0) return true;
    NoteFileFailure(static_cast<uint32_t>(errno));
    return false;
}

bool HandleIsAt(intptr_t handle, const HeldFolder& folder, const char16_t* name)
{
    struct stat open;
    struct stat named;
    // The name itself is examined, so a link put in its place does not match even if it leads to
    // the open file.
    return handle != -1 && fstat(static_cast<int>(handle), &open) == 0 &&
           fstatat(Descriptor(folder), ToUtf8(name).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(open, named);
}

bool CutPageFile(PageFile* file, uint64_t length)
{
    if (file->handle == -1) return false;
    if (ftruncate(static_cast<int>(file->handle), static_cast<off_t>(length)) == 0) return true;
    NoteFileFailure(static_cast<uint32_t>(errno));
    return false;
}

bool RemoveRunFile(const HeldFolder& folder, const char16_t* name)
{
    return unlinkat(Descriptor(folder), ToUtf8(name).c_str(), 0) == 0;
}

bool RemoveEmptyFolder(const HeldFolder& folder, const char16_t* name)
{
    return unlinkat(Descriptor(folder), ToUtf8(name).c_str(), AT_REMOVEDIR) == 0;
}

bool WritePageFileAt(PageFile* file, uint64_t offset, const void* data, size_t size)
{
    if (file->handle == -1) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // pwrite may take fewer bytes than asked: if 4 of 10 go out, the next turn writes the
        // other 6 at offset + 4. Bytes written before a failure stay in the file.
        ssize_t written = pwrite(static_cast<int>(file->handle), bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and would repeat forever, so it counts as a full disk.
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
    // Cut before the flush, so that fsync covers the final length too.
    bool ok = CutPageFile(file, length);
    if (ok && fsync(fd) != 0) {
        NoteFileFailure(static_cast<uint32_t>(errno));
        ok = false;
    }
    // The descriptor is closed even after a failed step, but a close error is noted only if
    // nothing failed earlier, so the first reason stands.
    if (close(fd) != 0 && ok) {
        NoteFileFailure(static_cast<uint32_t>(errno));
        ok = false;
    }
    *file = ClosedPageFile();
    return ok;
}
