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
    bool writeFailed;  // a write failed or came up short
};
inline PageFile ClosedPageFile()
{
    return PageFile{-1, false};
}
// Creates the file; false, with the record closed, when it exists already or cannot be made.
bool CreatePageFile(PageFile* file, const char16_t* path);
// Gives the open file a new name in the same folder, only where nothing has that name; the
// file stays open under it. False, with the reason noted, when it cannot be moved.
bool PlacePageFile(PageFile* file, const char16_t* from, const char16_t* to);
// Writes all size bytes at offset, so that they are in the file for any reader (and survive
// the process) when it returns. A failure (noted as the file layer notes them) sets
// writeFailed; a later write is tried all the same, so what was there can be put back.
bool WritePageFileAt(PageFile* file, uint64_t offset, const void* data, size_t size);
// Cuts the file to length; the file stays open.
bool CutPageFile(PageFile* file, uint64_t length);
// Cuts the file to length, flushes it to the disk and closes it. False when the cut, the flush
// or the close failed. The record is closed afterwards either way.
bool ClosePageFile(PageFile* file, uint64_t length);

// Removes a file or an empty folder that a run made and cannot use; false when it stays.
// Neither notes a failure: the reason for giving up the file is the one that counts.
bool RemoveRunFile(const char16_t* path);
bool RemoveEmptyFolder(const char16_t* path);
