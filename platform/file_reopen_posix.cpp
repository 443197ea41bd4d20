#include "platform/file_reopen.h"

#include "platform/error_text.h"

#include <cerrno>
#include <fcntl.h>

namespace {

// The name resolves in the listed folder when the walk holds it open, so
// that a link put in place of a folder on the way leads nowhere else.
int FolderOf(const FileToChange& file)
{
    return file.folder.descriptor >= 0 ? file.folder.descriptor : AT_FDCWD;
}

const char* NameOf(const FileToChange& file)
{
    return file.folder.descriptor >= 0 ? file.name : file.path;
}

int CheckEntry(const struct stat& info, const FileToChange& file)
{
    if (S_ISLNK(info.st_mode))
        return kIsALink;
    if (!S_ISREG(info.st_mode))
        return kNotARegularFile;
    if (file.identity && IdentityOf(info) != *file.identity)
        return kNotTheFileChecked;
    return 0;
}

} // namespace

bool IdentityOfOpenFile(NativeFile file, FileIdentity& identity, int& error)
{
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        error = errno;
        return false;
    }
    identity = IdentityOf(info);
    return true;
}

int CheckStillTheFile(const FileToChange& file)
{
    struct stat info {};
    if (::fstatat(FolderOf(file), NameOf(file), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return CheckEntry(info, file);
}

bool ReopenToChange(const FileToChange& file, FileAccess access, OwnedFile& opened, int& error)
{
    // Looked at before it is opened: opening a device may act on it.
    error = CheckStillTheFile(file);
    if (error != 0)
        return false;
    // Whatever took the name since the look is neither followed, if it is a
    // link, nor waited on, if it is a FIFO: the open descriptor tells.
    const int flags = (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      O_NOCTTY;
    OwnedFile reopened(::openat(FolderOf(file), NameOf(file), flags));
    if (!reopened.IsValid()) {
        error = errno == ELOOP ? kIsALink : errno;
        return false;
    }
    struct stat info {};
    if (::fstat(reopened.Get(), &info) != 0) {
        error = errno;
        return false;
    }
    error = CheckEntry(info, file);
    if (error != 0)
        return false;
    // A regular file's reads and writes then block as usual.
    const int status = ::fcntl(reopened.Get(), F_GETFL);
    if (status == -1 || ::fcntl(reopened.Get(), F_SETFL, status & ~O_NONBLOCK) == -1) {
        error = errno;
        return false;
    }
    opened = std::move(reopened);
    return true;
}

bool OpenRegularFileToRead(const char* path, OwnedFile& file, int& error)
{
    struct stat info {};
    if (::stat(path, &info) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = kNotARegularFile;
        return false;
    }
    OwnedFile opened(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!opened.IsValid()) {
        error = errno;
        return false;
    }
    if (::fstat(opened.Get(), &info) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = kNotARegularFile;
        return false;
    }
    file = std::move(opened);
    return true;
}

std::string NameOfOpenFile(int file)
{
    std::string name = "/proc/self/fd/" + std::to_string(file);
    // Only where /proc is what it claims: the name must lead to this file.
    struct stat named {};
    struct stat held {};
    if (::stat(name.c_str(), &named) != 0 || ::fstat(file, &held) != 0 || IdentityOf(named) != IdentityOf(held))
        return {};
    return name;
}
