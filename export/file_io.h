#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why the last file operation that failed did so, from errno or GetLastError.
enum FileFailureKind {
    FILE_OK,
    FILE_NO_ACCESS,       // permission denied, or a read-only file
    FILE_DISK_FULL,       // no space left (or the quota is used up)
    FILE_TOO_LARGE,       // beyond the largest file the system or its limits allow
    FILE_IS_FOLDER,       // the target is a folder
    FILE_NOT_REGULAR,     // the target is a device, a pipe or another special file
    FILE_NO_FOLDER,       // the folder it would go into does not exist
    FILE_NOT_A_FOLDER,    // a part of the path is a file, not a folder
    FILE_IN_USE,          // another program holds the file
    FILE_BAD_NAME,        // not a file name the system accepts (or too long)
    FILE_READ_ONLY_DISK,  // the file system is mounted read-only or write-protected
    FILE_NOTHING_TO_SAVE, // the caller had no data that matches what it asked to write
    FILE_LINK_LOOP,       // too many levels of symbolic links
    FILE_NO_MEMORY,       // the system had no memory for the operation
    FILE_NAMES_TAKEN,     // every name the caller may use is taken
    FILE_OTHER,           // anything else; systemCode says what
};

struct FileFailure {
    int32_t kind;        // a FileFailureKind
    int32_t systemCode;  // errno or GetLastError, 0 where the program itself refused
};

// Set by every file operation below that fails (and cleared by OpenOutFile), so a caller that
// only sees false can still say why.
extern FileFailure lastFileFailure;
// Records a failure of another file operation of this program (errno or GetLastError) the
// same way, so that its caller can say why too.
void NoteFileFailure(uint32_t systemCode);

// A short English reason for a message line: "is a folder", "no space left on the disk", ...;
// for FILE_OTHER the system's own message for systemCode.
std::u16string FileFailureText(FileFailure failure);
// The system's message for an errno or GetLastError code, without a line end; one that names
// the code where the system has none.
std::u16string SystemErrorText(int32_t systemCode);

// A file being written. The bytes go to a temporary file beside the target, opened exclusively;
// the target is replaced only by CommitOutFile, in one rename, once every write has succeeded.
// So a reader sees the old file or the complete new one, never a partial one, and a failed or
// abandoned write leaves no temporary file behind.
struct OutFile {
    intptr_t handle;             // file descriptor or HANDLE; -1 when not open
    intptr_t folder;             // POSIX: the folder descriptor both names are relative to
                                 // (AT_FDCWD for paths); unused on Windows
    std::u16string targetPath;   // as the caller gave it
    std::u16string tempPath;     // the temporary file beside the target
    bool writeFailed;            // a write failed or came up short; commit will refuse
};

// A folder held while files are made in it. On POSIX files are made, renamed and removed
// through its descriptor, not its path, so a folder moved meanwhile keeps them together; on
// Windows files are named by its path (a folder that holds an open file cannot be moved there).
struct HeldFolder {
    intptr_t handle;      // directory descriptor (0 on Windows); -1 when not held
    std::u16string path;  // the path it was opened by, for messages (and names on Windows)
};

// A record that is not open (handle -1). Every OutFile starts from this.
OutFile ClosedOutFile();

// Opens a new temporary file beside targetPath (same folder, so the final rename stays on one
// volume). Returns false, leaving the record closed, when the temporary cannot be created
// (missing folder, no access, a path that is not valid) or the target exists and is a folder
// or a file that may not be written. The target itself is not touched.
bool OpenOutFile(OutFile* file, const char16_t* targetPath);
// The same for the file name in a held folder.
bool OpenOutFileIn(OutFile* file, const HeldFolder& folder, const char16_t* name);

bool IsOutFileOpen(const OutFile* file);

// Writes all size bytes or fails; a failure sticks, so later writes and the commit fail too.
// Returns false on a closed record.
bool WriteOutFile(OutFile* file, const void* data, size_t size);

// What a commit leaves held: nothing, or, after a successful rename, the signal hold below, for
// a caller that must record the file before anything can end the process.
enum CommitHold {
    COMMIT_RELEASE,
    COMMIT_KEEP_HOLD,
};

// Flushes and closes the temporary file and renames it over the target (create or replace).
// Returns false when any write failed or the flush, close or rename fails; the temporary file
// is then deleted and the target is as it was. The record is closed afterwards either way.
// The rename happens under HoldEndingSignals; with COMMIT_KEEP_HOLD a successful commit
// returns with it still held, and the caller releases it.
bool CommitOutFile(OutFile* file, CommitHold hold = COMMIT_RELEASE);

// Signals (on Windows the console's events) that would end the process wait while a hold is
// on, so that a file and what records it change together: a rename and the row or message
// that tells of it. Holds nest; the last release lets a waiting signal through.
void HoldEndingSignals();
void ReleaseEndingSignals();
bool EndingSignalsHeld();

// Called right after a commit's rename, with the hold on; null except in tests that need
// something to happen at that moment.
extern void (*afterCommitRename)();

// A whole file's bytes in two pieces written one after the other: what an encoder made, and a
// block of memory that the file holds as it is (a BMP's pixel rows), written without a copy.
struct FileBytes {
    std::vector<uint8_t> head;
    const void* body;  // may be null when bodySize is 0
    size_t bodySize;
};

// Writes the bytes as the file at path (in a held folder: as name), complete or not at all,
// through an OutFile. Returns FILE_OK, or why the file could not be written (the target is
// then as it was). With COMMIT_KEEP_HOLD a written file returns with the ending signals held.
FileFailure WriteWholeFile(const char16_t* path, const FileBytes& bytes, CommitHold hold = COMMIT_RELEASE);
FileFailure WriteWholeFileIn(const HeldFolder& folder, const char16_t* name, const FileBytes& bytes,
                             CommitHold hold = COMMIT_RELEASE);

// Closes and deletes the temporary file; the target is not touched. Harmless on a closed record.
void AbandonOutFile(OutFile* file);

// Deletes every temporary file that is open now, for a process that is about to end at once
// (a signal or a console event): only async-signal-safe calls, no locks, no memory, the records
// are left as they are. Each temporary's path is noted before the file is created.
void RemoveOpenTemporaryFiles();

