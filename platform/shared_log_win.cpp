#include "platform/shared_log.h"

#include <windows.h>

bool SharedLog::Open(const NativePath& path, int& error)
{
    // Append-only access: every write goes to the end of the file as it is
    // then, whoever else writes to it; the others may read and write too.
    // Reading is asked for as well, since only then may the file be locked.
    UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        error = static_cast<int>(GetLastError());
        return false;
    }
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    m_file = std::move(file);
    return true;
}

bool SharedLog::Append(std::string_view line, int& error)
{
    if (!m_file.IsValid()) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (line.size() > MAXDWORD) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // A lock of the whole file, as far as it can ever reach, held by one
    // writer at a time: a file share honours it where it might split a
    // large write.
    OVERLAPPED whole{};
    if (!LockFileEx(m_file.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        error = static_cast<int>(GetLastError());
        return false;
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(m_file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    const DWORD writeError = wrote ? ERROR_SUCCESS : GetLastError();
    OVERLAPPED unlock{};
    UnlockFileEx(m_file.Get(), 0, MAXDWORD, MAXDWORD, &unlock);
    if (!wrote) {
        error = static_cast<int>(writeError);
        return false;
    }
    if (written != line.size()) {
        error = ERROR_HANDLE_DISK_FULL;
        return false;
    }
    return true;
}
