#include "delphi/restore_rules.h"

#include "detect/ascii_case.h"

std::optional<std::wstring> FindDelphiRootDir(DelphiRegistry& registry)
{
    for (const std::string_view key : kDelphiKeys) {
        std::wstring rootDir;
        switch (registry.ReadRootDir(key, rootDir)) {
        case DelphiKey::Missing:
            continue;
        case DelphiKey::WithRootDir:
            return rootDir;
        case DelphiKey::WithoutRootDir:
        case DelphiKey::Unreadable:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::wstring LibraryFolderOf(const std::wstring& rootDir)
{
    return rootDir + L"\\Lib";
}

bool IsSysConstBackup(std::basic_string_view<PathChar> name)
{
    return EqualsIgnoringAsciiCase(name, kSysConstBackup);
}

bool RestoreSysConstBackups(LibraryFiles& files, const NativePath& folder)
{
    bool restored = false;
    files.List(folder, [&](const LibraryEntry& entry) {
        if (entry.directory) {
            if (RestoreSysConstBackups(files, entry.path))
                restored = true;
            return;
        }
        if (IsSysConstBackup(entry.name) && files.MoveBackOver(entry.path, folder, kSysConstUnit))
            restored = true;
    });
    return restored;
}
