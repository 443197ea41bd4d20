/*
 * Restores the Delphi library of an offline Windows whose drives are mounted on a POSIX system.
 * The drive arguments are first checked into letter and folder pairs. The SOFTWARE hive is then
 * located through those drives and opened to find the installation. Each library root the
 * installation names is mapped back onto a mounted folder and restored there. OfflineDrives
 * resolves Windows paths against the mounted folders, and OfflineLibraryFiles supplies the
 * listing, lookup, replacement and kept-path overrides that ReportingLibraryFiles calls.
 * CheckOfflineWindows must succeed before RestoreOfflineLibrary, which takes the system drive's
 * folder from the front of the checked list.
 */
#include "tovekscan/offline_library.h"

#include "delphi/restore_rules.h"
#include "offline/drive_folders.h"
#include "offline/software_hive.h"
#include "platform/error_text.h"
#include "tovekscan/file_keeping.h"
#include "platform/native_paths.h"
#include "tovekscan/library_restore.h"
#include "platform/path_text.h"
#include "platform/folder.h"
#include "tovekscan/scan_report.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <ostream>

namespace {

// Relative to the system drive's root, in Windows form; it is prefixed with the system letter, a
// colon and a backslash before OfflineDrives resolves it.
constexpr const char* kHivePath = "Windows\\System32\\config\\SOFTWARE";

std::string HiveErrorText(int error)
{
    // What hivex says of a file that is not a hive, or of a damaged part.
    if (error == ENOTSUP || error == EINVAL || error == EFAULT || error == ERANGE)
        return "not a registry hive, or a damaged one";
    return ErrorText(error);
}

// True only for an existing folder; otherwise `reason` gets the system's error text when the path
// cannot be examined, or "not a folder" for any other kind.
bool IsFolder(const std::string& path, std::string& reason)
{
    int error = 0;
    switch (KindOfPath(path, error)) {
    case EntryKind::Folder:
        return true;
    case EntryKind::Unreadable:
        reason = ErrorText(error);
        return false;
    default:
        reason = "not a folder";
        return false;
    }
}

// Other, and any value outside the four cases, becomes LibraryEntryKind::Other.
LibraryEntryKind KindOf(FolderEntryKind kind)
{
    switch (kind) {
    case FolderEntryKind::Folder:
        return LibraryEntryKind::Folder;
    case FolderEntryKind::File:
        return LibraryEntryKind::File;
    case FolderEntryKind::Link:
        return LibraryEntryKind::Link;
    case FolderEntryKind::Other:
        break;
    }
    return LibraryEntryKind::Other;
}

// A library on a mounted drive. Links are neither followed into nor taken
// for a backup, so that nothing outside the drive's folder is written.
class OfflineLibraryFiles final : public ReportingLibraryFiles {
public:
    // `driveFolder` is kept by reference, so the string must outlive this object; RestoreLibraryOf
    // passes the folder of a FoundPath that lives through the whole restore.
    OfflineLibraryFiles(bool repair, const NativePath& backupFolder, const std::string& driveFolder,
                        ScanReportSink& report, LibraryOutcome& outcome)
        : ReportingLibraryFiles(repair, backupFolder, report, outcome), m_driveFolder(driveFolder)
    {
    }

    bool List(const std::string& folder, const std::function<void(const LibraryEntry&)>& visit) override
    {
        std::vector<FolderEntry> entries;
        int error = 0;
        // The whole folder is read before the first visit. A missing folder or a path part that is
        // not a folder (ENOENT, ENOTDIR) is flagged as such to FolderNotListed; other errors are
        // not.
        if (!ListFolder(folder, entries, error)) {
            FolderNotListed(folder, error, error == ENOENT || error == ENOTDIR);
            return false;
        }
        for (const FolderEntry& entry : entries)
            visit({entry.name, JoinPath(folder, entry.name), KindOf(entry.kind)});
        return true;
    }

private:
    std::optional<Unit> FindUnit(const std::string& folder, std::string_view unit) override
    {
        std::vector<FolderEntry> entries;
        int error = 0;
        // A folder that cannot be listed and a unit not in it both give nullopt; the name returned
        // is the entry's own spelling, and only a plain file is marked as a file, so a link or
        // folder of that name is not.
        const FolderEntry* existing = ListFolder(folder, entries, error) ? FindEntry(entries, unit) : nullptr;
        if (existing == nullptr)
            return std::nullopt;
        return Unit{existing->name, existing->kind == FolderEntryKind::File};
    }

