#pragma once

// The few file-system operations that backups and the quarantine are built
// from, one file per platform (file_keeping_posix.cpp, file_keeping_win.cpp).
// The rules that put them together, and every reason shown to the user, live
// in file_keeping.cpp. Functions returning int give 0 on success, else the
// system's error code: errno, or a Windows error.

#include "platform/file_identity.h"
#include "platform/path.h"

#if defined(_WIN32)
#include "platform/win_handles.h"
#else
#include "platform/unique_fd.h"

#include <sys/stat.h>
#endif

namespace keeping {

#if defined(_WIN32)
using FileHandle = UniqueHandle;
using FileFacts = BY_HANDLE_FILE_INFORMATION;
#else
using FileHandle = UniqueFd;
using FileFacts = struct stat;
#endif

// A file opened for reading, with what a copy takes over from it.
struct SourceFile {
    FileHandle handle;
    FileFacts facts{};
};

// A folder names are made in. Default-constructed, it stands for no folder:
// a name given with it is a whole path.
struct Folder {
    NativePath path; // for reasons and the kept file's path
#if !defined(_WIN32)
    // Names resolve through the open folder, so that a link swapped in for
    // it meanwhile cannot send a file elsewhere.
    FileHandle handle;
#endif
};

// Opens the file to be copied as ReopenToChange does: the regular file
// that was checked, never a link or anything else in its place.
int OpenSource(const FileToChange& file, SourceFile& source);

// Where the file is to be moved from: the folder the walk listed it in and
// its own name there, where the walk holds that folder open; else no
// folder, and its whole path as the name.
int SourcePlace(const FileToChange& file, Folder& folder, NativePath& name);

// Makes one folder whose parent exists; an existing folder is no error
// (nor, on Linux, is another entry of that name: opening it as a folder
// fails).
int MakeFolder(const NativePath& path);
// The error MakeFolder gives when the parent is missing.
bool IsMissingParent(int error);

// Opens a folder that exists.
int OpenFolder(const NativePath& path, Folder& folder);
// Makes the folder `name` in `folder` unless it is there, and moves `folder`
// into it; unchanged on failure.
int EnterSubfolder(Folder& folder, const NativePath& name);

// Creates `name` in `folder` for writing, failing on a name that is taken
// (IsNameTaken).
int CreateNewFile(const Folder& folder, const NativePath& name, FileHandle& file);
bool IsNameTaken(int error);

// Copies the rest of the source's data to `copy`.
int CopyData(const SourceFile& source, const FileHandle& copy);
// Gives the open copy the source's times and permissions (and owner, where
// this process may set it) and flushes its data to the disk.
int MatchAndFlush(const SourceFile& source, const FileHandle& copy);
// Closes the file; a network file system may report a failed write only now.
int CloseFile(FileHandle& file);
// Gives the closed copy `name` in `folder` what only a closed file takes:
// the read-only, hidden and system attributes on Windows.
int MatchClosedCopy(const SourceFile& source, const Folder& folder, const NativePath& name);

// How a rename that never replaces an entry ended.
enum class Renamed { Done, NameTaken, NeedsCopy, Failed };
// Renames `fromName` in `from` to `toName` in `to` without ever replacing
// an entry; the file's data stays where it is. NeedsCopy (another volume,
// or a file system that cannot give a file a second name) and Failed set
// `error`.
Renamed RenameNoReplace(const Folder& from, const NativePath& fromName, const Folder& to, const NativePath& toName,
                        int& error);

// Removes the file `name` in `folder`, read-only or not; a file that stays
// keeps its attributes.
int RemoveFile(const Folder& folder, const NativePath& name);

// Makes the entries of `folder` durable; Windows writes them through at
// once. The second, best effort, those of the folder a file was moved out
// of, given as SourcePlace gave it.
int SyncFolder(const Folder& folder);
void SyncSourceFolder(const Folder& folder, const NativePath& name);

} // namespace keeping
