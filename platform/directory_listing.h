#pragma once

#include <string>
#include <string_view>

// One listing of the entries that match a pattern (a folder followed by
// "\*.*", or a single file's path), in the order the file system returns
// them. Owns the search handle and closes it on every path.
//
//     DirectoryListing listing;
//     for (bool more = listing.Start(pattern); more; more = listing.Next()) ...
class DirectoryListing {
public:
    DirectoryListing() = default;
    ~DirectoryListing() { Close(); }
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // False when nothing matches or the folder cannot be listed.
    bool Start(std::wstring_view pattern);
    // Moves to the next entry; false at the end.
    bool Next();
    void Close();

    const std::wstring& FileName() const { return m_name; }
    // The pattern's folder part followed by the entry's name.
    std::wstring FilePath() const { return m_folder + m_name; }
    bool IsDirectory() const { return m_directory; }
    bool IsDots() const { return m_name == L"." || m_name == L".."; }

private:
    void* m_hFind = nullptr;
    std::wstring m_folder; // ends with a separator, or is empty
    std::wstring m_name;
    bool m_directory = false;
};

// The folder part of a listing pattern, up to and including its last "\",
// "/" or drive colon; empty when it has none.
std::wstring PatternFolder(std::wstring_view pattern);
