#include "export/file_io.h"
#include "render/text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static std::atomic<uint32_t> temporarySerial{0};

static std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What may stand at the target: nothing, or a regular file that we may write. Anything else
// (a folder, a device, a pipe) is refused rather than replaced by a rename.
static bool TargetReplaceable(const std::string& target, bool* exists, mode_t* mode)
{
    *exists = false;
    struct stat info;
    if (lstat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISREG(info.st_mode)) return false;
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    *exists = true;
    *mode = info.st_mode & 07777;
    return true;
}

bool OpenOutFile(OutFile* file, const char16_t* targetPath)
{
    *file = ClosedOutFile();
    if (!targetPath || !*targetPath) return false;
    std::string target = ToUtf8(targetPath);
    // Writing through a link reaches the file it names; replace that file, not the link.
    struct stat linkInfo;
    if (lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* real = realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    if (target.back() == '/') return false;
    bool existed = false;
    mode_t existingMode = 0;
    if (!TargetReplaceable(target, &existed, &existingMode)) return false;

    std::string folder = FolderOf(target);
    unsigned long pid = static_cast<unsigned long>(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "~mb%lx-%u.tmp", pid, static_cast<unsigned>(++temporarySerial));
        std::string temp = folder + name;
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // A replaced file keeps its permissions, as it would if it were truncated and rewritten.
        if (existed) fchmod(fd, existingMode);
        file->handle = fd;
        file->targetPath = FromUtf8(target);
        file->tempPath = FromUtf8(temp);
        file->writeFailed = false;
        return true;
    }
    return false;
}

bool WriteOutFile(OutFile* file, const void* data, size_t size)
{
    if (!IsOutFileOpen(file) || file->writeFailed) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Large blocks go in pieces; some systems refuse single writes beyond 2 GiB.
        size_t piece = size < (size_t(1) << 30) ? size : (size_t(1) << 30);
        ssize_t written = write(static_cast<int>(file->handle), bytes, piece);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            file->writeFailed = true;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CommitOutFile(OutFile* file)
{
    if (!IsOutFileOpen(file)) return false;
    int fd = static_cast<int>(file->handle);
    std::string temp = ToUtf8(file->tempPath);
    std::string target = ToUtf8(file->targetPath);
    // The data must be on disk before the name points at it, or a crash could leave an empty file.
    bool ok = !file->writeFailed && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    // The target may have changed while the file was written (a folder made there, say).
    bool exists = false;
    mode_t mode = 0;
    if (ok) ok = TargetReplaceable(target, &exists, &mode);
    if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    *file = ClosedOutFile();
    return ok;
}

void AbandonOutFile(OutFile* file)
{
    if (!IsOutFileOpen(file)) return;
    close(static_cast<int>(file->handle));
    unlink(ToUtf8(file->tempPath).c_str());
    *file = ClosedOutFile();
}

bool MakeDirectory(const char16_t* path)
{
    if (!path || !*path) return false;
    std::string folder = ToUtf8(path);
    if (mkdir(folder.c_str(), 0777) == 0) return true;
    return errno == EEXIST && IsDirectory(path);
}

bool IsDirectory(const char16_t* path)
{
    if (!path || !*path) return false;
    struct stat info;
    return stat(ToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
