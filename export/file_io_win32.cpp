#include "export/file_io.h"

#include <windows.h>

#include <cstdio>

static volatile LONG temporarySerial = 0;

static void Fail(DWORD error)
{
    int32_t kind = FILE_OTHER;
    switch (error) {
    case ERROR_ACCESS_DENIED: kind = FILE_NO_ACCESS; break;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: kind = FILE_DISK_FULL; break;
    case ERROR_FILE_TOO_LARGE: kind = FILE_TOO_LARGE; break;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_BAD_NETPATH: kind = FILE_NO_FOLDER; break;
    case ERROR_DIRECTORY: kind = FILE_NOT_A_FOLDER; break;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: kind = FILE_IN_USE; break;
    case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME: case ERROR_FILENAME_EXCED_RANGE: kind = FILE_BAD_NAME; break;
    case ERROR_WRITE_PROTECT: kind = FILE_READ_ONLY_DISK; break;
    case ERROR_CANT_RESOLVE_FILENAME: kind = FILE_LINK_LOOP; break;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: kind = FILE_NO_MEMORY; break;
    default: break;
    }
    lastFileFailure = FileFailure{kind, static_cast<int32_t>(error)};
}

void NoteFileFailure(uint32_t systemCode)
{
    Fail(static_cast<DWORD>(systemCode));
}

