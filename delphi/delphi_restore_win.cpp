#include "delphi/delphi_restore.h"

#include "delphi/restore_rules.h"
#include "platform/directory_listing.h"
#include "platform/win_handles.h"

#include <windows.h>

#include <string_view>

namespace {

constexpr DWORD kRootDirBytes = 160;

std::wstring Widened(std::string_view ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

bool FitsPathBuffer(const std::wstring& path)
{
    return path.size() < kMaxDelphiPath;
}

// The library's folders through the system's listing, in the order the file
// system returns the entries; paths that do not fit the walk's buffers are
// passed over.
class ListedLibraryFiles final : public LibraryFiles {
public:
    bool List(const std::wstring& folder, const std::function<void(const LibraryEntry&)>& visit) override
    {
        const std::wstring pattern = folder + L"\\*.*";
        if (!FitsPathBuffer(pattern))
            return false;
        DirectoryListing listing;
        bool more = listing.Start(pattern);
        if (!more)
            return false;
        for (; more; more = listing.Next()) {
            LibraryEntry entry{listing.FileName(), folder + L"\\" + listing.FileName(),
                               listing.IsDirectory() ? LibraryEntryKind::Folder : LibraryEntryKind::File};
            if (!FitsPathBuffer(entry.path) || listing.IsDots())
                continue;
            visit(entry);
        }
        return true;
    }

    bool MoveBackOver(const std::wstring& backup, const std::wstring& folder, std::string_view unit) override
    {
        const std::wstring destination = folder + L"\\" + Widened(unit);
        return FitsPathBuffer(destination) &&
               MoveFileExW(backup.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
};

} // namespace

DelphiKey LocalMachineRegistry::ReadRootDir(std::string_view key, std::wstring& rootDir)
{
    RegistryKey opened;
    if (!opened.Open(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + Widened(key)).c_str(), KEY_QUERY_VALUE | KEY_WOW64_32KEY))
        return DelphiKey::Missing;
    DWORD size = kRootDirBytes;
    if (m_query == Query::WholeValue) {
        if (RegQueryValueExW(opened.Get(), L"RootDir", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
            return DelphiKey::WithoutRootDir;
        if (size > kMaxRootDirBytes)
            return DelphiKey::RootDirTooLong;
    }
    // One unit more than the query may fill, so the value always ends in a
    // terminator even when it was stored without one.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(opened.Get(), L"RootDir", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS)
        return DelphiKey::WithoutRootDir;
    rootDir.assign(value.c_str());
    return DelphiKey::WithRootDir;
}

bool RestoreSysConstBackups(const std::wstring& dir)
{
    ListedLibraryFiles files;
    return RestoreSysConstBackups(files, dir);
}

bool RestoreDelphiLibrary()
{
    LocalMachineRegistry registry(LocalMachineRegistry::Query::WindowProgram);
    const std::optional<std::wstring> rootDir = FindDelphiRootDir(registry);
    if (!rootDir)
        return false;
    return RestoreSysConstBackups(LibraryFolderOf(*rootDir));
}
