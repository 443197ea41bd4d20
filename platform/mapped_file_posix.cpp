#include "platform/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool MappedFile::Open(const PathChar* path, FileAccess access)
{
    Close();
    m_error = 0;
    const bool writable = access == FileAccess::ReadWrite;
    // O_NONBLOCK: a FIFO or device named like a program must not hang the scan.
    const int file = ::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        Fail(errno);
        return false;
    }
    return Map(file, access);
}

bool MappedFile::Map(NativeFile file, FileAccess access)
{
    m_fd = file;
    const bool writable = access == FileAccess::ReadWrite;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        Fail(errno);
        Close();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    const auto size = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
    if (size == 0) {
        Close();
        return false;
    }

    void* view = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                        m_fd, 0);
    if (view == MAP_FAILED) {
        Fail(errno);
        Close();
        return false;
    }
    m_data = static_cast<uint8_t*>(view);
    m_size = size;
    return true;
}

bool MappedFile::Flush()
{
    if (m_data == nullptr)
        return false;
    if (::msync(m_data, m_size, MS_SYNC) != 0 || ::fsync(m_fd) != 0) {
        Fail(errno);
        return false;
    }
    return true;
}

void MappedFile::Close()
{
    if (m_data != nullptr)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
