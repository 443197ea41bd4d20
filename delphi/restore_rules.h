#pragma once

// How a tampered Delphi library is found and put right, whatever system the
// tool runs on: the window program reads the running Windows's registry and
// folders; tovekscan reads an offline Windows's SOFTWARE hive and its drive
// mounted on Linux. Each supplies the two small interfaces below.

#include "platform/mapped_file.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The keys of the installations looked for, below the local machine's
// SOFTWARE key, in the order they are tried.
inline constexpr std::array<std::string_view, 4> kDelphiKeys = {
    "Borland\\Delphi\\4.0",
    "Borland\\Delphi\\5.0",
    "Borland\\Delphi\\6.0",
    "Borland\\Delphi\\7.0",
};

// The unit the virus tampers with, and the name of its backup in the same
// folder.
inline constexpr std::string_view kSysConstUnit = "SysConst.dcu";
inline constexpr std::string_view kSysConstBackup = "sysconst.bak";

enum class DelphiKey {
    Missing,        // the key does not exist, or does not open
    WithoutRootDir, // the key exists; its RootDir is missing or cannot be read
    WithRootDir,
    // The registry could not say whether the key exists: the search ends,
    // since this may be the key that would have won.
    Unreadable,
};

// The local machine's SOFTWARE keys as a 32-bit program sees them: Delphi 4
// to 7 are 32-bit programs and registered themselves there.
class DelphiRegistry {
public:
    // Looks up `key`, a path below SOFTWARE, and reads its value "RootDir"
    // as UTF-16 text up to its first NUL, whatever the value's type.
    virtual DelphiKey ReadRootDir(std::string_view key, std::wstring& rootDir) = 0;

protected:
    ~DelphiRegistry() = default;
};

// The installation directory of the first Delphi key that exists. Later
// versions are not looked at once an earlier key exists, even when that key
// has no usable RootDir, so that every front end restores the same
// installation or none. None when no key exists.
std::optional<std::wstring> FindDelphiRootDir(DelphiRegistry& registry);

// The library folder of an installation directory, as a Windows path.
std::wstring LibraryFolderOf(const std::wstring& rootDir);

// True for the name of a backup: compared without regard to ASCII case, so
// that neither SYSCONST.BAK nor sysconst.bak escapes, and nothing else
// (sysconst.bak.old, or a name that folds to it only under Unicode's rules)
// is taken for one.
bool IsSysConstBackup(std::basic_string_view<PathChar> name);

struct LibraryEntry {
    NativePath name;
    NativePath path;
    bool directory = false; // a real folder, to be searched
};

// The folders of a library on the system the tool runs on.
class LibraryFiles {
public:
    // Calls `visit` for each entry of `folder` but "." and "..", in the order
    // the walk takes them; `visit` may walk a subfolder before it returns.
    // False when the folder cannot be listed.
    virtual bool List(const NativePath& folder, const std::function<void(const LibraryEntry&)>& visit) = 0;
    // Moves the backup at `backup` over the unit named `unit` in `folder`,
    // replacing the unit if it is there. True when the backup was moved.
    virtual bool MoveBackOver(const NativePath& backup, const NativePath& folder, std::string_view unit) = 0;

protected:
    ~LibraryFiles() = default;
};

// Walks `folder` and its subfolders, each before the next entry of its
// parent, and moves every backup found over the unit in its own folder. A
// backup that cannot be moved is passed over. True when at least one backup
// was moved back.
bool RestoreSysConstBackups(LibraryFiles& files, const NativePath& folder);
