/*
 * Walks folders on POSIX through one open descriptor per folder. Open opens a path, and OpenChild,
 * List, IdentityOfEntry, Follow and OpenFile then work relative to that descriptor through the *at
 * calls, which ignore the path arguments. An entry's kind comes from readdir's d_type, and fstatat
 * without following links is called only where the file system gives none. The free functions work
 * on whole paths with stat, realpath and rename.
 */
#include "platform/folder.h"

#include "platform/file_reopen.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NONBLOCK: a FIFO swapped in for a folder must not hang the walk.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

EntryKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

// The kind the listing gave, or, where it gave none, the entry's own (a
// link is not followed).
EntryKind KindOfEntry(int folder, const char* name, unsigned char type, int& error)
{
    // The error is cleared first, so a kind taken from d_type never carries an old code.
    error = 0;
    switch (type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Link;
    // DT_UNKNOWN is the case where the file system gives no type; only then is an fstatat call
    // made.
    case DT_UNKNOWN:
        break;
    // Any other listed type, such as a FIFO, a socket or a device, is Other without a further
    // call.
    default:
        return EntryKind::Other;
    }
    struct stat own {};
    if (::fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return EntryKind::Unreadable;
    }
    return KindOfMode(own.st_mode);
}

} // namespace

struct OpenFolder::Native {
    UniqueFd fd;
};

OpenFolder::OpenFolder(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

OpenFolder::~OpenFolder() = default;

std::shared_ptr<OpenFolder> OpenFolder::Open(const NativePath& path, int& error)
{
    UniqueFd fd(::open(path.c_str(), kFolderFlags));
    if (!fd.IsValid()) {
        error = errno;
        return nullptr;
    }
    return std::shared_ptr<OpenFolder>(new OpenFolder(std::make_unique<Native>(Native{std::move(fd)})));
}

std::shared_ptr<OpenFolder> OpenFolder::OpenChild(NativePathView name, const NativePath&, bool throughLink,
                                                  int& error) const
{
    const NativePath own(name);
    // O_NOFOLLOW makes openat fail when the name is now a symbolic link, so a link put there since
    // the listing is refused unless throughLink is set.
    UniqueFd fd(::openat(m_native->fd.Get(), own.c_str(), kFolderFlags | (throughLink ? 0 : O_NOFOLLOW)));
    if (!fd.IsValid()) {
        error = errno;
        return nullptr;
    }
    return std::shared_ptr<OpenFolder>(new OpenFolder(std::make_unique<Native>(Native{std::move(fd)})));
}

bool OpenFolder::List(FolderEntries& entries, int& error) const
{
    // The listing gets a descriptor of its own, which closedir closes.
    UniqueFd listed(::openat(m_native->fd.Get(), ".", kFolderFlags));
    // readdir moves the position of the descriptor it reads, so reading through a fresh descriptor
    // leaves the folder's own descriptor untouched for the *at calls of other threads.
    DIR* stream = listed.IsValid() ? ::fdopendir(listed.Get()) : nullptr;
    if (stream == nullptr) {
        error = errno;
        return false;
    }
    // Ownership passes to the stream only after fdopendir succeeded; if it failed, UniqueFd still
    // closes the descriptor.
    listed.Release();
    bool complete = true;
    for (;;) {
        // errno is zeroed before each call because readdir returns null both at the end and on
        // failure. Only a nonzero errno marks the listing as broken off, and the entries read so
        // far stay in entries.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) {
                error = errno;
                complete = false;
            }
            break;
        }
        const std::string_view name(entry->d_name);
        // The dots are skipped here, so this listing never yields Dots.
        if (name == "." || name == "..")
            continue;
        int entryError = 0;
        const EntryKind kind = KindOfEntry(m_native->fd.Get(), entry->d_name, entry->d_type, entryError);
        entries.Add(name, kind, entryError);
    }
    ::closedir(stream);
    return complete;
}

std::optional<FileIdentity> OpenFolder::Identity() const
{
    struct stat info {};
    if (::fstat(m_native->fd.Get(), &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

std::optional<FileIdentity> OpenFolder::IdentityOfEntry(NativePathView name, const NativePath&) const
{
    const NativePath own(name);
    struct stat info {};
    if (::fstatat(m_native->fd.Get(), own.c_str(), &info, 0) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

LinkTarget OpenFolder::Follow(NativePathView name, const NativePath&) const
{
    const NativePath own(name);
    LinkTarget target;
    struct stat info {};
    if (::fstatat(m_native->fd.Get(), own.c_str(), &info, 0) != 0) {
        target.error = errno;
        // ENOENT, a missing target, and ELOOP, a loop of links, count as dangling. Other failures,
        // such as EACCES, leave dangling false with the kind Unreadable.
        target.dangling = errno == ENOENT || errno == ELOOP;
        return target;
    }
    target.kind = KindOfMode(info.st_mode);
    return target;
}

bool OpenFolder::OpenFile(ReadOnlyFile& file, const PathChar* name, const NativePath&) const
{
    return file.OpenAt(m_native->fd.Get(), name);
}

NativePath OpenFolder::RealPath(const NativePath& path) const
{
    // What was opened, whatever the path leads to by now.
    const std::string self = "/proc/self/fd/" + std::to_string(m_native->fd.Get());
    char target[PATH_MAX];
    // readlink does not end the string with a null, so its length is used; a length that fills the
    // whole buffer may be cut short and is rejected.
    const ssize_t length = ::readlink(self.c_str(), target, sizeof target);
    // A failed readlink, or a result that is not an absolute path, falls back to realpath on the
    // given path.
    if (length > 0 && static_cast<size_t>(length) < sizeof target && target[0] == '/')
        return NativePath(target, static_cast<size_t>(length));
    return RealPathOf(path);
}

ListedFolder OpenFolder::Listed() const
{
    return ListedFolder{m_native->fd.Get()};
}

EntryKind KindOfPath(const NativePath& path, int& error)
{
    error = 0;
    struct stat info {};
    // stat follows a link at the end of the path, unlike KindOfEntry, which does not.
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return EntryKind::Unreadable;
    }
    return KindOfMode(info.st_mode);
}

std::optional<FileIdentity> IdentityOfPath(const NativePath& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

NativePath RealPathOf(const NativePath& path)
{
    int error = 0;
    return RealPathOf(path, error);
}

NativePath RealPathOf(const NativePath& path, int& error)
{
    error = 0;
    char resolved[PATH_MAX];
    // On failure the empty path is the signal, and errno goes to error.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        error = errno;
        return {};
    }
    return NativePath(resolved);
}

NativePath SystemPathOf(const NativePath& path)
{
    return path;
}

int MissingFileError()
{
    return ENOENT;
}

bool IsMissingPathError(int error)
{
    // ENOTDIR counts as missing: a file standing where a folder of the path should be means the
    // path is not there.
    return error == ENOENT || error == ENOTDIR;
}

int MoveOver(const NativePath& from, const NativePath& to, bool writeThrough)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return errno;
    if (writeThrough) {
        const size_t cut = to.find_last_of('/');
        // The folder of to: "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".". An fsync on
        // that folder puts the rename on disk; a failure there is not reported, and 0 is still
        // returned.
        const NativePath folder = cut == NativePath::npos ? "." : cut == 0 ? "/" : to.substr(0, cut);
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor >= 0) {
            ::fsync(descriptor);
            ::close(descriptor);
        }
    }
    return 0;
}