std::u16string SystemErrorText(int32_t systemCode)
{
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(systemCode), 0, text, sizeof text / sizeof text[0], nullptr);
    // The system's text ends with a line end (and often a full stop) that a message line must not.
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                          text[length - 1] == L'.'))
        --length;
    if (length == 0) {
        char number[48];
        std::snprintf(number, sizeof number, "system error %ld (the system has no text for it)",
                      static_cast<long>(systemCode));
        std::u16string fallback;
        for (const char* c = number; *c; ++c) fallback += static_cast<char16_t>(*c);
        return fallback;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// The console handler runs on a thread of its own: while this is above zero it waits.
static volatile LONG signalHoldDepth = 0;

void HoldEndingSignals()
{
    InterlockedIncrement(&signalHoldDepth);
}

void ReleaseEndingSignals()
{
    if (InterlockedDecrement(&signalHoldDepth) < 0) InterlockedIncrement(&signalHoldDepth);
}

bool EndingSignalsHeld()
{
    return signalHoldDepth > 0;
}

// Paths of the temporary files now open, for RemoveOpenTemporaryFiles from a console event.
// A slot is claimed (1), its path written, then made live (2); only live slots are read.
struct TemporarySlot {
    volatile LONG state;
    HANDLE handle;
    wchar_t path[32768];
};
static TemporarySlot temporarySlots[4];

static TemporarySlot* ClaimTemporarySlot(const std::u16string& path)
{
    if (path.size() >= sizeof temporarySlots[0].path / sizeof(wchar_t)) return nullptr;
    for (TemporarySlot& slot : temporarySlots) {
        if (InterlockedCompareExchange(&slot.state, 1, 0) != 0) continue;
        for (size_t i = 0; i <= path.size(); ++i) slot.path[i] = static_cast<wchar_t>(path.c_str()[i]);
        slot.handle = INVALID_HANDLE_VALUE;
        InterlockedExchange(&slot.state, 2);
        return &slot;
    }
    return nullptr;
}

static void ReleaseTemporarySlot(HANDLE handle)
{
    for (TemporarySlot& slot : temporarySlots)
        if (slot.state == 2 && slot.handle == handle) InterlockedExchange(&slot.state, 0);
}

void RemoveOpenTemporaryFiles()
{
    // The files are open with FILE_SHARE_DELETE: each goes when the ending process closes it.
    for (TemporarySlot& slot : temporarySlots)
        if (slot.state == 2) DeleteFileW(slot.path);
}

static const wchar_t* Wide(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

static std::u16string FolderOf(const std::u16string& path)
{
    size_t cut = path.find_last_of(u"\\/");
    if (cut != std::u16string::npos) return path.substr(0, cut + 1);
    // "C:name" lives in the current folder of drive C.
    if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
    return std::u16string();
}

// Plain paths stop at MAX_PATH; the temporary name may push a path that fits over it.
static std::u16string UsablePath(const std::u16string& path)
{
    if (path.size() < MAX_PATH) return path;
    DWORD needed = GetFullPathNameW(Wide(path), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::u16string full(needed, u'\0');
    DWORD length = GetFullPathNameW(Wide(path), needed, reinterpret_cast<wchar_t*>(&full[0]), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    if (full.compare(0, 2, u"\\\\") == 0) return u"\\\\?\\UNC\\" + full.substr(2);
    return u"\\\\?\\" + full;
}

// What may stand at the target: nothing, or a file that is neither read-only nor held open
// by anyone (the same cases in which creating it with CREATE_ALWAYS would fail).
static bool TargetReplaceable(const std::u16string& target)
{
    DWORD attributes = GetFileAttributesW(Wide(target));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;
        Fail(error);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        lastFileFailure = FileFailure{FILE_IS_FOLDER, 0};
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        lastFileFailure = FileFailure{FILE_NO_ACCESS, 0};
        return false;
    }
    // Opening an existing file without truncating it changes nothing and fails while another
    // process holds it without sharing.
    HANDLE probe = CreateFileW(Wide(target), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        Fail(GetLastError());
        return false;
    }
    CloseHandle(probe);
    return true;
}

bool OpenOutFile(OutFile* file, const char16_t* targetPath)
{
    *file = ClosedOutFile();
    lastFileFailure = FileFailure{FILE_OK, 0};
    if (!targetPath || !*targetPath) {
        lastFileFailure = FileFailure{FILE_BAD_NAME, 0};
        return false;
    }
    std::u16string target(targetPath);
    char16_t last = target.back();
    if (last == u'\\' || last == u'/' || last == u':') {
        lastFileFailure = FileFailure{last == u':' ? FILE_BAD_NAME : FILE_IS_FOLDER, 0};
        return false;
    }
    if (!TargetReplaceable(target)) return false;

    std::u16string folder = FolderOf(target);
    unsigned long pid = GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "~mb%lx-%lu.tmp", pid, static_cast<unsigned long>(InterlockedIncrement(&temporarySerial)));
        std::u16string temp = folder;
        for (const char* c = name; *c; ++c) temp += static_cast<char16_t>(*c);
        temp = UsablePath(temp);
        // Noted before it exists, so that a console event at any moment after the open finds it.
        TemporarySlot* slot = ClaimTemporarySlot(temp);
        // No sharing while it is open, as for the file it will become, except deletion, so that
        // RemoveOpenTemporaryFiles can delete it while it is still open.
        HANDLE handle = CreateFileW(Wide(temp), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (slot) InterlockedExchange(&slot->state, 0);
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            Fail(error);
            return false;
        }
        if (slot) slot->handle = handle;
        file->handle = reinterpret_cast<intptr_t>(handle);
        file->targetPath = target;
        file->tempPath = temp;
        file->writeFailed = false;
        return true;
    }
    Fail(ERROR_FILE_EXISTS);
    return false;
}

bool OpenOutFileIn(OutFile* file, const HeldFolder& folder, const char16_t* name)
{
    // The held folder cannot be moved, so its path still names it.
    std::u16string path = folder.path;
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
    return OpenOutFile(file, (path + (name ? name : u"")).c_str());
}

bool WriteOutFile(OutFile* file, const void* data, size_t size)
{
    if (!IsOutFileOpen(file) || file->writeFailed) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(file->handle);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD piece = size < (size_t(1) << 26) ? static_cast<DWORD>(size) : (DWORD(1) << 26);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, piece, &written, nullptr) || written == 0) {
            DWORD error = GetLastError();
            Fail(error ? error : ERROR_DISK_FULL);
            file->writeFailed = true;
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool CommitOutFile(OutFile* file, CommitHold hold)
{
    if (!IsOutFileOpen(file)) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(file->handle);
    // The data must be on disk before the name points at it, or a crash could leave an empty file.
    bool ok = !file->writeFailed;
    if (ok && !FlushFileBuffers(handle)) {
        Fail(GetLastError());
        ok = false;
    }
    if (!CloseHandle(handle) && ok) {
        Fail(GetLastError());
        ok = false;
    }
    HoldEndingSignals();
    if (ok && !MoveFileExW(Wide(file->tempPath), Wide(file->targetPath),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD error = GetLastError();
        // A folder made at the target meanwhile refuses the move with "access denied".
        DWORD attributes = GetFileAttributesW(Wide(file->targetPath));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            lastFileFailure = FileFailure{FILE_IS_FOLDER, static_cast<int32_t>(error)};
        else
            Fail(error);
        ok = false;
    }
    if (ok && afterCommitRename) afterCommitRename();
    if (!ok) DeleteFileW(Wide(file->tempPath));
    ReleaseTemporarySlot(handle);
    *file = ClosedOutFile();
    if (!ok || hold == COMMIT_RELEASE) ReleaseEndingSignals();
    return ok;
}

void AbandonOutFile(OutFile* file)
{
    if (!IsOutFileOpen(file)) return;
    HANDLE handle = reinterpret_cast<HANDLE>(file->handle);
    CloseHandle(handle);
    DeleteFileW(Wide(file->tempPath));
    ReleaseTemporarySlot(handle);
    *file = ClosedOutFile();
}
