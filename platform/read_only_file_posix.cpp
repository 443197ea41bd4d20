/*
 * Reads files by offset on POSIX systems: OpenAt opens one non-blocking and ReadAt reads it with
 * pread. Size refuses anything but a regular file and keeps the identity from the same fstat,
 * which Identity then returns without another system call.
 */
#include "platform/read_only_file.h"

#include "platform/error_text.h"
#include "platform/file_reopen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NONBLOCK: a FIFO put where a file was listed must not hang the scan.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

} // namespace

bool ReadOnlyFile::Open(const PathChar* path)
{
    // AT_FDCWD resolves a relative path from the working folder.
    return OpenAt(AT_FDCWD, path);
}

bool ReadOnlyFile::OpenAt(int directory, const char* name)
{
    Close();
    m_error = 0;
    // Cleared so a reopened object never reports the previous file's identity.
    m_identity.reset();
    m_file = UniqueFd(::openat(directory, name, kOpenFlags));
    if (!m_file.IsValid()) {
        Fail(errno);
        return false;
    }
    return true;
}

int64_t ReadOnlyFile::ReadAt(int64_t offset, uint8_t* into, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        // pread leaves the file offset alone; short reads repeat until count bytes or end of file.
        const ssize_t read = ::pread(m_file.Get(), into + done, count - done, offset + done);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            // A FIFO or socket put where a file was listed.
            Fail(errno == ESPIPE ? kNotARegularFile : errno);
            return -1;
        }
        // End of file: the count read so far is returned, possibly less than asked.
        if (read == 0)
            break;
        done += static_cast<uint32_t>(read);
    }
    return done;
}

int64_t ReadOnlyFile::Size()
{
    struct stat info {};
    if (::fstat(m_file.Get(), &info) != 0) {
        Fail(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        Fail(kNotARegularFile);
        return -1;
    }
    m_identity = IdentityOf(info);
    return info.st_size;
}

bool ReadOnlyFile::Identity(FileIdentity& identity)
{
    if (m_identity) {
        identity = *m_identity;
        return true;
    }
    int error = 0;
    if (!IdentityOfOpenFile(m_file.Get(), identity, error)) {
        Fail(error);
        return false;
    }
    return true;
}
