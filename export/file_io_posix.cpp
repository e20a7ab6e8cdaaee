#include "export/file_io.h"
#include "render/text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

static std::atomic<uint32_t> temporarySerial{0};

static void Fail(int error)
{
    int32_t kind = FILE_OTHER;
    switch (error) {
    case EACCES: case EPERM: kind = FILE_NO_ACCESS; break;
    case ENOSPC: case EDQUOT: kind = FILE_DISK_FULL; break;
    case EFBIG: kind = FILE_TOO_LARGE; break;
    case EISDIR: kind = FILE_IS_FOLDER; break;
    case ENOENT: kind = FILE_NO_FOLDER; break;
    case ENOTDIR: kind = FILE_NOT_A_FOLDER; break;
    case ETXTBSY: case EBUSY: kind = FILE_IN_USE; break;
    case ENAMETOOLONG: case EILSEQ: case EINVAL: kind = FILE_BAD_NAME; break;
    case EROFS: kind = FILE_READ_ONLY_DISK; break;
    case ELOOP: kind = FILE_LINK_LOOP; break;
    case ENOMEM: kind = FILE_NO_MEMORY; break;
    default: break;
    }
    lastFileFailure = FileFailure{kind, error};
}

void NoteFileFailure(uint32_t systemCode)
{
    Fail(static_cast<int>(systemCode));
}

std::u16string SystemErrorText(int32_t systemCode)
{
    // The C locale's English text; strerror names the number itself for an unknown code.
    return FromUtf8(std::strerror(systemCode));
}

static int signalHoldDepth = 0;
static sigset_t maskBeforeHold;

void HoldEndingSignals()
{
    if (signalHoldDepth++ > 0) return;
    // Every signal waits, faults sent by another process (kill -SEGV) and the real-time ones
    // included: the hold lasts a rename and a row. A fault the program itself causes is still
    // delivered at once, as the system does for a blocked one, and abort unblocks its own.
    sigset_t held;
    sigfillset(&held);
    // Files are written on the one thread that exists between frames, so its mask is enough.
    pthread_sigmask(SIG_BLOCK, &held, &maskBeforeHold);
}

