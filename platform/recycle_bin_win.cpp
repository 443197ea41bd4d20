#include "platform/recycle_bin.h"

#include "platform/win_handles.h"

#include <shellapi.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr wchar_t kPolicies[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr wchar_t kVolumeBins[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\";
constexpr wchar_t kBitBucket[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket";
constexpr uint32_t kSilentRecycle = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI; // 0x0454

void ReadBinValues(const RegistryKey& key, RecycleBinSettings& settings)
{
    DWORD value = 0;
    if (key.QueryDword(L"NukeOnDelete", value) && value != 0)
        settings.turnedOff = true;
    if (key.QueryDword(L"MaxCapacity", value))
        settings.capacityBytes = static_cast<uint64_t>(value) << 20; // megabytes
    if (key.QueryDword(L"Percent", value) && value <= 100)
        settings.percent = value;
}

// The volume's name, "{...}" of "\\?\Volume{...}\", or empty.
std::wstring VolumeGuid(const wchar_t* root)
{
    wchar_t volume[64] = {};
    if (!GetVolumeNameForVolumeMountPointW(root, volume, 64))
        return {};
    const std::wstring name(volume);
    const size_t open = name.find(L'{');
    const size_t close = name.find(L'}', open);
    if (open == std::wstring::npos || close == std::wstring::npos)
        return {};
    return name.substr(open, close - open + 1);
}

// Since Windows Vista each volume's bin has its settings under the user's
// key; earlier systems keep one set for the machine, or one per drive.
RecycleBinSettings ReadRecycleBinSettings(const wchar_t* root)
{
    RecycleBinSettings settings;
    bool found = false;
    const std::wstring guid = VolumeGuid(root);
    if (!guid.empty()) {
        RegistryKey volume;
        if (volume.Open(HKEY_CURRENT_USER, (std::wstring(kVolumeBins) + guid).c_str())) {
            ReadBinValues(volume, settings);
            found = true;
        }
    }
    RegistryKey bucket;
    if (!found && bucket.Open(HKEY_LOCAL_MACHINE, kBitBucket)) {
        DWORD global = 1;
        bucket.QueryDword(L"UseGlobalSettings", global);
        const wchar_t letter[] = {root[0], L'\0'};
        RegistryKey drive;
        if (global == 0 && drive.Open(bucket.Get(), letter))
            ReadBinValues(drive, settings);
        else
            ReadBinValues(bucket, settings);
    }
    // A policy outranks the user's own choice.
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegistryKey policies;
        DWORD value = 0;
        if (!policies.Open(hive, kPolicies))
            continue;
        if (policies.QueryDword(L"NoRecycleFiles", value) && value != 0)
            settings.turnedOff = true;
        if (policies.QueryDword(L"RecycleBinSize", value) && value <= 100) {
            settings.capacityBytes.reset();
            settings.percent = value;
        }
    }
    return settings;
}

bool HasLeftItsFolder(const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

bool HasRecycleBinFor(const NativePath& path)
{
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1))
        return false;
    if (GetDriveTypeW(root) != DRIVE_FIXED)
        return false;
    SHQUERYRBINFO bin{};
    bin.cbSize = sizeof bin;
    if (FAILED(SHQueryRecycleBinW(root, &bin)))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA file{};
    ULARGE_INTEGER driveBytes{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file) ||
        !GetDiskFreeSpaceExW(root, nullptr, &driveBytes, nullptr))
        return false;
    const uint64_t fileBytes = (static_cast<uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
    return RecycleBinTakes(ReadRecycleBinSettings(root), fileBytes, driveBytes.QuadPart);
}

namespace {

// The shell knows paths in their classic form only: an extended-length one
// ("\\?\C:\...") is taken back to it, and one too long for it has no way to
// the bin.
std::optional<std::wstring> ShellPathOf(const std::wstring& path)
{
    constexpr std::wstring_view kExtended = L"\\\\?\\";
    std::wstring classic = path;
    if (classic.starts_with(kExtended)) {
        classic.erase(0, kExtended.size());
        // Only a drive letter's path has a classic form; "UNC\" is a share,
        // which has no bin.
        if (classic.size() < 3 || classic[1] != L':' || classic[2] != L'\\')
            return std::nullopt;
    }
    if (classic.size() >= MAX_PATH)
        return std::nullopt;
    return classic;
}

} // namespace

bool RecycleFile(const NativePath& anyPath)
{
    const std::optional<std::wstring> shellPath = ShellPathOf(anyPath);
    if (!shellPath)
        return false;
    const std::wstring& path = *shellPath;
    if (!HasRecycleBinFor(path))
        return false;
    // The shell takes a list of paths ended by an empty one.
    std::wstring from = path;
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = static_cast<FILEOP_FLAGS>(kSilentRecycle);
    if (SHFileOperationW(&operation) != 0 || operation.fAnyOperationsAborted)
        return false;
    return HasLeftItsFolder(path);
}
