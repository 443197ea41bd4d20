#pragma once

// Which file a name led to, and reaching that same file again to change it:
// a repair, the copy kept before it and a move to quarantine act on the file
// that was checked, and on nothing a link, or another file put in its place
// meanwhile, would lead them to.

#include "platform/path.h"

#include <cstdint>
#include <optional>

// One file or folder whatever name leads to it: the device and inode on
// POSIX, the volume serial number and file index on Windows.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class FileAccess { ReadOnly, ReadWrite };

// The folder a walk listed a file in, held open by the walk while the file
// is handled: the file is reached again by its own name in that very folder,
// whatever became of the path leading to it meanwhile. Walks on Windows hold
// no folder open; there the whole path is taken.
struct ListedFolder {
#if !defined(_WIN32)
    int descriptor = -1; // borrowed; -1 when the walk holds none
#endif
};

// A file about to be changed, as it was found and checked.
struct FileToChange {
    const PathChar* path = nullptr; // the whole path
    const PathChar* name = nullptr; // its own name, the end of `path`: taken in `folder`
    ListedFolder folder;
    // The file that was checked. None for a file that was listed but not
    // read (a Delphi unit): then any regular file of that name will do.
    std::optional<FileIdentity> identity;
};

// A file named by its whole path, found by no walk.
inline FileToChange FileAtPath(const PathChar* path, std::optional<FileIdentity> identity = std::nullopt)
{
    FileToChange file;
    file.path = path;
    file.name = path;
    file.identity = identity;
    return file;
}
