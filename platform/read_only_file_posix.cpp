#include "platform/read_only_file.h"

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
    return OpenAt(AT_FDCWD, path);
}

bool ReadOnlyFile::OpenAt(int directory, const char* name)
{
    Close();
    m_error = 0;
    m_fd = ::openat(directory, name, kOpenFlags);
    if (m_fd < 0) {
        Fail(errno);
        return false;
    }
    return true;
}

int64_t ReadOnlyFile::ReadAt(int64_t offset, uint8_t* into, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        const ssize_t read = ::pread(m_fd, into + done, count - done, offset + done);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
            return -1;
        }
        if (read == 0)
            break;
        done += static_cast<uint32_t>(read);
    }
    return done;
}

int64_t ReadOnlyFile::Size()
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        Fail(errno);
        return -1;
    }
    // Not an error to report: a device or FIFO is simply not scanned.
    if (!S_ISREG(info.st_mode))
        return -1;
    return info.st_size;
}

void ReadOnlyFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
