/*
 * Walks directories on Windows by path: a ScanDirectory keeps only its path, and each listing,
 * identity lookup and file open goes through that path again, so Listed lends nothing and
 * OpenChild never fails. List enumerates a "\*" pattern with DirectoryListing and settles kinds
 * from attributes and reparse tags, leaving name-surrogate directories unwalked. PathForSystem
 * gives command-line paths the extended-length form these calls receive. Failures come back as
 * Win32 error codes in the int out-parameters.
 */
#include "tovekscan/scan_directory.h"

#include "platform/directory_listing.h"
#include "platform/win_handles.h"

namespace {

// Junctions, mount points and symbolic links carry a name-surrogate tag.
// Other reparse points on directories (cloud-synchronised folders, for one)
// hold real files and must be walked.
EntryKind KindOfFound(DWORD attributes, DWORD reparseTag)
{
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // A link to a file is opened through to its target by the check.
        return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::NotScanned : EntryKind::RegularFile;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparseTag))
        return EntryKind::NotScanned;
    return EntryKind::Directory;
}

} // namespace

ScanDirectory::~ScanDirectory() = default;

std::shared_ptr<ScanDirectory> ScanDirectory::Open(const NativePath& path, int& error)
{
    // Only confirms that a directory is there; no handle is kept open.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // A path naming a file fails with ERROR_DIRECTORY.
        error = ERROR_DIRECTORY;
        return nullptr;
    }
    return std::shared_ptr<ScanDirectory>(new ScanDirectory(path));
}

std::shared_ptr<ScanDirectory> ScanDirectory::OpenChild(std::basic_string_view<PathChar>, const NativePath& path,
                                                        int&) const
{
    // Listed as a directory a moment ago; a listing that fails says why.
    return std::shared_ptr<ScanDirectory>(new ScanDirectory(path));
}

bool ScanDirectory::List(DirectoryEntries& entries, int& error) const
{
    NativePath pattern = m_path;
    // No separator follows a trailing "\", "/" or ":", so "C:" gives "C:*" and "\\?\C:\dir" gives
    // "\\?\C:\dir\*".
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
        pattern += L'\\';
    pattern += L'*';
    DirectoryListing listing;
    bool more = listing.Start(pattern);
    // On this path `error` is set even when true is returned.
    if (!more) {
        error = listing.Error();
        // An empty drive root lists nothing, without "." or "..".
        return error == ERROR_FILE_NOT_FOUND;
    }
    for (; more; more = listing.Next())
        if (!listing.IsDots())
            entries.Add(listing.FileName(), KindOfFound(listing.Attributes(), listing.ReparseTag()));
    // A nonzero error after the loop marks a listing that broke off; entries added stay in
    // `entries`.
    if (listing.Error() != 0) {
        error = listing.Error();
        return false;
    }
    return true;
}

std::optional<FolderId> ScanDirectory::Id() const
{
    // Opens the path again on each call.
    return IdOfFolder(m_path);
}

std::optional<FolderId> IdOfFolder(const NativePath& path)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory; the share flags let
    // others keep renaming or deleting.
    const UniqueHandle folder(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.IsValid())
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder.Get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    // The index halves are joined: high 1, low 2 give 0x100000002.
    return FolderId{info.dwVolumeSerialNumber,
                    (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool ScanDirectory::OpenFile(ReadOnlyFile& file, const PathChar*, const NativePath& path) const
{
    // Opens by full path; the name is unused here.
    return file.Open(path.c_str());
}

ListedFolder ScanDirectory::Listed() const
{
    return {};
}

NativePath PathForSystem(const NativePath& path)
{
    // Paths already in "\\?\" or "\\.\" form pass through untouched.
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"))
        return path;
    // With size 0 the call returns the size needed, terminator included; the second call returns
    // the length without it.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // A length not below `needed` means the full path grew between the calls; the path is then
    // used as given.
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    // A UNC path "\\server\share\x" becomes "\\?\UNC\server\share\x".
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    // "C:\x" becomes "\\?\C:\x"; any other shape is returned as given.
    if (full.size() >= 2 && full[1] == L':')
        return L"\\\\?\\" + full;
    return path;
}

EntryKind KindOfArgument(const NativePath& path, int& error)
{
    error = 0;
    // Follows a link, since the user named it.
    const UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.IsValid()) {
        error = static_cast<int>(GetLastError());
        return EntryKind::Unreadable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.Get(), &info)) {
        error = static_cast<int>(GetLastError());
        return EntryKind::Unreadable;
    }
    // Directories are settled first; only FILE_TYPE_DISK counts as a file, so pipes and character
    // devices are NotScanned.
    const DWORD type = GetFileType(file.Get());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EntryKind::Directory;
    return type == FILE_TYPE_DISK ? EntryKind::RegularFile : EntryKind::NotScanned;
}

int MissingFileError()
{
    return ERROR_FILE_NOT_FOUND;
}
