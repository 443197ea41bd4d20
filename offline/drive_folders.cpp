/*
 * Resolves Windows drive paths inside host folders that hold an offline Windows's drives.
 * SplitDrivePath turns a path into a drive letter and a list of names. Find looks the letter up in
 * the OfflineDrives map, then walks the names one at a time: it lists each folder with ListFolder
 * and picks the entry with FindEntry, so a name's case need not match the host's spelling. Each
 * link met on the way is resolved, and it must stay inside the drive's real folder. The listing is
 * sorted so that FindEntry's case-folded fallback picks the entry Windows lists first.
 */
#include "offline/drive_folders.h"

#include "detect/ascii_case.h"
#include "platform/folder.h"
#include "platform/native_paths.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// Maps the platform's entry kinds onto the four reported ones; any kind not named, such as a
// device or an unreadable type, becomes Other.
FolderEntryKind KindOf(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Folder:
        return FolderEntryKind::Folder;
    case EntryKind::File:
        return FolderEntryKind::File;
    case EntryKind::Link:
        return FolderEntryKind::Link;
    default:
        return FolderEntryKind::Other;
    }
}

// Only a to z change, so bytes of multi-byte UTF-8 characters keep their case and never fold.
char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Orders names by their ASCII-upper-cased bytes, then breaks ties by raw bytes: "ab" and "AB" are
// equal upper-cased, and the byte comparison puts "AB" (0x41) before "ab" (0x61).
bool ListedBefore(const FolderEntry& a, const FolderEntry& b)
{
    // The comparison is unsigned, so non-ASCII bytes sort after all ASCII whether char is signed
    // or not.
    const auto upper = [](char x, char y) {
        return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
    };
    if (std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), upper))
        return true;
    if (std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(), upper))
        return false;
    return a.name < b.name;
}

} // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int& error)
{
    // Cleared first so that a failed listing leaves nothing from an earlier call, since Find
    // reuses one vector for every folder on a path.
    entries.clear();
    const std::shared_ptr<OpenFolder> opened = OpenFolder::Open(folder, error);
    FolderEntries listed;
    if (!opened || !opened->List(listed, error))
        return false;
    for (size_t n = 0; n < listed.Count(); ++n) {
        const FolderEntries::Entry& entry = listed.At(n);
        entries.push_back({std::string(listed.Name(entry)), KindOf(entry.kind)});
    }
    // Sorting makes FindEntry's first case-insensitive match the one Windows would list first, for
    // example "README" ahead of "Readme".
    std::sort(entries.begin(), entries.end(), ListedBefore);
    return true;
}

// A single pass: an exact match returns at once, even after a folded match was seen; otherwise the
// first folded match in listing order is kept. For example, with entries "DATA" and "data", a
// search for "data" returns "data", and a search for "Data" returns "DATA".
const FolderEntry* FindEntry(const std::vector<FolderEntry>& entries, std::string_view name)
{
    const FolderEntry* folded = nullptr;
    for (const FolderEntry& entry : entries) {
        if (entry.name == name)
            return &entry;
        if (folded == nullptr && SameIgnoringAsciiCase(std::string_view(entry.name), name))
            folded = &entry;
    }
    return folded;
}

// For example, "d:" and "D" give 'D', while "", "1", "CD" and "D:\" give 0.
char DriveLetterOf(std::string_view text)
{
    if (text.size() == 2 && text[1] == ':')
        text.remove_suffix(1);
    if (text.size() != 1)
        return 0;
    const char letter = UpperAscii(text[0]);
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

bool SplitDrivePath(std::string_view windowsPath, DrivePath& path)
{
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // "C:" alone is the root; "C:name" is relative to the drive's current
    // folder, which an offline Windows does not have.
    if (windowsPath.size() < 2 || DriveLetterOf(windowsPath.substr(0, 2)) == 0 ||
        (windowsPath.size() > 2 && !separator(windowsPath[2])))
        return false;
    path.letter = DriveLetterOf(windowsPath.substr(0, 2));
    path.names.clear();
    // Scanning starts after the "C:". For example, "C:\a\.\b\..\c" gives the names {"a", "c"}, and
    // "C:\.." gives no names, because ".." at the root is dropped.
    size_t at = 2;
    while (at < windowsPath.size()) {
        // Runs of separators, as in "C:\\a//b", are skipped, so an empty name never reaches names.
        while (at < windowsPath.size() && separator(windowsPath[at]))
            ++at;
        size_t end = at;
        while (end < windowsPath.size() && !separator(windowsPath[end]))
            ++end;
        const std::string_view name = windowsPath.substr(at, end - at);
        at = end;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (!path.names.empty())
                path.names.pop_back();
            continue;
        }
        path.names.emplace_back(name);
    }
    return true;
}

