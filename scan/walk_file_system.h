#pragma once

#include "filecheck/file_check.h"
#include "platform/folder.h"

#include <memory>
#include <optional>

// What the walk asks of the file system: the system's own through
// platform/folder.h, or one a test holds. Methods of a folder may be called
// from several threads at once.

// One open folder.
class WalkFolder {
public:
    virtual ~WalkFolder() = default;

    // Its entries in the order the file system gives them. False, with
    // `error`, when the listing broke off; the entries read stay.
    virtual bool List(FolderEntries& entries, int& error) = 0;
    // The subfolder `name` at `path`; see OpenFolder::OpenChild.
    virtual std::shared_ptr<WalkFolder> OpenChild(NativePathView name, const NativePath& path, bool throughLink,
                                                  int& error) = 0;
    virtual std::optional<FileIdentity> Identity() = 0;
    // The identity of the file `name` at `path`, a link followed.
    virtual std::optional<FileIdentity> IdentityOfEntry(NativePathView name, const NativePath& path) = 0;
    virtual LinkTarget Follow(NativePathView name, const NativePath& path) = 0;
    // The folder's path with every link resolved.
    virtual NativePath RealPath(const NativePath& path) = 0;
    // The detection pass over the file `name` at `path`.
    virtual CheckOutcome Detect(FileCheck& check, const PathChar* name, const NativePath& path,
                                FileIdentity& identity, int& error) = 0;
    // The folder, lent to a change of a file in it while the walk holds it.
    virtual ListedFolder Listed() = 0;
};

class WalkFileSystem {
public:
    // What `path` names, a link followed (see KindOfPath).
    virtual EntryKind KindOf(const NativePath& path, int& error) = 0;
    // Opens the folder `path`, a link followed.
    virtual std::shared_ptr<WalkFolder> Open(const NativePath& path, int& error) = 0;
    virtual std::optional<FileIdentity> IdentityOf(const NativePath& path) = 0;
    virtual NativePath RealPathOf(const NativePath& path) = 0;

protected:
    ~WalkFileSystem() = default;
};

// The system's file system.
class DiskFileSystem final : public WalkFileSystem {
public:
    EntryKind KindOf(const NativePath& path, int& error) override { return KindOfPath(path, error); }
    std::shared_ptr<WalkFolder> Open(const NativePath& path, int& error) override;
    std::optional<FileIdentity> IdentityOf(const NativePath& path) override { return IdentityOfPath(path); }
    NativePath RealPathOf(const NativePath& path) override { return ::RealPathOf(path); }
};
