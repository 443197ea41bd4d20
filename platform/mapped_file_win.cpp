/*
 * Maps a whole existing disk file into memory on Windows, read-only or read-write. Open gets a
 * handle from a path and hands it to Map, which builds the mapping and the view. Flush writes the
 * view back, and Close releases the view, the mapping and the file in that order.
 */
#include "platform/mapped_file.h"

#include <windows.h>

void MappedView::Reset(uint8_t* data, uint32_t size)
{
    // Reset owns the view: the previous one is unmapped before the new pointer replaces it.
    if (m_data != nullptr)
        UnmapViewOfFile(m_data);
    m_data = data;
    m_size = size;
}

bool MappedFile::Open(const PathChar* path, FileAccess access)
{
    Close();
    m_error = 0;
    const bool writable = access == FileAccess::ReadWrite;
    UniqueHandle file(CreateFileW(path, writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file.IsValid()) {
        Fail(static_cast<int>(GetLastError()));
        return false;
    }
    return Map(std::move(file), access);
}

bool MappedFile::Map(OwnedFile file, FileAccess access)
{
    Close();
    const bool writable = access == FileAccess::ReadWrite;
    if (GetFileType(file.Get()) != FILE_TYPE_DISK)
        return false;
    DWORD sizeHigh = 0;
    const DWORD size = GetFileSize(file.Get(), &sizeHigh);
    // INVALID_FILE_SIZE is also a valid low word of a large file, so only a set error code marks a
    // failure.
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        Fail(static_cast<int>(GetLastError()));
        return false;
    }
    if (size == 0)
        return false;

    UniqueHandle mapping(
        CreateFileMappingW(file.Get(), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, size, nullptr));
    if (!mapping.IsValid()) {
        Fail(static_cast<int>(GetLastError()));
        return false;
    }
    void* view = MapViewOfFile(mapping.Get(), writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0, size);
    if (view == nullptr) {
        Fail(static_cast<int>(GetLastError()));
        return false;
    }
    // The members change only once every step has succeeded; on failure the local handles close
    // themselves and the object stays closed.
    m_file = std::move(file);
    m_mapping = std::move(mapping);
    m_view.Reset(static_cast<uint8_t*>(view), size);
    return true;
}

bool MappedFile::Flush()
{
    if (Data() == nullptr)
        return false;
    if (!FlushViewOfFile(Data(), Size()) || !FlushFileBuffers(m_file.Get())) {
        Fail(static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

void MappedFile::Close()
{
    m_view.Reset();
    m_mapping.Close();
    m_file.Close();
}
