/*
 * Walks directories on POSIX through open descriptors: each ScanDirectory holds one, and children,
 * listings, identities and files are reached relative to it with openat, fstatat and fstat. Open
 * follows a link in the named path, while OpenChild refuses a name that is a link. List reads a
 * second descriptor to the same directory, settles each entry's kind with KindOfEntry and appends
 * it to DirectoryEntries. The descriptor closes with the last shared owner.
 */
#include "tovekscan/scan_directory.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_DIRECTORY makes an open of anything but a directory fail; O_CLOEXEC keeps the descriptor out
// of child processes.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

EntryKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::RegularFile;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    return EntryKind::NotScanned;
}

// The kind of an entry whose type the listing did not settle: a link is
// followed to a file but never to a directory, so the walk cannot run in
// circles; a dangling link names nothing to scan or report.
EntryKind KindOfEntry(int directory, const char* name, unsigned char type, int& error)
{
    // Cleared first, so every result but Unreadable leaves it zero.
    error = 0;
    switch (type) {
    case DT_REG:
        return EntryKind::RegularFile;
    case DT_DIR:
        return EntryKind::Directory;
    case DT_LNK:
    // DT_UNKNOWN comes from file systems that do not fill d_type; both cases fall through to
    // fstatat.
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::NotScanned;
    }
    struct stat own {};
    // Stats the entry itself; a name removed since readdir lands here as Unreadable with ENOENT.
    if (::fstatat(directory, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return EntryKind::Unreadable;
    }
    // Reached for DT_UNKNOWN entries that prove not to be links.
    if (!S_ISLNK(own.st_mode))
        return KindOfMode(own.st_mode);
    struct stat target {};
    // Flags 0 follow the link to its end.
    if (::fstatat(directory, name, &target, 0) != 0) {
        // ENOENT on the followed stat is a dangling link; other failures, such as ELOOP, are
        // reported.
        if (errno == ENOENT)
            return EntryKind::NotScanned;
        error = errno;
        return EntryKind::Unreadable;
    }
    // A link to a directory becomes NotScanned here, which keeps the walk out of it.
    return S_ISREG(target.st_mode) ? EntryKind::RegularFile : EntryKind::NotScanned;
}

} // namespace

ScanDirectory::~ScanDirectory()
{
    ::close(m_fd);
}

std::shared_ptr<ScanDirectory> ScanDirectory::Open(const NativePath& path, int& error)
{
    const int fd = ::open(path.c_str(), kDirectoryFlags);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::shared_ptr<ScanDirectory>(new ScanDirectory(fd));
}

std::shared_ptr<ScanDirectory> ScanDirectory::OpenChild(std::basic_string_view<PathChar> name, const NativePath&,
                                                        int& error) const
{
    const NativePath own(name);
    // O_NOFOLLOW makes the open fail if the listed name is now a link; the path argument is unused
    // here.
    const int fd = ::openat(m_fd, own.c_str(), kDirectoryFlags | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::shared_ptr<ScanDirectory>(new ScanDirectory(fd));
}

bool ScanDirectory::List(DirectoryEntries& entries, int& error) const
{
    // The listing gets a descriptor of its own, which closedir closes.
    UniqueFd listed(::openat(m_fd, ".", kDirectoryFlags));
    // The separate descriptor keeps closedir from closing m_fd and leaves m_fd's read position
    // alone.
    DIR* stream = listed.IsValid() ? ::fdopendir(listed.Get()) : nullptr;
    if (stream == nullptr) {
        error = errno;
        return false;
    }
    // Ownership passes to the stream only after fdopendir succeeded, since closedir will close it.
    listed.Release();
    bool complete = true;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart.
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
        if (name == "." || name == "..")
            continue;
        int entryError = 0;
        // Stats through m_fd, which names the same directory as the stream.
        const EntryKind kind = KindOfEntry(m_fd, entry->d_name, entry->d_type, entryError);
        entries.Add(name, kind, entryError);
    }
    ::closedir(stream);
    return complete;
}

std::optional<FolderId> ScanDirectory::Id() const
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        return std::nullopt;
    return FolderId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::optional<FolderId> IdOfFolder(const NativePath& path)
{
    struct stat info {};
    // stat follows links, so a link to a directory yields that directory's identity.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool ScanDirectory::OpenFile(ReadOnlyFile& file, const PathChar* name, const NativePath&) const
{
    return file.OpenAt(m_fd, name);
}

ListedFolder ScanDirectory::Listed() const
{
    return ListedFolder{m_fd};
}

NativePath PathForSystem(const NativePath& path)
{
    return path;
}

EntryKind KindOfArgument(const NativePath& path, int& error)
{
    error = 0;
    struct stat info {};
    // stat follows a link, as a named path should be.
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return EntryKind::Unreadable;
    }
    return KindOfMode(info.st_mode);
}

int MissingFileError()
{
    return ENOENT;
}
