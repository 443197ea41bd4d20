#include "tovekscan/file_keeping.h"

#include "platform/error_text.h"
#include "tovekscan/native_paths.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What went wrong, for the reason line.
struct Failure {
    int error = 0;      // errno, when `text` is empty
    std::string text;   // a reason no errno describes
    std::string folder; // the destination folder at fault, if one is
};

std::string Reason(const char* action, const Failure& failure)
{
    std::string reason = action;
    if (!failure.folder.empty())
        reason += " into " + failure.folder;
    reason += ": ";
    reason += failure.text.empty() ? ErrorText(failure.error) : failure.text;
    return reason;
}

// Owns one file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }

    // Closes now and gives errno, 0 for none: a network file system may
    // report a failed write only here.
    int Close()
    {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

// Makes a folder's entries durable. A file system that cannot sync folders
// says EINVAL; its entries are as safe as it can make them.
int SyncFolder(int folder)
{
    if (::fsync(folder) == 0 || errno == EINVAL)
        return 0;
    return errno;
}

std::string ParentOf(const std::string& path)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Best effort: the entry is made; a crash losing it loses no data the
// caller still depends on, since the source is kept until the copy is safe.
void SyncParentOf(const std::string& path)
{
    const Descriptor parent(::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.IsValid())
        SyncFolder(parent.Get());
}

// Makes `path` and its missing parents, like "mkdir -p".
int MakeFolders(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0) {
        SyncParentOf(path);
        return 0;
    }
    if (errno == EEXIST)
        return 0;
    if (errno != ENOENT)
        return errno;
    const std::string parent = ParentOf(path);
    if (parent == path)
        return ENOENT;
    if (const int error = MakeFolders(parent))
        return error;
    if (::mkdir(path.c_str(), 0777) == 0) {
        SyncParentOf(path);
        return 0;
    }
    return errno == EEXIST ? 0 : errno;
}

// The folder the file goes to, with the folders of `names` (all but the
// last, the file's own name) made below `folder` as needed. The folders
// below `folder` are opened one by one without following links, so that a
// link swapped in cannot send the file elsewhere.
bool OpenDestination(const std::string& folder, const std::vector<std::string>& names, Descriptor& out,
                     std::string& path, Failure& failure)
{
    path = folder;
    if (const int error = MakeFolders(folder)) {
        failure = {error, {}, folder};
        return false;
    }
    Descriptor current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.IsValid()) {
        failure = {errno, {}, folder};
        return false;
    }
    for (size_t n = 0; n + 1 < names.size(); ++n) {
        path = JoinPath(path, names[n]);
        if (::mkdirat(current.Get(), names[n].c_str(), 0777) == 0) {
            if (const int error = SyncFolder(current.Get())) {
                failure = {error, {}, path};
                return false;
            }
        } else if (errno != EEXIST) {
            failure = {errno, {}, path};
            return false;
        }
        Descriptor next(::openat(current.Get(), names[n].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsValid()) {
            failure = {errno, {}, path};
            return false;
        }
        current = std::move(next);
    }
    out = std::move(current);
    return true;
}

bool OpenSource(const std::string& source, Descriptor& out, struct stat& info, Failure& failure)
{
    // O_NONBLOCK: a FIFO given as a file must not hang the scan.
    Descriptor fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.IsValid() || ::fstat(fd.Get(), &info) != 0) {
        failure = {errno, {}, {}};
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = {0, "not a regular file", {}};
        return false;
    }
    out = std::move(fd);
    return true;
}

int CopyData(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
    }
}

// Writes a copy of the open source to a new temporary file in `folder`,
// with the source's permission bits, times and, where allowed, owner, and
// syncs it. Nothing is left behind on failure.
bool WriteTemporaryCopy(int source, const struct stat& info, int folder, std::string& temporary, Failure& failure)
{
    Descriptor out;
    while (!out.IsValid()) {
        temporary = TemporaryName();
        out = Descriptor(
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.IsValid() && errno != EEXIST) {
            failure = {errno, {}, {}};
            return false;
        }
    }
    int error = CopyData(source, out.Get());
    if (error == 0) {
        // Owner first: changing it clears the mode's special bits. Either may
        // be refused (another user's file, a file system without owners);
        // the data is what must survive. Set-ID bits are never copied: a
        // root-owned copy of someone's set-user-ID program would run as root.
        [[maybe_unused]] const int ownerSet = ::fchown(out.Get(), info.st_uid, info.st_gid);
        ::fchmod(out.Get(), info.st_mode & 0777);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out.Get(), times);
        if (::fsync(out.Get()) != 0)
            error = errno;
    }
    const int closeError = out.Close();
    if (error == 0)
        error = closeError;
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        failure = {error, {}, {}};
        return false;
    }
    return true;
}

