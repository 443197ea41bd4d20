#pragma once

#include "platform/file_identity.h"
#include "platform/path.h"
#include "platform/read_only_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the walk treats one directory entry.
enum class EntryKind : uint8_t {
    RegularFile, // a regular file, or a link to one: checked
    Directory,   // a real directory: descended into
    NotScanned,  // a link to a directory, a dangling link, a FIFO, a device, a socket
    Unreadable,  // its type could not be determined
};

// The entries of one directory, sorted by name (bytes, or UTF-16 code units
// on Windows), so that two runs over the same tree visit the same files in
// the same order. The names share one buffer: a directory of a million
// files costs little more than its names.
class DirectoryEntries {
public:
    struct Entry {
        uint32_t nameStart;
        uint32_t nameLength;
        EntryKind kind;
        int error; // for Unreadable
    };

    void Add(std::basic_string_view<PathChar> name, EntryKind kind, int error = 0);
    void Sort();
    size_t Count() const { return m_entries.size(); }
    const Entry& At(size_t index) const { return m_entries[index]; }
    std::basic_string_view<PathChar> Name(const Entry& entry) const
    {
        return std::basic_string_view<PathChar>(m_names).substr(entry.nameStart, entry.nameLength);
    }

private:
    NativePath m_names;
    std::vector<Entry> m_entries;
};

// Names one directory whatever path leads to it.
using FolderId = FileIdentity;

// One directory of the walk, open while its entries are visited: the files
// in it are opened through it, so that a long path is not looked up again for
// every file. Shared by the checks of its files on other threads.
class ScanDirectory {
public:
    ~ScanDirectory();
    ScanDirectory(const ScanDirectory&) = delete;
    ScanDirectory& operator=(const ScanDirectory&) = delete;

    // Opens the directory at `path`; a link given here is followed, since the
    // user named it. Null with `error` set when it cannot be opened.
    static std::shared_ptr<ScanDirectory> Open(const NativePath& path, int& error);
    // Opens the subdirectory `name` (at `path`), not following a link put
    // there since it was listed.
    std::shared_ptr<ScanDirectory> OpenChild(std::basic_string_view<PathChar> name, const NativePath& path,
                                             int& error) const;

    // Lists the entries with their kinds. False with `error` set when the
    // listing broke off; the entries read before stay in `entries`.
    bool List(DirectoryEntries& entries, int& error) const;

    // None when the system cannot say.
    std::optional<FolderId> Id() const;

    // Opens the file `name` in this directory, at `path`, for reading.
    bool OpenFile(ReadOnlyFile& file, const PathChar* name, const NativePath& path) const;

    // This directory, lent to whatever changes a file in it while the walk
    // holds it open.
    ListedFolder Listed() const;

private:
#if defined(_WIN32)
    explicit ScanDirectory(NativePath path) : m_path(std::move(path)) {}
    NativePath m_path;
#else
    explicit ScanDirectory(int fd) : m_fd(fd) {}
    int m_fd;
#endif
};

std::optional<FolderId> IdOfFolder(const NativePath& path);

// The form of a path named on the command line that the system calls of the
// walk take. On Windows that is the absolute, extended-length form
// ("\\?\C:\..."), which is not held to MAX_PATH, so that deep trees on file
// servers are scanned whole; elsewhere the path as it is.
NativePath PathForSystem(const NativePath& path);

// What a path named on the command line is.
EntryKind KindOfArgument(const NativePath& path, int& error);

// The code of "no such file or directory".
int MissingFileError();
