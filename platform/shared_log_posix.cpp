/*
 * Opens the log for appending, keeps it only when it is a regular file, and has Append write each
 * line in one call under a whole-file fcntl write lock.
 */
#include "platform/shared_log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whole-file write locks; a writer waits for the one before it.
bool LockWholeFile(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 covers the file to its end, however far it grows.
    lock.l_len = 0;
    // F_SETLKW blocks until the lock is granted; a signal that interrupts the wait only restarts
    // it.
    while (fcntl(fd, F_SETLKW, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

bool SharedLog::Open(const NativePath& path, int& error)
{
    // Non-blocking, so that a FIFO put where the log should be does not hold
    // the run up; only a regular file is written.
    UniqueFd file(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (!file.IsValid()) {
        error = errno;
        return false;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // O_NONBLOCK was needed only for the open; clearing it leaves later writes blocking.
    const int flags = fcntl(file.Get(), F_GETFL);
    if (flags == -1 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno;
        return false;
    }
    m_file = std::move(file);
    return true;
}

bool SharedLog::Append(std::string_view line, int& error)
{
    if (!m_file.IsValid()) {
        error = EBADF;
        return false;
    }
    if (!LockWholeFile(m_file.Get(), F_WRLCK)) {
        error = errno;
        return false;
    }
    ssize_t written;
    do
        written = write(m_file.Get(), line.data(), line.size());
    while (written < 0 && errno == EINTR);
    // errno is saved first because the unlocking fcntl may change it; the lock is dropped whatever
    // the write did.
    const int writeError = written < 0 ? errno : 0;
    LockWholeFile(m_file.Get(), F_UNLCK);
    if (written < 0) {
        error = writeError;
        return false;
    }
    // A short write leaves part of the line unwritten and is reported as ENOSPC.
    if (static_cast<size_t>(written) != line.size()) {
        error = ENOSPC;
        return false;
    }
    return true;
}
