#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/file_io.h"

// The files of an exploration run: its folder, made only if no other run (nor anything else)
// has that name, and its page, written in place so that another program may read it while
// the run goes on. Everything is made, moved and removed through the held folders (see
// HeldFolder), not their paths.

inline HeldFolder ClosedFolder()
{
    return HeldFolder{-1, std::u16string()};
}
// Holds an existing folder: path, or the current directory when it is empty. False, with the
// reason noted, when it cannot be opened.
bool OpenHeldFolder(HeldFolder* folder, const std::u16string& path);
// Lets the folder go; harmless on a closed record.
void CloseHeldFolder(HeldFolder* folder);
// Whether the folder's path still names the held folder (it was not moved, nor the path given
// to another folder).
bool HeldFolderAtItsPath(const HeldFolder& folder);

enum NewFolderResult {
    NEW_FOLDER_MADE,
    NEW_FOLDER_NAME_TAKEN,  // something of that name exists already
    NEW_FOLDER_FAILED,      // missing parent, no access, a path that is not valid
};
// Creates the folder name in parent in one step that fails when the name exists (no check
// before), and holds it in made, whose path is parent's path joined with name.
NewFolderResult MakeNewFolder(const HeldFolder& parent, const std::u16string& name, HeldFolder* made);

struct PageFile {
    intptr_t handle;   // file descriptor or HANDLE; -1 when not open
    bool writeFailed;  // a write failed or came up short
};
inline PageFile ClosedPageFile()
{
    return PageFile{-1, false};
}
// Creates the file name in folder; false, with the record closed, when it exists already or
// cannot be made.
bool CreatePageFile(PageFile* file, const HeldFolder& folder, const char16_t* name);
// Gives the open file a new name in the same folder, only where nothing has that name; the
// file stays open under it. False, with the reason noted, when it cannot be moved.
bool PlacePageFile(PageFile* file, const HeldFolder& folder, const char16_t* from, const char16_t* to);
// Whether name in folder is still the open file or folder whose handle is given (not removed,
// moved away, nor replaced by another).
bool HandleIsAt(intptr_t handle, const HeldFolder& folder, const char16_t* name);
// Writes all size bytes at offset, so that they are in the file for any reader (and survive
// the process) when it returns. A failure (noted as the file layer notes them) sets
// writeFailed; a later write is tried all the same, so what was there can be put back.
bool WritePageFileAt(PageFile* file, uint64_t offset, const void* data, size_t size);
// Cuts the file to length; the file stays open.
bool CutPageFile(PageFile* file, uint64_t length);
// Cuts the file to length, flushes it to the disk and closes it. False when the cut, the flush
// or the close failed. The record is closed afterwards either way.
bool ClosePageFile(PageFile* file, uint64_t length);

// Removes a file or an empty folder that a run made in folder and cannot use; false when it
// stays. Neither notes a failure: the reason for giving up the file is the one that counts.
bool RemoveRunFile(const HeldFolder& folder, const char16_t* name);
bool RemoveEmptyFolder(const HeldFolder& folder, const char16_t* name);
