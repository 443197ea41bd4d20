/*
 * Stores a folder's entries with all their names packed into one buffer, and turns Windows
 * extended-length paths back into the forms people write.
 */
#include "platform/folder.h"

#include <algorithm>

void FolderEntries::Add(NativePathView name, EntryKind kind, int error)
{
    // Each entry records where its name starts in m_names and how long it is, so later appends
    // that grow the buffer leave earlier entries valid.
    m_entries.push_back({static_cast<uint32_t>(m_names.size()), static_cast<uint32_t>(name.size()), kind, error});
    m_names.append(name);
}

void FolderEntries::SortByName()
{
    std::sort(m_entries.begin(), m_entries.end(), [this](const Entry& a, const Entry& b) { return Name(a) < Name(b); });
}

namespace {

constexpr NativePathView kExtendedPrefix = TOVEK_PATH("\\\\?\\");
constexpr NativePathView kExtendedUnc = TOVEK_PATH("\\\\?\\UNC\\");

bool IsDriveLetter(PathChar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

NativePath UserPathOf(NativePathView path)
{
    // "\\?\UNC\srv\share" becomes "\\srv\share": the prefix is replaced by the two leading
    // backslashes of a UNC path.
    if (path.starts_with(kExtendedUnc))
        return NativePath(TOVEK_PATH("\\\\")) + NativePath(path.substr(kExtendedUnc.size()));
    // The prefix is taken off only when a drive letter and a colon follow it; other extended paths
    // are returned unchanged.
    if (path.starts_with(kExtendedPrefix) && path.size() >= kExtendedPrefix.size() + 2 &&
        IsDriveLetter(path[kExtendedPrefix.size()]) && path[kExtendedPrefix.size() + 1] == ':')
        return NativePath(path.substr(kExtendedPrefix.size()));
    return NativePath(path);
}

bool IsDriveRoot(NativePathView path)
{
    if (path.starts_with(kExtendedPrefix))
        path.remove_prefix(kExtendedPrefix.size());
    return path.size() == 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2]);
}
