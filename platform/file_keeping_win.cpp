/*
 * Windows side of the keeping operations. A Folder here is only a path: each name is joined to it
 * and the whole path goes to the Win32 call, so nothing resolves through an open folder. The
 * source is opened through ReopenToChange and its file information kept. The copy is made in
 * order: data in 64 KiB blocks, then times and a flush while it is open, then attributes once it
 * is closed. Renames use MoveFileExW without the replace or copy flags, and the folder syncs do
 * nothing.
 */
#include "platform/file_keeping_system.h"

#include "platform/file_reopen.h"
#include "platform/native_paths.h"

#include <vector>

namespace keeping {

namespace {

int LastError()
{
    return static_cast<int>(GetLastError());
}

NativePath PathIn(const Folder& folder, const NativePath& name)
{
    return JoinPath(folder.path, name);
}

bool IsFolder(const NativePath& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether a move failed because `target` is taken.
bool IsTaken(DWORD error, const NativePath& target)
{
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return true;
    // Access denied counts as a taken name only when something already exists at the target;
    // otherwise it is a real failure.
    return error == ERROR_ACCESS_DENIED && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The attributes a copy takes over; the rest describe the file's storage.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE;

} // namespace

int OpenSource(const FileToChange& file, SourceFile& source)
{
    FileHandle opened;
    int error = 0;
    if (!ReopenToChange(file, FileAccess::ReadOnly, opened, error))
        return error;
    if (!GetFileInformationByHandle(opened.Get(), &source.facts))
        return LastError();
    source.handle = std::move(opened);
    return 0;
}

// The Windows walk holds no folder open, so this always returns no folder and the whole path as
// the name.
int SourcePlace(const FileToChange& file, Folder& folder, NativePath& name)
{
    folder = Folder();
    name = file.path;
    return 0;
}

int MakeFolder(const NativePath& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // An existing entry that is not a folder fails with ERROR_DIRECTORY; unlike on Linux, it does
    // not pass as success.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
    if (CreateDirectoryW(path.c_str(), nullptr))
        return 0;
    // ERROR_ALREADY_EXISTS here means the name appeared after the first look, and only a folder
    // counts as success.
    const int error = LastError();
    if (error != ERROR_ALREADY_EXISTS)
        return error;
    // Made by someone else meanwhile?
    return IsFolder(path) ? 0 : ERROR_DIRECTORY;
}

bool IsMissingParent(int error)
{
    return error == ERROR_PATH_NOT_FOUND;
}

// Nothing is opened and 0 is always returned; a missing folder shows up only when a name in it is
// used.
int OpenFolder(const NativePath& path, Folder& folder)
{
    folder.path = path;
    return 0;
}

int EnterSubfolder(Folder& folder, const NativePath& name)
{
    NativePath path = PathIn(folder, name);
    if (const int error = MakeFolder(path))
        return error;
    // The path changes only after MakeFolder succeeds, so a failure leaves `folder` as it was.
    folder.path = std::move(path);
    return 0;
}

int CreateNewFile(const Folder& folder, const NativePath& name, FileHandle& file)
{
    // CREATE_NEW fails on a taken name with a code IsNameTaken accepts, and share mode 0 keeps
    // others out while the copy is written.
    UniqueHandle created(CreateFileW(PathIn(folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!created.IsValid())
        return LastError();
    file = std::move(created);
    return 0;
}

bool IsNameTaken(int error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

int CopyData(const SourceFile& source, const FileHandle& copy)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source.handle.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return LastError();
        // A read at the end of the file succeeds with 0 bytes, and that ends the copy.
        if (got == 0)
            return 0;
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!WriteFile(copy.Get(), buffer.data() + done, got - done, &put, nullptr))
                return LastError();
            // WriteFile may put fewer bytes than asked, so the rest of the block is written on the
            // next pass.
            done += put;
        }
    }
}

int MatchAndFlush(const SourceFile& source, const FileHandle& copy)
{
    // The times after the last write, which would set them again.
    const BY_HANDLE_FILE_INFORMATION& info = source.facts;
    // The && stops early: if the times cannot be set, nothing is flushed and that error is
    // returned.
    return SetFileTime(copy.Get(), &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime) &&
                   FlushFileBuffers(copy.Get())
               ? 0
               : LastError();
}

int CloseFile(FileHandle& file)
{
    return file.Close() ? 0 : LastError();
}

int MatchClosedCopy(const SourceFile& source, const Folder& folder, const NativePath& name)
{
    // A read-only file could not have been written.
    const DWORD attributes = source.facts.dwFileAttributes & kKeptAttributes;
    // For example, a source with READONLY, ARCHIVE and COMPRESSED gives READONLY|ARCHIVE; a source
    // with none of the kept attributes leaves the call out.
    if (attributes != 0 && !SetFileAttributesW(PathIn(folder, name).c_str(), attributes))
        return LastError();
    return 0;
}

Renamed RenameNoReplace(const Folder& from, const NativePath& fromName, const Folder& to, const NativePath& toName,
                        int& error)
{
    const NativePath target = PathIn(to, toName);
    // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move, and
    // without MOVEFILE_COPY_ALLOWED so does another volume.
    if (MoveFileExW(PathIn(from, fromName).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return Renamed::Done;
    // The code is read once, before IsTaken calls GetFileAttributesW, which could replace the last
    // error.
    const DWORD failed = GetLastError();
    error = static_cast<int>(failed);
    if (failed == ERROR_NOT_SAME_DEVICE)
        return Renamed::NeedsCopy;
    return IsTaken(failed, target) ? Renamed::NameTaken : Renamed::Failed;
}

int RemoveFile(const Folder& folder, const NativePath& name)
{
    const NativePath path = PathIn(folder, name);
    // A read-only file cannot be deleted until the attribute is taken away.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (DeleteFileW(path.c_str()))
        return 0;
    const int error = LastError();
    // The read-only attribute is put back so that a file that stays keeps its attributes.
    if (readOnly)
        SetFileAttributesW(path.c_str(), attributes);
    return error;
}

int SyncFolder(const Folder&)
{
    return 0;
}

void SyncSourceFolder(const Folder&, const NativePath&) {}

} // namespace keeping
