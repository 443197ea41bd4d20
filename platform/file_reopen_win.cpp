#include "platform/file_reopen.h"

#include "platform/error_text.h"

namespace {

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

int LastError()
{
    return static_cast<int>(GetLastError());
}

// The entry itself, a link or another reparse point included, not what it
// leads to.
UniqueHandle OpenOwnEntry(const wchar_t* path, DWORD rights, DWORD share)
{
    return UniqueHandle(CreateFileW(path, rights, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// What the open entry is. `reparse` tells a reparse point that is no link
// (a deduplicated or cloud file, whose data its filter supplies only to a
// handle opened through it).
int CheckEntry(HANDLE entry, const FileToChange& file, FileIdentity& identity, bool& reparse)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry, &info))
        return LastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag))
            return LastError();
        // Junctions, mount points and symbolic links carry a name-surrogate tag.
        if (IsReparseTagNameSurrogate(tag.ReparseTag))
            return kIsALink;
        reparse = true;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(entry) != FILE_TYPE_DISK)
        return kNotARegularFile;
    identity = IdentityOf(info);
    if (file.identity && identity != *file.identity)
        return kNotTheFileChecked;
    return 0;
}

} // namespace

bool IdentityOfOpenFile(NativeFile file, FileIdentity& identity, int& error)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        error = LastError();
        return false;
    }
    identity = IdentityOf(info);
    return true;
}

int CheckStillTheFile(const FileToChange& file)
{
    const UniqueHandle entry =
        OpenOwnEntry(file.path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!entry.IsValid())
        return LastError();
    FileIdentity identity;
    bool reparse = false;
    return CheckEntry(entry.Get(), file, identity, reparse);
}

bool ReopenToChange(const FileToChange& file, FileAccess access, OwnedFile& opened, int& error)
{
    const bool write = access == FileAccess::ReadWrite;
    const DWORD rights = write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD share = write ? FILE_SHARE_READ | FILE_SHARE_WRITE
                              : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Looked at before its data is opened: a device is never opened for it.
    error = CheckStillTheFile(file);
    if (error != 0)
        return false;
    UniqueHandle entry = OpenOwnEntry(file.path, rights, share);
    if (!entry.IsValid()) {
        error = LastError();
        return false;
    }
    FileIdentity identity;
    bool reparse = false;
    error = CheckEntry(entry.Get(), file, identity, reparse);
    if (error != 0)
        return false;
    if (reparse) {
        // Through its filter now, and only while it is still the same file.
        UniqueHandle data(CreateFileW(file.path, rights, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!data.IsValid()) {
            error = LastError();
            return false;
        }
        FileIdentity reached;
        if (!IdentityOfOpenFile(data.Get(), reached, error))
            return false;
        if (reached != identity) {
            error = kNotTheFileChecked;
            return false;
        }
        entry = std::move(data);
    }
    opened = std::move(entry);
    return true;
}
