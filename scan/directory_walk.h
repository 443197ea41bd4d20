#pragma once

#include "platform/path.h"
#include "scan/found_file.h"

#include <cstddef>
#include <memory>
#include <string_view>

// The window program's walk: a folder, a drive root or a single file, depth
// first, in the order the file system lists entries, "." and ".." shown,
// links to folders followed, the recycle-bin folder of a drive root left
// out, and nothing listed by a pattern of kMaxListingPattern units or more.
// Paths are Windows paths ('\' separates names) on every platform, so that
// the rules run under test anywhere.

// Listing patterns of this many UTF-16 units or more are never handed to the
// file system: that folder or file is skipped, like one that cannot be listed.
constexpr size_t kMaxListingPattern = 260;

// What the walk asks of the file system.
class WalkFileSystem {
public:
    struct Entry {
        NativePath name;
        bool directory = false;
    };

    // The entries a pattern matches (a folder followed by "\*.*", or a single
    // file's path), one at a time.
    class Listing {
    public:
        virtual ~Listing() = default;
        // The next entry; false at the end.
        virtual bool Next(Entry& entry) = 0;
    };

    // Whether `path` names a folder: a path whose attributes cannot be read
    // counts as one.
    virtual bool IsFolderOrUnknown(const NativePath& path) = 0;
    // Null when nothing matches or the listing cannot be started.
    virtual std::unique_ptr<Listing> List(const NativePath& pattern) = 0;

protected:
    ~WalkFileSystem() = default;
};

// The pattern that lists `path`: its entries when it is a folder (or when its
// attributes cannot be read), else the path itself.
NativePath ListingPattern(const NativePath& path, WalkFileSystem& files);

// Files in the recycle-bin folder of a drive root are not examined: the last
// eight of the first eleven characters, in upper case, read "RECYCLER".
bool IsInRecycleBinFolder(NativePathView path);

// Walks `path`: every entry is shown, every file counted and handed to
// ProcessFoundFile. Stops between two entries once `context.control` says so.
void ScanDirectory(const NativePath& path, WalkFileSystem& files, ScanContext& context);