    int MoveOver(const std::string& backup, const std::string& unit) override
    {
        // POSIX rename replaces an existing `unit` in one step; the result is 0 on success, else
        // errno.
        return std::rename(backup.c_str(), unit.c_str()) == 0 ? 0 : errno;
    }

    // The path below the drive's folder.
    std::string KeptPathOf(const std::string& unit) const override
    {
        // Skips the drive folder and any slashes after it: with the drive at /mnt/c,
        // /mnt/c/Delphi/lib/SysConst.dcu keeps Delphi/lib/SysConst.dcu. `unit` is expected to
        // begin with the drive folder.
        size_t start = m_driveFolder.size();
        while (start < unit.size() && unit[start] == '/')
            ++start;
        return unit.substr(start);
    }

    const std::string& m_driveFolder;
};

// The library the hive names, restored or reported.
void RestoreLibraryOf(const std::wstring& rootDir, const OfflineDrives& drives, bool repair,
                      const NativePath& backupFolder, ScanReportSink& report, LibraryOutcome& outcome)
{
    // The registry's root directory is mapped onto the mounted drives. Only a Found path is
    // restored. Every other status except Missing becomes one reported library line and one
    // counted error.
    const std::string library = WideToUtf8(LibraryFolderOf(rootDir));
    const FoundPath found = drives.Find(library);
    LibraryRestore line;
    line.library = library;
    switch (found.status) {
    case FoundPath::Status::Found: {
        OfflineLibraryFiles files(repair, backupFolder, found.folder, report, outcome);
        RestoreSysConstBackups(files, found.path);
        return;
    }
    case FoundPath::Status::Missing:
        // As on a running Windows: an installation without its library
        // has nothing to restore.
        return;
    case FoundPath::Status::NotOnADrive:
        line.reason = "RootDir " + WideToUtf8(rootDir) + " names no folder on a drive";
        break;
    case FoundPath::Status::DriveNotMapped:
        // With letter D this reads: drive D: is not given: name its folder with --drive D=DIR.
        line.reason = std::string("drive ") + found.letter + ": is not given: name its folder with --drive " +
                      found.letter + "=DIR";
        break;
    case FoundPath::Status::LeadsOutside:
        // For this status and Unreadable, the line names the path OfflineDrives resolved instead
        // of the registry's.
        line.library = found.path;
        line.reason = "a link on the way leads out of " + found.folder;
        break;
    case FoundPath::Status::Unreadable:
        line.library = found.path;
        line.reason = ErrorText(found.error);
        break;
    }
    // Reached only by the failure cases; Found and Missing return above.
    ++outcome.errors;
    report.ReportLibrary(line);
}

} // namespace

