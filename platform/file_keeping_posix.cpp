#include "platform/file_keeping_system.h"

#include "platform/file_reopen.h"
#include "platform/native_paths.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace keeping {

namespace {

int DescriptorOf(const Folder& folder)
{
    return folder.handle.IsValid() ? folder.handle.Get() : AT_FDCWD;
}

// A file system that cannot sync folders says EINVAL; its entries are as
// safe as it can make them.
int SyncDescriptor(int folder)
{
    if (::fsync(folder) == 0 || errno == EINVAL)
        return 0;
    return errno;
}

bool NoReplaceUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Best effort: the entry is made; a crash losing it loses no data the
// caller still depends on, since the source is kept until the copy is safe.
void SyncParentOf(const NativePath& path)
{
    const NativePath parent = ParentOf(path);
    const FileHandle folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsValid())
        SyncDescriptor(folder.Get());
}

} // namespace

int OpenSource(const FileToChange& file, SourceFile& source)
{
    FileHandle opened;
    int error = 0;
    if (!ReopenToChange(file, FileAccess::ReadOnly, opened, error))
        return error;
    if (::fstat(opened.Get(), &source.facts) != 0)
        return errno;
    source.handle = std::move(opened);
    return 0;
}

int SourcePlace(const FileToChange& file, Folder& folder, NativePath& name)
{
    folder = Folder();
    name = file.path;
    if (file.folder.descriptor < 0)
        return 0;
    // A descriptor of its own: the walk closes the one it lent.
    FileHandle own(::fcntl(file.folder.descriptor, F_DUPFD_CLOEXEC, 0));
    if (!own.IsValid())
        return errno;
    folder.path = ParentOf(file.path);
    folder.handle = std::move(own);
    name = file.name;
    return 0;
}

int MakeFolder(const NativePath& path)
{
    if (::mkdir(path.c_str(), 0777) == 0) {
        SyncParentOf(path);
        return 0;
    }
    return errno == EEXIST ? 0 : errno;
}

bool IsMissingParent(int error)
{
    return error == ENOENT;
}

int OpenFolder(const NativePath& path, Folder& folder)
{
    FileHandle opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.IsValid())
        return errno;
    folder.path = path;
    folder.handle = std::move(opened);
    return 0;
}

int EnterSubfolder(Folder& folder, const NativePath& name)
{
    if (::mkdirat(folder.handle.Get(), name.c_str(), 0777) == 0) {
        if (const int error = SyncFolder(folder))
            return error;
    } else if (errno != EEXIST) {
        return errno;
    }
    FileHandle next(::openat(folder.handle.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.IsValid())
        return errno;
    folder.path = JoinPath(folder.path, name);
    folder.handle = std::move(next);
    return 0;
}

int CreateNewFile(const Folder& folder, const NativePath& name, FileHandle& file)
{
    FileHandle created(
        ::openat(DescriptorOf(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created.IsValid())
        return errno;
    file = std::move(created);
    return 0;
}

bool IsNameTaken(int error)
{
    return error == EEXIST;
}

int CopyData(const SourceFile& source, const FileHandle& copy)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(source.handle.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(copy.Get(), buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
    }
}

int MatchAndFlush(const SourceFile& source, const FileHandle& copy)
{
    const struct stat& info = source.facts;
    // Owner first: changing it clears the mode's special bits. Either may be
    // refused (another user's file, a file system without owners); the data
    // is what must survive. Set-ID bits are never copied: a root-owned copy
    // of someone's set-user-ID program would run as root.
    [[maybe_unused]] const int ownerSet = ::fchown(copy.Get(), info.st_uid, info.st_gid);
    ::fchmod(copy.Get(), info.st_mode & 0777);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(copy.Get(), times);
    return ::fsync(copy.Get()) == 0 ? 0 : errno;
}

int CloseFile(FileHandle& file)
{
    return file.Close() ? 0 : errno;
}

int MatchClosedCopy(const SourceFile&, const Folder&, const NativePath&)
{
    return 0;
}

Renamed RenameNoReplace(const Folder& from, const NativePath& fromName, const Folder& to, const NativePath& toName,
                        int& error)
{
    const int fromFolder = DescriptorOf(from);
    const int toFolder = DescriptorOf(to);
    if (::renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0)
        return Renamed::Done;
    error = errno;
    if (error == EEXIST)
        return Renamed::NameTaken;
    if (error == EXDEV)
        return Renamed::NeedsCopy;
    if (!NoReplaceUnsupported(error))
        return Renamed::Failed;
    // A file system without that rename: a second name for the file, then
    // the first removed. A link fails on a taken name as the rename does.
    if (::linkat(fromFolder, fromName.c_str(), toFolder, toName.c_str(), 0) != 0) {
        error = errno;
        if (error == EEXIST)
            return Renamed::NameTaken;
        // No hard links across volumes, on some file systems, or to a file
        // of another user (protected hard links).
        return error == EXDEV || error == EPERM || error == ENOTSUP ? Renamed::NeedsCopy : Renamed::Failed;
    }
    if (::unlinkat(fromFolder, fromName.c_str(), 0) != 0) {
        error = errno;
        ::unlinkat(toFolder, toName.c_str(), 0);
        return Renamed::Failed;
    }
    return Renamed::Done;
}

int RemoveFile(const Folder& folder, const NativePath& name)
{
    return ::unlinkat(DescriptorOf(folder), name.c_str(), 0) == 0 ? 0 : errno;
}

int SyncFolder(const Folder& folder)
{
    return SyncDescriptor(folder.handle.Get());
}

void SyncSourceFolder(const Folder& folder, const NativePath& name)
{
    if (folder.handle.IsValid())
        SyncDescriptor(folder.handle.Get());
    else
        SyncParentOf(name);
}

} // namespace keeping
