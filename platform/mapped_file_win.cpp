#include "platform/mapped_file.h"

#include <windows.h>

bool MappedFile::Open(const PathChar* path, FileAccess access)
{
    Close();
    m_error = 0;
    const bool writable = access == FileAccess::ReadWrite;
    HANDLE file = CreateFileW(path, writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(static_cast<int>(GetLastError()));
        return false;
    }
    return Map(file, access);
}

bool MappedFile::Map(NativeFile file, FileAccess access)
{
    m_hFile = file;
    const bool writable = access == FileAccess::ReadWrite;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        Close();
        return false;
    }
    DWORD sizeHigh = 0;
    const DWORD size = GetFileSize(file, &sizeHigh);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        Fail(static_cast<int>(GetLastError()));
        Close();
        return false;
    }
    if (size == 0) {
        Close();
        return false;
    }

    m_hMapping = CreateFileMappingW(file, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0,
                                    size, nullptr);
    if (m_hMapping == nullptr) {
        Fail(static_cast<int>(GetLastError()));
        Close();
        return false;
    }
    void* view = MapViewOfFile(m_hMapping, writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0,
                               size);
    if (view == nullptr) {
        Fail(static_cast<int>(GetLastError()));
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
    if (!FlushViewOfFile(m_data, m_size) || !FlushFileBuffers(m_hFile)) {
        Fail(static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

void MappedFile::Close()
{
    if (m_data != nullptr)
        UnmapViewOfFile(m_data);
    m_data = nullptr;
    m_size = 0;
    if (m_hMapping != nullptr)
        CloseHandle(m_hMapping);
    m_hMapping = nullptr;
    if (m_hFile != nullptr)
        CloseHandle(m_hFile);
    m_hFile = nullptr;
}
