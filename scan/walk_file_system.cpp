/*
 * Adapts the system's open folders to what the walk asks of a folder. DiskFileSystem::Open opens a
 * folder through OpenFolder::Open and wraps it in a DiskFolder, and each DiskFolder method hands
 * its call to the wrapped OpenFolder. Subfolders from OpenChild are wrapped the same way, so a
 * walk begun at Open stays on disk folders all the way down.
 */
#include "scan/walk_file_system.h"

namespace {

class DiskFolder final : public WalkFolder {
public:
    explicit DiskFolder(std::shared_ptr<OpenFolder> folder) : m_folder(std::move(folder)) {}

    bool List(FolderEntries& entries, int& error) override { return m_folder->List(entries, error); }

    std::shared_ptr<WalkFolder> OpenChild(NativePathView name, const NativePath& path, bool throughLink,
                                          int& error) override
    {
        std::shared_ptr<OpenFolder> child = m_folder->OpenChild(name, path, throughLink, error);
        // A failed child open yields null rather than an empty wrapper, so the walk sees the
        // failure along with `error`.
        if (!child)
            return nullptr;
        return std::make_shared<DiskFolder>(std::move(child));
    }

    std::optional<FileIdentity> Identity() override { return m_folder->Identity(); }

    std::optional<FileIdentity> IdentityOfEntry(NativePathView name, const NativePath& path) override
    {
        return m_folder->IdentityOfEntry(name, path);
    }

    LinkTarget Follow(NativePathView name, const NativePath& path) override { return m_folder->Follow(name, path); }

    NativePath RealPath(const NativePath& path) override { return m_folder->RealPath(path); }

    CheckOutcome Detect(FileCheck& check, const PathChar* name, const NativePath& path, FileIdentity& identity,
                        int& error) override
    {
        // The check is given the underlying OpenFolder, not this wrapper, through its DetectIn.
        return check.DetectIn(*m_folder, name, path, identity, error);
    }

    ListedFolder Listed() override { return m_folder->Listed(); }

private:
    std::shared_ptr<OpenFolder> m_folder;
};

} // namespace

std::shared_ptr<WalkFolder> DiskFileSystem::Open(const NativePath& path, int& error)
{
    std::shared_ptr<OpenFolder> folder = OpenFolder::Open(path, error);
    if (!folder)
        return nullptr;
    return std::make_shared<DiskFolder>(std::move(folder));
}
