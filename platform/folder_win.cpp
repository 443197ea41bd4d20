/*
 * Walks folders on Windows by path. An OpenFolder holds only its path, so opening a child, asking
 * identities, following links and opening files all use the full path the caller passes, and the
 * name arguments are ignored. Listing uses DirectoryListing with a "*" pattern, and each kind
 * comes from the listing's attributes and reparse tag. A link's target is opened with backup
 * semantics to ask what it is. RealPath and RealPathOf return paths as given, and SystemPathOf
 * turns them into the extended-length form.
 */
#include "platform/folder.h"

#include "platform/directory_listing.h"
#include "platform/win_handles.h"

namespace {

// Junctions, mount points and symbolic links carry a name-surrogate tag.
// Other reparse points (cloud-synchronised folders, for one) hold real
// files. Wine shows a host's link to a folder as a reparse point without a
// tag, and a link to a file as the file.
bool IsLink(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag));
}

EntryKind KindOfFound(DWORD attributes, DWORD reparseTag)
{
    if (IsLink(attributes, reparseTag))
        return EntryKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EntryKind::Folder;
    // FILE_ATTRIBUTE_DEVICE makes an entry Other; anything else that is neither a link nor a
    // folder is File.
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::Other : EntryKind::File;
}

// Opens what the path names, a link followed, to ask about it.
UniqueHandle OpenToAsk(const NativePath& path)
{
    // Read-attributes access with full sharing lets this open a file that others hold open.
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and without
    // FILE_FLAG_OPEN_REPARSE_POINT a link is followed.
    return UniqueHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// File, Folder or Other for what `path` names; Unreadable with `error`.
EntryKind KindOfTarget(const NativePath& path, int& error)
{
    error = 0;
    const UniqueHandle file = OpenToAsk(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.IsValid() || !GetFileInformationByHandle(file.Get(), &info)) {
        // GetLastError gives the code both for a failed open and for a failed query.
        error = static_cast<int>(GetLastError());
        return EntryKind::Unreadable;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EntryKind::Folder;
    // A target that is not a disk file, such as a pipe or a console, is Other.
    return GetFileType(file.Get()) == FILE_TYPE_DISK ? EntryKind::File : EntryKind::Other;
}

NativePath WithSeparator(NativePath path)
{
    // A separator is added unless the path already ends in a slash, a backslash or a colon: "C:\x"
    // becomes "C:\x\", and "C:\" stays as it is.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':')
        path += L'\\';
    return path;
}

} // namespace

struct OpenFolder::Native {
    NativePath path;
};

OpenFolder::OpenFolder(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

OpenFolder::~OpenFolder() = default;

std::shared_ptr<OpenFolder> OpenFolder::Open(const NativePath& path, int& error)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    // A path that exists but lacks the folder attribute, such as a file, is refused with
    // ERROR_DIRECTORY.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ERROR_DIRECTORY;
        return nullptr;
    }
    return std::shared_ptr<OpenFolder>(new OpenFolder(std::make_unique<Native>(Native{path})));
}

// Nothing is opened here, so error is never set, the result is never null, and throughLink has no
// effect.
std::shared_ptr<OpenFolder> OpenFolder::OpenChild(NativePathView, const NativePath& path, bool, int&) const
{
    // Listed as a folder a moment ago; a listing that fails says why.
    return std::shared_ptr<OpenFolder>(new OpenFolder(std::make_unique<Native>(Native{path})));
}

bool OpenFolder::List(FolderEntries& entries, int& error) const
{
    DirectoryListing listing;
    // The pattern "*" under the folder lists every entry; the dots are kept and marked as Dots.
    bool more = listing.Start(WithSeparator(m_native->path) + L'*');
    if (!more) {
        error = listing.Error();
        // An empty drive root lists nothing, without "." or "..".
        return error == ERROR_FILE_NOT_FOUND;
    }
    for (; more; more = listing.Next())
        entries.Add(listing.FileName(),
                    listing.IsDots() ? EntryKind::Dots : KindOfFound(listing.Attributes(), listing.ReparseTag()));
    // A nonzero Error after the loop marks the listing as broken off; the entries already added
    // stay.
    if (listing.Error() != 0) {
        error = listing.Error();
        return false;
    }
    return true;
}

std::optional<FileIdentity> OpenFolder::Identity() const
{
    // The folder is opened again by its path, so a folder renamed or replaced since Open gives a
    // different identity or none.
    return IdentityOfPath(m_native->path);
}

std::optional<FileIdentity> OpenFolder::IdentityOfEntry(NativePathView, const NativePath& path) const
{
    return IdentityOfPath(path);
}

LinkTarget OpenFolder::Follow(NativePathView, const NativePath& path) const
{
    LinkTarget target;
    target.kind = KindOfTarget(path, target.error);
    // A missing file and a missing folder on the way both make the link dangling; other failures
    // leave dangling false.
    target.dangling = target.error == ERROR_FILE_NOT_FOUND || target.error == ERROR_PATH_NOT_FOUND;
    return target;
}

bool OpenFolder::OpenFile(ReadOnlyFile& file, const PathChar*, const NativePath& path) const
{
    // The full path is opened, not the name, so a link anywhere along it is followed.
    return file.Open(path.c_str());
}

// The mode that confines links to its roots runs on Linux only; here the
// folder's path stands for itself.
NativePath OpenFolder::RealPath(const NativePath& path) const
{
    return path;
}

ListedFolder OpenFolder::Listed() const
{
    // An empty ListedFolder is returned, because there is no handle to lend.
    return {};
}

EntryKind KindOfPath(const NativePath& path, int& error)
{
    return KindOfTarget(path, error);
}

std::optional<FileIdentity> IdentityOfPath(const NativePath& path)
{
    const UniqueHandle file = OpenToAsk(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.IsValid() || !GetFileInformationByHandle(file.Get(), &info))
        return std::nullopt;
    // The high half of the file index goes in the upper 32 bits, and the low half in the lower 32.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

NativePath RealPathOf(const NativePath& path)
{
    return path;
}

NativePath RealPathOf(const NativePath& path, int& error)
{
    error = 0;
    return path;
}

NativePath SystemPathOf(const NativePath& path)
{
    // Paths already in the "\\?\" or "\\.\" form are passed through unchanged.
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"))
        return path;
    // The first call, given no buffer, returns the size needed including the terminating null. The
    // second call returns the length without it, so a length not below needed means the result did
    // not fit.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    // "\\srv\share\x" becomes "\\?\UNC\srv\share\x", and "C:\x" becomes "\\?\C:\x"; any other full
    // form is returned as given.
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 2 && full[1] == L':')
        return L"\\\\?\\" + full;
    return path;
}

int MissingFileError()
{
    return ERROR_FILE_NOT_FOUND;
}

bool IsMissingPathError(int error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

int MoveOver(const NativePath& from, const NativePath& to, bool writeThrough)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (writeThrough ? MOVEFILE_WRITE_THROUGH : 0);
    // MOVEFILE_REPLACE_EXISTING replaces a file already at to; with MOVEFILE_WRITE_THROUGH the
    // call returns only after the move is flushed to disk.
    if (MoveFileExW(from.c_str(), to.c_str(), flags))
        return 0;
    return static_cast<int>(GetLastError());
}
