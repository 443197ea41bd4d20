#pragma once

// The drives of a Windows that is not running, mounted as folders on Linux,
// and Windows paths found in them as Windows would find them: a letter names
// a drive, and each name matches an entry whatever its case, since a Linux
// mount of NTFS compares names byte for byte. Paths and names are UTF-8.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class FolderEntryKind : uint8_t {
    Folder,
    File,  // a regular file
    Link,  // a symbolic link (how a Linux mount shows a junction)
    Other, // a device, a FIFO, a socket, or a type that could not be read
};

struct FolderEntry {
    std::string name;
    FolderEntryKind kind = FolderEntryKind::Other;
};

// The entries of `folder` but "." and "..", in the order Windows lists an
// NTFS folder: by name with ASCII letters upper-cased, then by bytes. False,
// with errno in `error`, when the folder cannot be listed.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int& error);

// The entry Windows would open for `name`: the one spelt the same, or else
// the first one listed that differs only in the case of ASCII letters.
// Letters outside ASCII must match exactly. Null when there is none.
const FolderEntry* FindEntry(const std::vector<FolderEntry>& entries, std::string_view name);

// A path on a drive, "C:\Program Files\Borland" or with "/": its upper-case
// letter and its names, with "." dropped and ".." taken back as Windows
// takes it back, never above the drive's root. False for anything else: a
// relative path, a share, a device path.
struct DrivePath {
    char letter = 0;
    std::vector<std::string> names;
};
bool SplitDrivePath(std::string_view windowsPath, DrivePath& path);

// The upper-case letter of "D" or "D:", in either case; 0 for anything else.
char DriveLetterOf(std::string_view text);

// Where a Windows path was found.
struct FoundPath {
    enum class Status {
        Found,          // `path` is the entry on the host
        Missing,        // a name on the way has no entry
        NotOnADrive,    // not a path on a drive letter
        DriveNotMapped, // no folder is known for the letter
        LeadsOutside,   // a link on the way leads out of the drive's folder
        Unreadable,     // a folder on the way cannot be listed, or a link followed (`error`)
    };
    Status status = Status::Missing;
    std::string path;   // on the host; when not found, as far as it was found and the name missing
    std::string folder; // the drive's folder, when the letter is mapped
    char letter = 0;
    int error = 0;
};

// The folders of an offline Windows's drives. The system drive is the one
// the hive was read from; other letters are known only when given.
class OfflineDrives {
public:
    OfflineDrives(char systemLetter, std::string systemFolder);

    // False when the letter already has a folder.
    bool Add(char letter, std::string folder);

    char SystemLetter() const { return m_systemLetter; }
    // The drives' folders, the system drive's first, then by letter.
    std::vector<std::pair<char, std::string>> Folders() const;

    // Finds `windowsPath` below the folder of its drive. Links on the way are
    // followed only while they stay inside that folder, so that nothing found
    // here lies outside the drives given.
    FoundPath Find(std::string_view windowsPath) const;

private:
    char m_systemLetter;
    std::map<char, std::string> m_folders;
};
