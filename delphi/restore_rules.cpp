/*
 * Holds the restore rules shared by every front end, which supply a DelphiRegistry and a
 * LibraryFiles. FindDelphiInstallation tries the keys in order and stops at the first one not
 * Missing. RestoreSysConstBackups lists a whole folder first and decides from all its names
 * whether the folder may change. It then walks the entries in listing order, recursing into each
 * subfolder where it appears. Each backup is either moved through MoveBackOver or reported once
 * through ReportNotRestored.
 */
#include "delphi/restore_rules.h"

#include "detect/ascii_case.h"
#include "platform/path_text.h"

#include <vector>

// Any state but Missing ends the search, Unreadable and RootDirTooLong included, so a later
// version is never used past a broken earlier key.
DelphiInstallation FindDelphiInstallation(DelphiRegistry& registry)
{
    DelphiInstallation found;
    for (const std::string_view key : kDelphiKeys) {
        found.state = registry.ReadRootDir(key, found.rootDir);
        if (found.state != DelphiKey::Missing) {
            found.key = key;
            return found;
        }
    }
    return found;
}

// Only WithRootDir yields a value: if key 5.0 exists without a RootDir and 6.0 has one, the result
// is empty.
std::optional<std::wstring> FindDelphiRootDir(DelphiRegistry& registry)
{
    DelphiInstallation found = FindDelphiInstallation(registry);
    if (found.state != DelphiKey::WithRootDir)
        return std::nullopt;
    return std::move(found.rootDir);
}

std::wstring LibraryFolderOf(const std::wstring& rootDir)
{
    return rootDir + L"\\Lib";
}

bool IsSysConstBackup(std::basic_string_view<PathChar> name)
{
    return EqualsIgnoringAsciiCase(name, kSysConstBackup);
}

bool IsSysConstUnit(std::basic_string_view<PathChar> name)
{
    return EqualsIgnoringAsciiCase(name, "sysconst.dcu");
}

namespace {

// "A and B", "A, B and C": names of one file, for a reason.
std::string NamesText(const std::vector<const LibraryEntry*>& entries)
{
    std::string text;
    for (size_t n = 0; n < entries.size(); ++n) {
        if (n != 0)
            text += n + 1 == entries.size() ? " and " : ", ";
        text += PathForDisplay(entries[n]->name);
    }
    return text;
}

// Why the backups and units of one folder must not be touched; empty when
// its one backup may be moved over its unit.
std::string WhyNotRestored(const std::vector<const LibraryEntry*>& backups,
                           const std::vector<const LibraryEntry*>& units)
{
    // Two backups SYSCONST.BAK and sysconst.bak give "SYSCONST.BAK and sysconst.bak differ only in
    // case", with the closing clause added. The kind check runs only when each list has at most
    // one entry, so front() is its only member.
    std::string reason;
    for (const auto* names : {&backups, &units})
        if (names->size() > 1)
            reason += (reason.empty() ? "" : "; ") + NamesText(*names) + " differ only in case";
    if (!reason.empty())
        return reason + ": which one is meant is not known, and nothing in the folder is changed";
    for (const auto* names : {&backups, &units})
        if (!names->empty() && names->front()->kind == LibraryEntryKind::Other)
            return PathForDisplay(names->front()->name) + " is not a regular file";
    return {};
}

} // namespace

bool RestoreSysConstBackups(LibraryFiles& files, const NativePath& folder)
{
    // The whole folder first: whether any of it may change depends on all
    // its names.
    std::vector<LibraryEntry> entries;
    // The entries are all gathered before `backups` and `units` take pointers into them; adding to
    // `entries` later could move them. An unlistable folder simply yields no entries and so
    // returns false.
    files.List(folder, [&](const LibraryEntry& entry) { entries.push_back(entry); });
    std::vector<const LibraryEntry*> backups;
    std::vector<const LibraryEntry*> units;
    for (const LibraryEntry& entry : entries) {
        // A folder named like the backup or the unit counts as neither.
        if (entry.kind == LibraryEntryKind::Folder)
            continue;
        if (IsSysConstBackup(entry.name))
            backups.push_back(&entry);
        else if (IsSysConstUnit(entry.name))
            units.push_back(&entry);
    }
    const std::string refusal = WhyNotRestored(backups, units);

    bool restored = false;
    bool reported = false;
    // Subfolders are walked at their place in the listing, so each is finished before the next
    // entry of its parent.
    for (const LibraryEntry& entry : entries) {
        if (entry.kind == LibraryEntryKind::Folder) {
            if (RestoreSysConstBackups(files, entry.path))
                restored = true;
            continue;
        }
        if (!IsSysConstBackup(entry.name))
            continue;
        if (!refusal.empty()) {
            // Said once for the folder, where its first backup comes.
            if (!reported) {
                // The listed spelling of the unit is used when there is exactly one; the backup's
                // path is passed only when there is exactly one backup.
                const NativePath unit =
                    units.size() == 1 ? units.front()->name : NativePath(kSysConstUnit.begin(), kSysConstUnit.end());
                files.ReportNotRestored(folder, unit, backups.size() == 1 ? backups.front()->path : NativePath(),
                                        refusal);
            }
            reported = true;
            continue;
        }
        // Only a regular file is moved, so a backup that is a link is passed over. The unit is
        // always named kSysConstUnit, whatever spelling the listing showed.
        if (entry.kind == LibraryEntryKind::File && files.MoveBackOver(entry.path, folder, kSysConstUnit))
            restored = true;
    }
    return restored;
}
