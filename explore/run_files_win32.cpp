/*
 * Makes a run's folder and page with Win32 calls on wide paths. CreatePageFile stores the handle
 * that writing and cutting use, and ClosePageFile gives it up whatever happens. Placing needs the
 * file open as well, but moves it by its path. The reason for a failure is read from GetLastError
 * straight after the failing call, before another call can replace it.
 */
#include "explore/run_files.h"

#include "export/file_io.h"

#include <windows.h>

static const wchar_t* Wide(const char16_t* text)
{
    // wchar_t is 16 bits wide on Windows, so the text can be passed on without conversion.
    return reinterpret_cast<const wchar_t*>(text);
}

NewFolderResult MakeNewFolder(const char16_t* path)
{
    if (!path || !*path) return NEW_FOLDER_FAILED;
    if (CreateDirectoryW(Wide(path), nullptr)) return NEW_FOLDER_MADE;
    DWORD error = GetLastError();
    // A file of that name gives ERROR_FILE_EXISTS on some systems.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return NEW_FOLDER_NAME_TAKEN;
    // Only errors other than a taken name are noted; a taken name lets the caller try another.
    NoteFileFailure(error);
    return NEW_FOLDER_FAILED;
}

bool CreatePageFile(PageFile* file, const char16_t* path)
{
    *file = ClosedPageFile();
    if (!path || !*path) return false;
    // Readers (a browser showing the page so far) are welcome; writers are not. Sharing deletion
    // lets the file be moved to its name while it is open.
    HANDLE handle = CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        NoteFileFailure(GetLastError());
        return false;
    }
    file->handle = reinterpret_cast<intptr_t>(handle);
    return true;
}

bool PlacePageFile(PageFile* file, const char16_t* from, const char16_t* to)
{
    if (file->handle == -1) return false;
    // Without MOVEFILE_REPLACE_EXISTING a name that exists is refused.
    if (MoveFileExW(Wide(from), Wide(to), MOVEFILE_WRITE_THROUGH)) return true;
    NoteFileFailure(GetLastError());
    return false;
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

bool RemoveRunFile(const char16_t* path)
{
    return DeleteFileW(Wide(path)) != 0;
}

bool RemoveEmptyFolder(const char16_t* path)
{
    return RemoveDirectoryW(Wide(path)) != 0;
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
