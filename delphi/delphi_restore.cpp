/*
 * Finds the first Delphi 4.0 to 7.0 key below the local machine's SOFTWARE key that opens, reads
 * its RootDir into a 160-byte buffer, and walks RootDir\Lib and every folder below it, depth
 * first, moving each sysconst.bak back over the SysConst.dcu in its own folder. A path that does
 * not fit kMaxDelphiPath is passed over, and any failed move only leaves that backup in place.
 */
#include "delphi/delphi_restore.h"

#include "detect/ascii_case.h"
#include "platform/directory_listing.h"

#include <windows.h>

#include <string_view>

namespace {

// Tried in this order; the first key that opens wins, and later versions are not tried even when
// that key has no readable RootDir.
constexpr const wchar_t* kDelphiKeys[] = {
    L"SOFTWARE\\Borland\\Delphi\\4.0",
    L"SOFTWARE\\Borland\\Delphi\\5.0",
    L"SOFTWARE\\Borland\\Delphi\\6.0",
    L"SOFTWARE\\Borland\\Delphi\\7.0",
};
// 80 UTF-16 units; a longer RootDir makes the query fail, so the restore returns false.
constexpr DWORD kRootDirBytes = 160;

// Owns an open registry key.
class RegistryKey {
public:
    ~RegistryKey()
    {
        if (m_hKey != nullptr)
            RegCloseKey(m_hKey);
    }
    // On failure m_hKey is left as it was, so the same object can try the next key.
    bool OpenForQuery(HKEY parent, const wchar_t* subKey)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(parent, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        m_hKey = key;
        return true;
    }
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

// Only ASCII letters fold: SYSCONST.BAK matches, sysconst.bak.old does not.
bool IsSysConstBackup(std::wstring_view name)
{
    return EqualsIgnoringAsciiCase(name, "sysconst.bak");
}

// Strictly below, so a 259-unit path fits and a 260-unit one does not, leaving one unit for the
// terminator.
bool FitsPathBuffer(const std::wstring& path)
{
    return path.size() < kMaxDelphiPath;
}

} // namespace

bool RestoreSysConstBackups(const std::wstring& dir)
{
    const std::wstring pattern = dir + L"\\*.*";
    if (!FitsPathBuffer(pattern))
        return false;

    bool restored = false;
    DirectoryListing listing;
    for (bool more = listing.Start(pattern); more; more = listing.Next()) {
        const std::wstring full = dir + L"\\" + listing.FileName();
        if (!FitsPathBuffer(full))
            continue;
        if (listing.IsDirectory()) {
            // IsDots keeps "." and ".." out of the recursion, which would otherwise never end.
            if (!listing.IsDots() && RestoreSysConstBackups(full))
                restored = true;
            continue;
        }
        if (!IsSysConstBackup(listing.FileName()))
            continue;
        // Built from `dir` rather than from the backup's name, so the unit replaced is always the
        // one beside the backup.
        const std::wstring destination = dir + L"\\SysConst.dcu";
        if (FitsPathBuffer(destination) &&
            MoveFileExW(full.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING))
            restored = true;
    }
    return restored;
}

bool RestoreDelphiLibrary()
{
    RegistryKey key;
    bool opened = false;
    for (const wchar_t* subKey : kDelphiKeys) {
        if (key.OpenForQuery(HKEY_LOCAL_MACHINE, subKey)) {
            opened = true;
            break;
        }
    }
    if (!opened)
        return false;

    // One unit more than the query may fill, so the value always ends in a
    // terminator even when it was stored without one.
    wchar_t rootDir[kRootDirBytes / sizeof(wchar_t) + 1] = {};
    // In and out, in bytes: the buffer's size going in, the bytes stored coming out.
    DWORD size = kRootDirBytes;
    if (RegQueryValueExW(key.Get(), L"RootDir", nullptr, nullptr, reinterpret_cast<BYTE*>(rootDir),
                         &size) != ERROR_SUCCESS)
        return false;

    // A RootDir of C:\Delphi7 gives C:\Delphi7\Lib.
    return RestoreSysConstBackups(std::wstring(rootDir) + L"\\Lib");
}