bool NoReplaceUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Gives the temporary file in `folder` the first free name of `name`,
// "<name>.1", … without ever replacing an entry, and syncs the folder. The
// temporary file is gone afterwards, published or removed.
bool PublishCopy(int folder, const std::string& temporary, const std::string& name, std::string& published,
                 Failure& failure)
{
    bool noReplace = true;
    for (unsigned number = 0; number < kNumberedNames; ++number) {
        const std::string candidate = NumberedName(name, number);
        if (noReplace) {
            if (::renameat2(folder, temporary.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE) == 0) {
                published = candidate;
                break;
            }
            if (errno == EEXIST)
                continue;
            if (!NoReplaceUnsupported(errno)) {
                failure = {errno, {}, {}};
                break;
            }
            noReplace = false;
        }
        // A second name for the file, then the temporary one removed: a link
        // fails on a taken name as the rename above does.
        if (::linkat(folder, temporary.c_str(), folder, candidate.c_str(), 0) == 0) {
            ::unlinkat(folder, temporary.c_str(), 0);
            published = candidate;
            break;
        }
        if (errno != EEXIST) {
            failure = {errno, {}, {}};
            break;
        }
    }
    if (published.empty()) {
        if (failure.error == 0)
            failure.text = "every numbered name is taken";
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    if (const int error = SyncFolder(folder)) {
        ::unlinkat(folder, published.c_str(), 0);
        failure = {error, {}, {}};
        return false;
    }
    return true;
}

// The copy of an open source, published under a free name in `folder`.
bool CopyIntoFolder(int source, const struct stat& info, int folder, const std::string& name,
                    std::string& published, Failure& failure)
{
    std::string temporary;
    return WriteTemporaryCopy(source, info, folder, temporary, failure) &&
           PublishCopy(folder, temporary, name, published, failure);
}

} // namespace

KeptFile BackupFile(const NativePath& source, const NativePath& folder, const NativePath& relative)
{
    constexpr const char* kAction = "cannot back up";
    KeptFile result;
    std::vector<std::string> names;
    if (!SplitRelativePath(relative, names, result.reason)) {
        result.reason = kAction + (": " + result.reason);
        return result;
    }

    Failure failure;
    Descriptor input;
    struct stat info {};
    Descriptor destination;
    std::string destinationPath;
    std::string published;
    if (!OpenSource(source, input, info, failure) ||
        !OpenDestination(folder, names, destination, destinationPath, failure) ||
        !CopyIntoFolder(input.Get(), info, destination.Get(), names.back(), published, failure)) {
        result.reason = Reason(kAction, failure);
        return result;
    }
    result.kept = true;
    result.destination = JoinPath(destinationPath, published);
    return result;
}

KeptFile MoveToQuarantine(const NativePath& source, const NativePath& folder, const NativePath& relative)
{
    constexpr const char* kAction = "cannot move";
    KeptFile result;
    std::vector<std::string> names;
    if (!SplitRelativePath(relative, names, result.reason)) {
        result.reason = kAction + (": " + result.reason);
        return result;
    }
    struct stat own {};
    if (::lstat(source.c_str(), &own) != 0) {
        result.reason = Reason(kAction, {errno, {}, {}});
        return result;
    }
    if (!S_ISREG(own.st_mode)) {
        const char* what = S_ISLNK(own.st_mode) ? "a link, not the file it leads to" : "not a regular file";
        result.reason = Reason(kAction, {0, what, {}});
        return result;
    }

    Failure failure;
    Descriptor destination;
    std::string destinationPath;
    if (!OpenDestination(folder, names, destination, destinationPath, failure)) {
        result.reason = Reason(kAction, failure);
        return result;
    }

    // Within one volume: a rename that fails on a taken name, or where the
    // file system has no such rename, a second link and then the first
    // removed. Either way the file's data never moves.
    std::string moved;
    bool noReplace = true;
    bool acrossVolumes = false;
    for (unsigned number = 0; number < kNumberedNames && !acrossVolumes; ++number) {
        const std::string candidate = NumberedName(names.back(), number);
        if (noReplace) {
            if (::renameat2(AT_FDCWD, source.c_str(), destination.Get(), candidate.c_str(), RENAME_NOREPLACE) == 0) {
                moved = candidate;
                break;
            }
            if (errno == EEXIST)
                continue;
            if (errno == EXDEV) {
                acrossVolumes = true;
                break;
            }
            if (!NoReplaceUnsupported(errno)) {
                result.reason = Reason(kAction, {errno, {}, {}});
                return result;
            }
            noReplace = false;
        }
        if (::linkat(AT_FDCWD, source.c_str(), destination.Get(), candidate.c_str(), 0) == 0) {
            if (::unlink(source.c_str()) != 0) {
                const int error = errno;
                ::unlinkat(destination.Get(), candidate.c_str(), 0);
                result.reason = Reason(kAction, {error, {}, {}});
                return result;
            }
            moved = candidate;
            break;
        }
        if (errno == EEXIST)
            continue;
        // No hard links across volumes, on some file systems, or to a file
        // of another user (protected hard links): copy instead.
        if (errno != EXDEV && errno != EPERM && errno != ENOTSUP) {
            result.reason = Reason(kAction, {errno, {}, {}});
            return result;
        }
        acrossVolumes = true;
    }

    if (!moved.empty()) {
        // The file is at its new place already; a failed sync cannot undo
        // that, so the outcome stands and the folders are synced best effort.
        SyncFolder(destination.Get());
        SyncParentOf(source);
    } else if (acrossVolumes) {
        Descriptor input;
        struct stat info {};
        if (!OpenSource(source, input, info, failure) ||
            !CopyIntoFolder(input.Get(), info, destination.Get(), names.back(), moved, failure)) {
            result.reason = Reason(kAction, failure);
            return result;
        }
        input = Descriptor();
        if (::unlink(source.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(destination.Get(), moved.c_str(), 0);
            SyncFolder(destination.Get());
            result.reason = Reason(kAction, {error, {}, {}});
            return result;
        }
        SyncParentOf(source);
    } else {
        result.reason = Reason(kAction, {0, "every numbered name is taken", {}});
        return result;
    }
    result.kept = true;
    result.destination = JoinPath(destinationPath, moved);
    return result;
}
