#pragma once

#include "platform/path.h"
#include "platform/win_handles.h"

#include <cstdint>
#include <string>
#include <string_view>

// One listing of the entries that match a pattern (a folder followed by
// "\*.*" or "\*", or a single file's path), in the order the file system
// returns them, "." and ".." included where it returns them. Owns the search
// handle and closes it on every path. Windows only.
//
//     DirectoryListing listing;
//     for (bool more = listing.Start(pattern); more; more = listing.Next()) ...
class DirectoryListing {
public:
    DirectoryListing() = default;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // False when nothing matches or the folder cannot be listed; Error() says
    // which.
    bool Start(std::wstring_view pattern);
    // Moves to the next entry; false at the end, or when the listing broke
    // off (Error() is then not 0).
    bool Next();
    void Close() { m_find.Close(); }

    const std::wstring& FileName() const { return m_name; }
    // The pattern's folder part followed by the entry's name.
    std::wstring FilePath() const { return m_folder + m_name; }
    bool IsDirectory() const { return (m_attributes & kDirectoryAttribute) != 0; }
    bool IsDots() const { return m_name == L"." || m_name == L".."; }
    // A link, a junction or another reparse point.
    bool IsLink() const { return (m_attributes & kReparsePointAttribute) != 0; }
    uint32_t Attributes() const { return m_attributes; }
    // The reparse tag of an entry that is a reparse point.
    uint32_t ReparseTag() const { return m_reparseTag; }

    // The system's code of the failure that ended the listing; 0 at a
    // normal end.
    int Error() const { return m_error; }

private:
    static constexpr uint32_t kDirectoryAttribute = 0x10;
    static constexpr uint32_t kReparsePointAttribute = 0x400;

    FindHandle m_find;
    std::wstring m_folder; // ends with a separator, or is empty
    std::wstring m_name;
    uint32_t m_attributes = 0;
    uint32_t m_reparseTag = 0;
    int m_error = 0;
};
