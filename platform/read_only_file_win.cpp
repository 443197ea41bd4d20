#include "platform/read_only_file.h"

#include "platform/error_text.h"
#include "platform/file_reopen.h"

#include <windows.h>

bool ReadOnlyFile::Open(const PathChar* path)
{
    Close();
    m_error = 0;
    m_file = UniqueHandle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file.IsValid()) {
        Fail(static_cast<int>(GetLastError()));
        return false;
    }
    m_position = 0;
    return true;
}

// A read at the file pointer, moved first when it is elsewhere. A read with
// an OVERLAPPED position would be simpler, but Wine then posts a completion
// to its server for every read, and the check reads once or twice a file.
int64_t ReadOnlyFile::ReadAt(int64_t offset, uint8_t* into, uint32_t count)
{
    if (offset != m_position) {
        LARGE_INTEGER to{};
        to.QuadPart = offset;
        if (!SetFilePointerEx(m_file.Get(), to, nullptr, FILE_BEGIN)) {
            Fail(static_cast<int>(GetLastError()));
            m_position = -1;
            return -1;
        }
        m_position = offset;
    }
    uint32_t done = 0;
    while (done < count) {
        DWORD read = 0;
        if (!ReadFile(m_file.Get(), into + done, count - done, &read, nullptr)) {
            const DWORD error = GetLastError();
            m_position = -1;
            if (error == ERROR_HANDLE_EOF)
                break;
            Fail(static_cast<int>(error));
            return -1;
        }
        if (read == 0)
            break;
        done += read;
        m_position += read;
    }
    return done;
}

int64_t ReadOnlyFile::Size()
{
    if (GetFileType(m_file.Get()) != FILE_TYPE_DISK) {
        Fail(kNotARegularFile);
        return -1;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_file.Get(), &size)) {
        Fail(static_cast<int>(GetLastError()));
        return -1;
    }
    return size.QuadPart;
}

bool ReadOnlyFile::Identity(FileIdentity& identity)
{
    int error = 0;
    if (!IdentityOfOpenFile(m_file.Get(), identity, error)) {
        Fail(error);
        return false;
    }
    return true;
}