bool CheckOfflineWindows(const OfflineWindowsArguments& arguments, OfflineWindows& windows, std::ostream& err)
{
    // Checks run in this order and stop at the first failure, each writing one line to `err`;
    // `windows` is only filled once every drive has passed.
    const char system = DriveLetterOf(arguments.systemDrive);
    if (system == 0) {
        err << "tovekscan: --system-drive " << EscapeForTerminal(arguments.systemDrive) << ": not a drive letter\n";
        return false;
    }
    std::string reason;
    if (!IsFolder(arguments.root, reason)) {
        err << "tovekscan: --windows-root " << EscapeForTerminal(arguments.root) << ": " << EscapeForTerminal(reason)
            << '\n';
        return false;
    }
    OfflineDrives drives(system, arguments.root);
    for (const std::string& drive : arguments.drives) {
        // "D=/mnt/d" splits at index 1 into letter D and folder /mnt/d; an argument with no '=' or
        // nothing after it is refused.
        const size_t cut = drive.find('=');
        const char letter = cut == std::string::npos ? 0 : DriveLetterOf(drive.substr(0, cut));
        if (letter == 0 || cut + 1 == drive.size()) {
            err << "tovekscan: --drive " << EscapeForTerminal(drive) << ": give a letter and its folder, as D=/mnt/d\n";
            return false;
        }
        const std::string folder = drive.substr(cut + 1);
        if (!IsFolder(folder, reason)) {
            err << "tovekscan: --drive " << EscapeForTerminal(drive) << ": " << EscapeForTerminal(reason) << '\n';
            return false;
        }
        // The system drive's folder already comes from --windows-root, so naming its letter again
        // is refused before Add sees it.
        if (letter == system) {
            err << "tovekscan: --drive " << EscapeForTerminal(drive) << ": " << letter
                << ": is the system drive, at --windows-root\n";
            return false;
        }
        if (!drives.Add(letter, folder)) {
            err << "tovekscan: --drive " << EscapeForTerminal(drive) << ": drive " << letter << ": is given twice\n";
            return false;
        }
    }
    windows.systemDrive = system;
    windows.drives = drives.Folders();
    return true;
}

LibraryOutcome RestoreOfflineLibrary(const OfflineWindows& windows, bool repair,
                                            const NativePath& backupFolder, ScanReportSink& report)
{
    LibraryOutcome outcome;
    // The drive map is rebuilt from the checked pairs; front() is the system drive's folder, which
    // holds only after CheckOfflineWindows succeeded.
    OfflineDrives drives(windows.systemDrive, windows.drives.front().second);
    for (const auto& [letter, folder] : windows.drives)
        drives.Add(letter, folder);

    const std::string& root = windows.drives.front().second;
    const FoundPath hivePath = drives.Find(std::string(1, windows.systemDrive) + ":\\" + kHivePath);
    // When the hive is not found, the message still names where it was expected below the root,
    // written with forward slashes.
    const std::string shownHive =
        hivePath.status == FoundPath::Status::Found ? hivePath.path : JoinPath(root, "Windows/System32/config/SOFTWARE");
    // Each hive failure counts one error, writes one report line and ends the restore with the
    // outcome so far.
    const auto hiveFailure = [&](const std::string& reason) {
        ++outcome.errors;
        report.ReportError(shownHive, "cannot read the registry hive: " + reason);
        return outcome;
    };
    switch (hivePath.status) {
    case FoundPath::Status::Found:
        break;
    case FoundPath::Status::LeadsOutside:
        return hiveFailure("a link on the way leads out of " + root);
    case FoundPath::Status::Unreadable:
        return hiveFailure(ErrorText(hivePath.error));
    // Missing, NotOnADrive and DriveNotMapped are all reported as no such file.
    default:
        return hiveFailure(ErrorText(ENOENT));
    }

    SoftwareHive hive;
    if (!hive.Open(hivePath.path))
        return hiveFailure(HiveErrorText(hive.Error()));
    // A read error during the search shows only in hive.Error() afterwards, so it is checked here
    // before the result is used.
    const DelphiInstallation delphi = FindDelphiInstallation(hive);
    if (hive.Error() != 0)
        return hiveFailure(HiveErrorText(hive.Error()));
    // The key prefix follows whether the hive has a 32-bit view; the hive is closed before the
    // callback moves any unit.
    const std::string keyFolder = hive.Has32BitView() ? "SOFTWARE\\Wow6432Node\\" : "SOFTWARE\\";
    hive.Close();
    // Each root directory handed back is resolved and restored through the same drive map, report
    // and outcome.
    RestoreInstallation(delphi, keyFolder, report, outcome, [&](const std::wstring& rootDir) {
        RestoreLibraryOf(rootDir, drives, repair, backupFolder, report, outcome);
    });
    return outcome;
}
