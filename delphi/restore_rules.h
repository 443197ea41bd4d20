#pragma once

// How a tampered Delphi library is found and put right, whatever system the
// tool runs on: the window program reads the running Windows's registry and
// folders; tovekscan reads an offline Windows's SOFTWARE hive and its drive
// mounted on Linux. Each supplies the two small interfaces below.

#include "platform/path.h"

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

// RootDir values longer than this many bytes are not read: twice the 32,767
// units of the longest path Windows takes.
inline constexpr size_t kMaxRootDirBytes = 2 * 32767;

enum class DelphiKey {
    Missing,        // the key does not exist, or does not open
    WithoutRootDir, // the key exists; its RootDir is missing or cannot be read
    WithRootDir,
    // The registry could not say whether the key exists: the search ends,
    // since this may be the key that would have won.
    Unreadable,
    // The key exists; its RootDir is longer than any Windows path, and is
    // not read.
    RootDirTooLong,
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

// The first Delphi key that exists, and what it holds. Later versions are
// not looked at once an earlier key exists, even when that key has no
// usable RootDir, so that every front end restores the same installation or
// none.
struct DelphiInstallation {
    DelphiKey state = DelphiKey::Missing; // Missing when no key exists
    std::string_view key;                 // the key that won, one of kDelphiKeys
    std::wstring rootDir;                 // when WithRootDir
};
DelphiInstallation FindDelphiInstallation(DelphiRegistry& registry);

// Its installation directory, when it has a usable one.
std::optional<std::wstring> FindDelphiRootDir(DelphiRegistry& registry);

// The library folder of an installation directory, as a Windows path.
std::wstring LibraryFolderOf(const std::wstring& rootDir);

// True for the name of a backup: compared without regard to ASCII case, so
// that neither SYSCONST.BAK nor sysconst.bak escapes, and nothing else
// (sysconst.bak.old, or a name that folds to it only under Unicode's rules)
// is taken for one.
bool IsSysConstBackup(std::basic_string_view<PathChar> name);

// The name of the unit, compared without regard to ASCII case.
bool IsSysConstUnit(std::basic_string_view<PathChar> name);

enum class LibraryEntryKind {
    Folder, // a real folder, to be searched
    File,   // a regular file
    Link,   // a link: neither followed, nor moved, nor replaced
    Other,  // a FIFO, a device, a socket: never opened nor waited on
};

struct LibraryEntry {
    NativePath name;
    NativePath path;
    LibraryEntryKind kind = LibraryEntryKind::File;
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
    // A folder holding a backup whose unit is not restored, for `reason`
    // (one line, UTF-8); nothing in that folder was changed. `unit` is the
    // unit's name there, `backup` the backup's when there is only one.
    virtual void ReportNotRestored(const NativePath& /*folder*/, const NativePath& /*unit*/,
                                   const NativePath& /*backup*/, const std::string& /*reason*/)
    {
    }

protected:
    ~LibraryFiles() = default;
};

// Walks `folder` and its subfolders, each before the next entry of its
// parent, and moves every backup found over the unit in its own folder. A
// backup that cannot be moved is passed over. True when at least one backup
// was moved back.
//
// Only a regular file is moved, and only over a regular file or over no
// unit at all; a backup that is a link is passed over. A folder whose
// listing shows two names for the backup, or two for the unit, that differ
// only in case (as a case-sensitive mount can) is left as it is: which one
// Windows would take is not known, and moving one over the other loses it.
// So is a folder whose backup or unit is a FIFO, a device or a socket. Each
// is reported as not restored.
bool RestoreSysConstBackups(LibraryFiles& files, const NativePath& folder);
