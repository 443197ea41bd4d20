#pragma once

// The folders of a walk, as each system lists them: an open folder, its
// entries with what each one is, the files in it opened through it, and
// where its links lead. The walk's rules (order, links, depth) are the
// engine's; this is only what the system says.

#include "platform/file_identity.h"
#include "platform/path.h"
#include "platform/read_only_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What one entry of a folder is, as the listing shows it.
enum class EntryKind : uint8_t {
    File,       // a regular file (on Wine, also a link to one: it shows no sign of being a link)
    Folder,     // a folder that is no link
    Link,       // a symbolic link, a junction or a mount point, whatever it leads to
    Dots,       // "." or "..", where the system lists them
    Other,      // a FIFO, a device, a socket
    Unreadable, // its kind could not be read
};

// The entries of one folder. The names share one buffer: a folder of a
// million files costs little more than its names.
class FolderEntries {
public:
    struct Entry {
        uint32_t nameStart;
        uint32_t nameLength;
        EntryKind kind;
        int error; // for Unreadable
    };

    void Add(NativePathView name, EntryKind kind, int error = 0);
    // By name, in bytes (UTF-16 code units on Windows): the same order on
    // every run, whatever order the system lists them in.
    void SortByName();
    size_t Count() const { return m_entries.size(); }
    const Entry& At(size_t index) const { return m_entries[index]; }
    NativePathView Name(const Entry& entry) const
    {
        return NativePathView(m_names).substr(entry.nameStart, entry.nameLength);
    }

private:
    NativePath m_names;
    std::vector<Entry> m_entries;
};

// Where a link leads.
struct LinkTarget {
    EntryKind kind = EntryKind::Unreadable; // File, Folder or Other; Unreadable with `error`
    bool dangling = false;                  // to nothing that exists (`kind` is Unreadable)
    int error = 0;
};

// One folder, open while its entries are visited: on POSIX its files and
// subfolders are opened relative to it, so that a long path is not looked
// up again for every file and a folder renamed meanwhile is still this one.
// On Windows it is its path. Shared by the checks of its files on other
// threads; every method may be called from any thread.
class OpenFolder {
public:
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // Opens the folder at `path`, following a link there. Null, with
    // `error`, when it cannot be opened or is no folder.
    static std::shared_ptr<OpenFolder> Open(const NativePath& path, int& error);
    // Opens the subfolder `name` (at `path`). Without `throughLink` a link put
    // there since the listing is refused, where the system can tell.
    std::shared_ptr<OpenFolder> OpenChild(NativePathView name, const NativePath& path, bool throughLink,
                                          int& error) const;

    // Lists the entries in the order the system gives them. False, with
    // `error`, when the listing broke off; the entries read stay.
    bool List(FolderEntries& entries, int& error) const;

    // None when the system cannot say.
    std::optional<FileIdentity> Identity() const;
    // The identity of the file `name` (at `path`), a link followed.
    std::optional<FileIdentity> IdentityOfEntry(NativePathView name, const NativePath& path) const;
    // Where the link `name` (at `path`) leads.
    LinkTarget Follow(NativePathView name, const NativePath& path) const;

    // Opens the file `name` in this folder, at `path`, for reading; a link is
    // followed.
    bool OpenFile(ReadOnlyFile& file, const PathChar* name, const NativePath& path) const;

    // The folder's own path, links and dots resolved; empty when the system
    // cannot say.
    NativePath RealPath(const NativePath& path) const;

    // This folder, lent to whatever changes a file in it while the walk
    // holds it open.
    ListedFolder Listed() const;

private:
    struct Native;
    explicit OpenFolder(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

// What the path names, a link at its end followed: File, Folder, Other, or
// Unreadable with `error`.
EntryKind KindOfPath(const NativePath& path, int& error);

// The identity of what the path names, a link followed.
std::optional<FileIdentity> IdentityOfPath(const NativePath& path);

// The path with every link and dot resolved; empty when it cannot be.
NativePath RealPathOf(const NativePath& path);
// The same, with the system's code of the failure in `error`.
NativePath RealPathOf(const NativePath& path, int& error);

// The form of a path that the system calls of a walk take. On Windows that
// is the absolute, extended-length form ("\\?\C:\..."), which is not held to
// MAX_PATH, so that deep trees are walked whole; elsewhere the path as it is.
NativePath SystemPathOf(const NativePath& path);

// The path as people write it: the extended-length prefix taken off again
// ("\\?\C:\x" is "C:\x", "\\?\UNC\srv\x" is "\\srv\x"). Elsewhere the path.
NativePath UserPathOf(NativePathView path);

// Whether `path` names a drive's root folder, as "C:\" or "\\?\C:\".
bool IsDriveRoot(NativePathView path);

// The code of "no such file or directory".
int MissingFileError();
// Whether `error` says that the path, or a folder on its way, is not there.
bool IsMissingPathError(int error);

// Moves `from` over `to`, replacing the file there; with `writeThrough`,
// returns once the move is on the disk. 0, or the system's code.
int MoveOver(const NativePath& from, const NativePath& to, bool writeThrough);