void ReleaseEndingSignals()
{
    if (signalHoldDepth == 0 || --signalHoldDepth > 0) return;
    pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

bool EndingSignalsHeld()
{
    return signalHoldDepth > 0;
}

// Paths of the temporary files now open, for RemoveOpenTemporaryFiles in a signal handler.
// A slot is claimed (1), its path written, then made live (2); a handler reads only live slots.
struct TemporarySlot {
    std::atomic<int> state;
    int fd;
    int folder;  // what path is relative to: AT_FDCWD or a held folder
    char path[4096];
};
static TemporarySlot temporarySlots[8];
static_assert(ATOMIC_INT_LOCK_FREE == 2, "slot states are read from signal handlers");

static TemporarySlot* ClaimTemporarySlot(int folder, const std::string& path)
{
    if (path.size() >= sizeof temporarySlots[0].path) return nullptr;
    for (TemporarySlot& slot : temporarySlots) {
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.fd = -1;
        slot.folder = folder;
        slot.state.store(2);
        return &slot;
    }
    return nullptr;
}

static void ReleaseTemporarySlot(int fd)
{
    for (TemporarySlot& slot : temporarySlots)
        if (slot.state.load() == 2 && slot.fd == fd) slot.state.store(0);
}

void RemoveOpenTemporaryFiles()
{
    for (TemporarySlot& slot : temporarySlots)
        if (slot.state.load() == 2) unlinkat(slot.folder, slot.path, 0);
}

static std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What may stand at the target: nothing, or a regular file that we may write. Anything else
// (a folder, a device, a pipe) is refused rather than replaced by a rename.
static bool TargetReplaceable(int folder, const std::string& target, bool* exists, mode_t* mode)
{
    *exists = false;
    struct stat info;
    if (fstatat(folder, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        Fail(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        lastFileFailure = FileFailure{S_ISDIR(info.st_mode) ? FILE_IS_FOLDER : FILE_NOT_REGULAR, 0};
        return false;
    }
    if (faccessat(folder, target.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail(errno);
        return false;
    }
    *exists = true;
    *mode = info.st_mode & 07777;
    return true;
}

// The temporary file beside target, both named relative to folder.
static bool OpenTemporaryBeside(OutFile* file, int folder, const std::string& target, const std::u16string& targetText)
{
    bool existed = false;
    mode_t existingMode = 0;
    if (!TargetReplaceable(folder, target, &existed, &existingMode)) return false;

    const std::string beside = FolderOf(target);
    unsigned long pid = static_cast<unsigned long>(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "~mb%lx-%u.tmp", pid, static_cast<unsigned>(++temporarySerial));
        std::string temp = beside + name;
        // Noted before it exists, so that a signal at any moment after the open finds it. With
        // no slot free the file is still written, only not removed by a signal.
        TemporarySlot* slot = ClaimTemporarySlot(folder, temp);
        int fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        int error = errno;
        if (fd < 0) {
            if (slot) slot->state.store(0);
            if (error == EEXIST) continue;
            Fail(error);
            return false;
        }
        if (slot) slot->fd = fd;
        // A replaced file keeps its permissions, as it would if it were truncated and rewritten.
        if (existed) fchmod(fd, existingMode);
        file->handle = fd;
        file->folder = folder;
        file->targetPath = targetText;
        file->tempPath = FromUtf8(temp);  // exact: the folder's bytes were checked above
        file->writeFailed = false;
        return true;
    }
    Fail(EEXIST);
    return false;
}

bool OpenOutFile(OutFile* file, const char16_t* targetPath)
{
    *file = ClosedOutFile();
    lastFileFailure = FileFailure{FILE_OK, 0};
    if (!targetPath || !*targetPath) {
        lastFileFailure = FileFailure{FILE_BAD_NAME, 0};
        return false;
    }
    std::string target = ToUtf8(targetPath);
    // Writing through a link reaches the file it names; replace that file, not the link.
    struct stat linkInfo;
    if (lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* real = realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // The record holds text; a name that is not UTF-8 would come back as another path.
    std::u16string targetText;
    if (!DecodeUtf8Strict(target, &targetText)) {
        Fail(EILSEQ);
        return false;
    }
    if (target.back() == '/') {
        lastFileFailure = FileFailure{FILE_IS_FOLDER, 0};
        return false;
    }
    return OpenTemporaryBeside(file, AT_FDCWD, target, targetText);
}

bool OpenOutFileIn(OutFile* file, const HeldFolder& folder, const char16_t* name)
{
    *file = ClosedOutFile();
    lastFileFailure = FileFailure{FILE_OK, 0};
    std::u16string nameText = name ? name : u"";
    if (folder.handle == -1 || nameText.empty() || nameText.find(u'/') != std::u16string::npos) {
        lastFileFailure = FileFailure{FILE_BAD_NAME, 0};
        return false;
    }
    return OpenTemporaryBeside(file, static_cast<int>(folder.handle), ToUtf8(nameText), nameText);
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
            Fail(written < 0 ? errno : ENOSPC);
            file->writeFailed = true;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CommitOutFile(OutFile* file, CommitHold hold)
{
    if (!IsOutFileOpen(file)) return false;
    int fd = static_cast<int>(file->handle);
    std::string temp = ToUtf8(file->tempPath);
    std::string target = ToUtf8(file->targetPath);
    // The data must be on disk before the name points at it, or a crash could leave an empty file.
    bool ok = !file->writeFailed;
    if (ok && fsync(fd) != 0) {
        Fail(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        Fail(errno);
        ok = false;
    }
    // The target may have changed while the file was written (a folder made there, say).
    bool exists = false;
    mode_t mode = 0;
    const int folder = static_cast<int>(file->folder);
    if (ok) ok = TargetReplaceable(folder, target, &exists, &mode);
    HoldEndingSignals();
    if (ok && renameat(folder, temp.c_str(), folder, target.c_str()) != 0) {
        Fail(errno);
        ok = false;
    }
    if (ok && afterCommitRename) afterCommitRename();
    if (!ok) unlinkat(folder, temp.c_str(), 0);
    ReleaseTemporarySlot(fd);
    *file = ClosedOutFile();
    if (!ok || hold == COMMIT_RELEASE) ReleaseEndingSignals();
    return ok;
}

void AbandonOutFile(OutFile* file)
{
    if (!IsOutFileOpen(file)) return;
    int fd = static_cast<int>(file->handle);
    close(fd);
    unlinkat(static_cast<int>(file->folder), ToUtf8(file->tempPath).c_str(), 0);
    ReleaseTemporarySlot(fd);
    *file = ClosedOutFile();
}
