#include "explore/run_files.h"

#include "export/file_io.h"

#include <windows.h>

static const wchar_t* Wide(const char16_t* text)
{
    // wchar_t is 16 bits wide on Windows, so the text can be passed on without conversion.
    return reinterpret_cast<const wchar_t*>(text);
}

static std::u16string PathIn(const HeldFolder& folder, const std::u16string& name)
{
    if (folder.path.empty()) return name;
    char16_t last = folder.path.back();
    return folder.path + (last == u'\\' || last == u'/' ? u"" : u"\\") + name;
}

// Held by its path only: a folder that holds an open file cannot be moved on Windows, and the
// run's page stays open in the run's folder from its start to its end. (A handle that refused
// moving the images folder too would also refuse deleting it, which ends a run as it should.)
static bool HoldFolder(HeldFolder* folder, const std::u16string& path)
{
    const std::u16string named = path.empty() ? std::u16string(u".") : path;
    DWORD attributes = GetFileAttributesW(Wide(named.c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        NoteFileFailure(GetLastError());
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        NoteFileFailure(ERROR_DIRECTORY);
        return false;
    }
    folder->handle = 0;
    folder->path = path;
    return true;
}

bool OpenHeldFolder(HeldFolder* folder, const std::u16string& path)
{
    *folder = ClosedFolder();
    return HoldFolder(folder, path);
}

void CloseHeldFolder(HeldFolder* folder)
{
    *folder = ClosedFolder();
}

bool HeldFolderAtItsPath(const HeldFolder& folder)
{
    return folder.handle != -1;
}

NewFolderResult MakeNewFolder(const HeldFolder& parent, const std::u16string& name, HeldFolder* made)
{
    *made = ClosedFolder();
    if (parent.handle == -1 || name.empty()) return NEW_FOLDER_FAILED;
    const std::u16string path = PathIn(parent, name);
    if (!CreateDirectoryW(Wide(path.c_str()), nullptr)) {
        DWORD error = GetLastError();
        // A file of that name gives ERROR_FILE_EXISTS on some systems.
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return NEW_FOLDER_NAME_TAKEN;
        NoteFileFailure(error);
        return NEW_FOLDER_FAILED;
    }
    if (HoldFolder(made, path)) return NEW_FOLDER_MADE;
    RemoveDirectoryW(Wide(path.c_str()));
    return NEW_FOLDER_FAILED;
}

bool CreatePageFile(PageFile* file, const HeldFolder& folder, const char16_t* name)
{
    *file = ClosedPageFile();
    if (folder.handle == -1 || !name || !*name) return false;
    // Readers (a browser showing the page so far) are welcome; writers are not. Sharing deletion
    // lets the file be moved to its name while it is open.
    HANDLE handle = CreateFileW(Wide(PathIn(folder, name).c_str()), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        NoteFileFailure(GetLastError());
        return false;
    }
    file->handle = reinterpret_cast<intptr_t>(handle);
    return true;
}

bool PlacePageFile(PageFile* file, const HeldFolder& folder, const char16_t* from, const char16_t* to)
{
    if (file->handle == -1) return false;
    // Without MOVEFILE_REPLACE_EXISTING a name that exists is refused.
    if (MoveFileExW(Wide(PathIn(folder, from).c_str()), Wide(PathIn(folder, to).c_str()), MOVEFILE_WRITE_THROUGH))
        return true;
    NoteFileFailure(GetLastError());
    return false;
}

bool HandleIsAt(intptr_t handle, const HeldFolder& folder, const char16_t* name)
{
    if (handle == -1) return false;
    // A folder held by its path is wherever its path says.
    if (handle == 0) return true;
    BY_HANDLE_FILE_INFORMATION open;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &open)) return true;  // cannot tell
    // A file deleted while open (the page shares deletion) goes with its last handle.
    if (open.nNumberOfLinks == 0) return false;
    HANDLE named = CreateFileW(Wide(PathIn(folder, name).c_str()), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A name being deleted refuses with access denied.
        return !(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED);
    }
    BY_HANDLE_FILE_INFORMATION found;
    const bool read = GetFileInformationByHandle(named, &found) != 0;
    CloseHandle(named);
    // The name is opened in the folder itself, not through a mount point, so both are on one
    // volume: the file index alone tells them apart (Wine gives a handle opened for writing a
    // volume serial of 0).
    return !read || (found.nFileIndexHigh == open.nFileIndexHigh && found.nFileIndexLow == open.nFileIndexLow);
}

bool CutPageFile(PageFile* file, uint64_t length)
{
    if (file->handle == -1) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(file->handle);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    // SetEndOfFile cuts at the file pointer, so the pointer has to be moved first. Later writes
    // are not disturbed by this, as each one brings its own offset.
    if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle)) return true;
    NoteFileFailure(GetLastError());
    return false;
}

bool RemoveRunFile(const HeldFolder& folder, const char16_t* name)
{
    return DeleteFileW(Wide(PathIn(folder, name).c_str())) != 0;
}

bool RemoveEmptyFolder(const HeldFolder& folder, const char16_t* name)
{
    return RemoveDirectoryW(Wide(PathIn(folder, name).c_str())) != 0;
}

bool WritePageFileAt(PageFile* file, uint64_t offset, const void* data, size_t size)
{
    if (file->handle == -1) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(file->handle);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit length, so larger data goes out in pieces of at most 64 MiB:
        // 100 MiB becomes 64 and then 36.
        DWORD piece = size < (size_t(1) << 26) ? static_cast<DWORD>(size) : (DWORD(1) << 26);
        OVERLAPPED at = {};
        // The handle was not opened for overlapped use, so WriteFile still waits for the write and
        // takes from this structure only the position. The 64-bit offset is split in two halves: 4
        // GiB plus 16 gives OffsetHigh 1 and Offset 16.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, piece, &written, &at) || written == 0) {
            NoteFileFailure(written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError());
            file->writeFailed = true;
            return false;
        }
        bytes += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool ClosePageFile(PageFile* file, uint64_t length)
{
    if (file->handle == -1) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(file->handle);
    bool ok = CutPageFile(file, length);
    // Flushing is skipped when the cut failed, and it follows the cut so that the final length is
    // flushed as well.
    if (ok && !FlushFileBuffers(handle)) {
        NoteFileFailure(GetLastError());
        ok = false;
    }
    // CloseHandle is called before ok is looked at, so the handle is released after any earlier
    // failure, whose reason is then kept.
    if (!CloseHandle(handle) && ok) {
        NoteFileFailure(GetLastError());
        ok = false;
    }
    *file = ClosedPageFile();
    return ok;
}
