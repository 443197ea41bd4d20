#include "tovekscan/entry_kind.h"

#include <windows.h>

namespace {

// Owns one directory-listing handle.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : m_hFind(handle) {}
    ~FindHandle()
    {
        if (m_hFind != INVALID_HANDLE_VALUE)
            FindClose(m_hFind);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    bool IsValid() const { return m_hFind != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_hFind;
};

// Junctions, mount points and symbolic links carry a name-surrogate tag.
// Other reparse points on directories (cloud-synchronised folders, for one)
// hold real files and must be walked.
bool IsDirectoryLink(const std::filesystem::path& entry, std::error_code& error)
{
    WIN32_FIND_DATAW found{};
    const FindHandle find(FindFirstFileW(entry.c_str(), &found));
    if (!find.IsValid()) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    return IsReparseTagNameSurrogate(found.dwReserved0);
}

} // namespace

EntryKind ClassifyEntry(const std::filesystem::path& entry, std::error_code& error)
{
    error.clear();
    const DWORD attributes = GetFileAttributesW(entry.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return EntryKind::Unreadable;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // A link to a file is opened through to its target by the check.
        return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::NotScanned : EntryKind::RegularFile;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return EntryKind::Directory;
    const bool link = IsDirectoryLink(entry, error);
    if (error)
        return EntryKind::Unreadable;
    return link ? EntryKind::NotScanned : EntryKind::Directory;
}
