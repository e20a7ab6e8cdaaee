#include "export/file_io.h"

#include <windows.h>

#include <cstdio>

static volatile LONG temporarySerial = 0;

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
        return error == ERROR_FILE_NOT_FOUND;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    // Opening an existing file without truncating it changes nothing and fails while another
    // process holds it without sharing.
    HANDLE probe = CreateFileW(Wide(target), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
}

bool OpenOutFile(OutFile* file, const char16_t* targetPath)
{
    *file = ClosedOutFile();
    if (!targetPath || !*targetPath) return false;
    std::u16string target(targetPath);
    char16_t last = target.back();
    if (last == u'\\' || last == u'/' || last == u':') return false;
    if (!TargetReplaceable(target)) return false;

    std::u16string folder = FolderOf(target);
    unsigned long pid = GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "~mb%lx-%lu.tmp", pid, static_cast<unsigned long>(InterlockedIncrement(&temporarySerial)));
        std::u16string temp = folder;
        for (const char* c = name; *c; ++c) temp += static_cast<char16_t>(*c);
        temp = UsablePath(temp);
        // No sharing while it is open, as for the file it will become.
        HANDLE handle = CreateFileW(Wide(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        file->handle = reinterpret_cast<intptr_t>(handle);
        file->targetPath = target;
        file->tempPath = temp;
        file->writeFailed = false;
        return true;
    }
    return false;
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
            file->writeFailed = true;
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool CommitOutFile(OutFile* file)
{
    if (!IsOutFileOpen(file)) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(file->handle);
    // The data must be on disk before the name points at it, or a crash could leave an empty file.
    bool ok = !file->writeFailed && FlushFileBuffers(handle);
    if (!CloseHandle(handle)) ok = false;
    if (ok) {
        ok = MoveFileExW(Wide(file->tempPath), Wide(file->targetPath),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) DeleteFileW(Wide(file->tempPath));
    *file = ClosedOutFile();
    return ok;
}

void AbandonOutFile(OutFile* file)
{
    if (!IsOutFileOpen(file)) return;
    CloseHandle(reinterpret_cast<HANDLE>(file->handle));
    DeleteFileW(Wide(file->tempPath));
    *file = ClosedOutFile();
}

bool MakeDirectory(const char16_t* path)
{
    if (!path || !*path) return false;
    if (CreateDirectoryW(reinterpret_cast<const wchar_t*>(path), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path);
}

bool IsDirectory(const char16_t* path)
{
    if (!path || !*path) return false;
    DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
