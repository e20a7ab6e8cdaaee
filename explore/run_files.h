#pragma once
#include <cstddef>
#include <cstdint>

// The files of an exploration run: its folder, made only if no other run (nor anything else)
// has that name, and its page, written in place so that another program may read it while
// the run goes on.

enum NewFolderResult {
    NEW_FOLDER_MADE,
    NEW_FOLDER_NAME_TAKEN,  // something of that name exists already
    NEW_FOLDER_FAILED,      // missing parent, no access, a path that is not valid
};
// Creates the folder in one step that fails when the name exists (no check before).
NewFolderResult MakeNewFolder(const char16_t* path);

struct PageFile {
    intptr_t handle;   // file descriptor or HANDLE; -1 when not open
    bool writeFailed;  // a write failed or came up short; the close reports it
};
inline PageFile ClosedPageFile()
{
    return PageFile{-1, false};
}
// Creates the file; false, with the record closed, when it exists already or cannot be made.
bool CreatePageFile(PageFile* file, const char16_t* path);
// Writes all size bytes at offset, so that they are in the file for any reader (and survive
// the process) when it returns. A failure sticks: later writes fail too.
bool WritePageFileAt(PageFile* file, uint64_t offset, const void* data, size_t size);
// Cuts the file to length, flushes it to the disk and closes it. False when a write, the cut,
// the flush or the close failed. The record is closed afterwards either way.
bool ClosePageFile(PageFile* file, uint64_t length);
