/*
 * Implements DirectoryListing with FindFirstFileExW and FindNextFileW. Start opens the search and
 * keeps the first entry. Each Next then replaces the current name, attributes and reparse tag, and
 * it closes the handle once the search ends or fails.
 */
#include "platform/directory_listing.h"

#include <windows.h>

namespace {

// The basic information level and large fetches save work on every entry;
// systems before Windows 7 refuse them and get the standard form.
HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data)
{
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    // Only ERROR_INVALID_PARAMETER triggers the standard-form retry; any other failure is returned
    // as it is.
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        find = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    return find;
}

} // namespace

bool DirectoryListing::Start(std::wstring_view pattern)
{
    Close();
    m_error = 0;
    // A wstring_view need not end with a NUL, so the pattern is copied before c_str() is taken.
    const std::wstring terminated(pattern);
    WIN32_FIND_DATAW data{};
    // The handle is held before it is checked, and it is moved into m_find only on success, so the
    // earlier listing, closed above, stays closed on failure.
    FindHandle find(FindFirst(terminated, data));
    if (!find.IsValid()) {
        m_error = static_cast<int>(GetLastError());
        return false;
    }
    m_find = std::move(find);
    m_folder = pattern.substr(0, PatternFolderLength(pattern));
    m_name = data.cFileName;
    m_attributes = data.dwFileAttributes;
    // dwReserved0 carries the reparse tag when the attributes mark a reparse point.
    m_reparseTag = data.dwReserved0;
    return true;
}

bool DirectoryListing::Next()
{
    if (!m_find.IsValid())
        return false;
    WIN32_FIND_DATAW data{};
    if (!FindNextFileW(m_find.Get(), &data)) {
        const DWORD error = GetLastError();
        // ERROR_NO_MORE_FILES is the normal end, so Error() stays 0. The handle is closed either
        // way, so any later Next returns false at once.
        if (error != ERROR_NO_MORE_FILES)
            m_error = static_cast<int>(error);
        Close();
        return false;
    }
    m_name = data.cFileName;
    m_attributes = data.dwFileAttributes;
    m_reparseTag = data.dwReserved0;
    return true;
}
