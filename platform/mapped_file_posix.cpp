/*
 * Maps a whole regular file with mmap on POSIX. Open and OpenToChange both end in Map, which
 * checks the file, maps it shared, and only then takes ownership of it. MappedView unmaps, and
 * Flush syncs the pages and then the file.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

void MappedView::Reset(uint8_t* data, uint32_t size)
{
    // munmap needs the size held with the view, so the pointer and the size are always replaced
    // together.
    if (m_data != nullptr)
        ::munmap(m_data, m_size);
    m_data = data;
    m_size = size;
}

bool MappedFile::Open(const PathChar* path, FileAccess access)
{
    Close();
    m_error = 0;
    const bool writable = access == FileAccess::ReadWrite;
    // O_NONBLOCK: a FIFO or device named like a program must not hang the scan.
    UniqueFd file(::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsValid()) {
        Fail(errno);
        return false;
    }
    return Map(std::move(file), access);
}

bool MappedFile::Map(OwnedFile file, FileAccess access)
{
    Close();
    const bool writable = access == FileAccess::ReadWrite;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        Fail(errno);
        return false;
    }
    // A file that is not regular, or is empty, fails without a code, so Error() stays 0.
    if (!S_ISREG(info.st_mode))
        return false;
    // Only the low 32 bits of the size are kept: a file of 4 GiB plus 10 bytes maps 10 bytes, and
    // one of exactly 4 GiB maps nothing.
    const auto size = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
    if (size == 0)
        return false;

    // MAP_SHARED makes writes through the view changes to the file itself.
    void* view = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, file.Get(), 0);
    if (view == MAP_FAILED) {
        Fail(errno);
        return false;
    }
    m_file = std::move(file);
    m_view.Reset(static_cast<uint8_t*>(view), size);
    return true;
}

bool MappedFile::Flush()
{
    if (Data() == nullptr)
        return false;
    if (::msync(Data(), Size(), MS_SYNC) != 0 || ::fsync(m_file.Get()) != 0) {
        Fail(errno);
        return false;
    }
    return true;
}

void MappedFile::Close()
{
    m_view.Reset();
    m_file.Close();
}