OfflineDrives::OfflineDrives(char systemLetter, std::string systemFolder) : m_systemLetter(systemLetter)
{
    // The system drive's folder is stored here, so Folders can always use at() for it.
    m_folders[systemLetter] = std::move(systemFolder);
}

bool OfflineDrives::Add(char letter, std::string folder)
{
    // An existing folder is left untouched, including the system drive's.
    return m_folders.emplace(letter, std::move(folder)).second;
}

std::vector<std::pair<char, std::string>> OfflineDrives::Folders() const
{
    std::vector<std::pair<char, std::string>> folders{{m_systemLetter, m_folders.at(m_systemLetter)}};
    // The map iterates in ascending letter order, which gives the remaining drives sorted.
    for (const auto& [letter, folder] : m_folders)
        if (letter != m_systemLetter)
            folders.emplace_back(letter, folder);
    return folders;
}

FoundPath OfflineDrives::Find(std::string_view windowsPath) const
{
    FoundPath found;
    DrivePath drivePath;
    if (!SplitDrivePath(windowsPath, drivePath)) {
        found.status = FoundPath::Status::NotOnADrive;
        return found;
    }
    found.letter = drivePath.letter;
    const auto folder = m_folders.find(drivePath.letter);
    if (folder == m_folders.end()) {
        found.status = FoundPath::Status::DriveNotMapped;
        return found;
    }
    found.folder = folder->second;
    // The path starts at the drive folder; each matched name is then appended in the host's own
    // spelling.
    found.path = folder->second;
    std::string realFolder;
    std::vector<FolderEntry> entries;
    for (const std::string& name : drivePath.names) {
        int error = 0;
        if (!ListFolder(found.path, entries, error)) {
            // ENOENT or ENOTDIR means that the path reached so far names nothing, or names
            // something that is not a folder, so the walk reports it as Missing rather than
            // Unreadable.
            found.status = error == ENOENT || error == ENOTDIR ? FoundPath::Status::Missing
                                                               : FoundPath::Status::Unreadable;
            found.error = error;
            return found;
        }
        const FolderEntry* entry = FindEntry(entries, name);
        if (entry == nullptr) {
            // The missing name is appended as it was asked for, so path shows how far the walk
            // got.
            found.path = JoinPath(found.path, name);
            found.status = FoundPath::Status::Missing;
            return found;
        }
        found.path = JoinPath(found.path, entry->name);
        // The walk continues through the link's own path, not its target. Only the check here
        // keeps each link inside the drive, and the drive's real folder is resolved once, at the
        // first link met.
        if (entry->kind == FolderEntryKind::Link) {
            if (realFolder.empty())
                realFolder = RealPathOf(found.folder);
            int error = 0;
            const std::string target = RealPathOf(found.path, error);
            if (target.empty()) {
                // A link to nothing is a name without an entry; one that
                // loops, or cannot be followed, hides what it names.
                found.error = error;
                found.status = found.error == ENOENT || found.error == ENOTDIR ? FoundPath::Status::Missing
                                                                                : FoundPath::Status::Unreadable;
                return found;
            }
            if (!IsInsideFolder(target, realFolder)) {
                found.status = FoundPath::Status::LeadsOutside;
                return found;
            }
        }
    }
    // A path with no names, such as "C:" or "C:\", is found as the drive folder itself.
    found.status = FoundPath::Status::Found;
    return found;
}
