#include "tovekscan/offline_library.h"

#include "delphi/restore_rules.h"
#include "offline/drive_folders.h"
#include "offline/software_hive.h"
#include "platform/error_text.h"
#include "tovekscan/file_keeping.h"
#include "platform/native_paths.h"
#include "platform/path_text.h"
#include "platform/folder.h"
#include "tovekscan/scan_report.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <ostream>

namespace {

constexpr const char* kHivePath = "Windows\\System32\\config\\SOFTWARE";

std::string HiveErrorText(int error)
{
    // What hivex says of a file that is not a hive, or of a damaged part.
    if (error == ENOTSUP || error == EINVAL || error == EFAULT || error == ERANGE)
        return "not a registry hive, or a damaged one";
    return ErrorText(error);
}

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
// Without --repair nothing is written at all: each backup is reported as
// one to move back.
class OfflineLibraryFiles final : public LibraryFiles {
public:
    OfflineLibraryFiles(bool repair, const NativePath& backupFolder, const std::string& driveFolder,
                        ScanReportSink& report, OfflineLibraryOutcome& outcome)
        : m_repair(repair), m_backupFolder(backupFolder), m_driveFolder(driveFolder), m_report(report),
          m_outcome(outcome)
    {
    }

    bool List(const std::string& folder, const std::function<void(const LibraryEntry&)>& visit) override
    {
        std::vector<FolderEntry> entries;
        int error = 0;
        if (!ListFolder(folder, entries, error)) {
            // A library without the folder is no library; one that cannot
            // be read may hide a tampered unit.
            if (error != ENOENT && error != ENOTDIR) {
                ++m_outcome.errors;
                m_report.ReportError(folder, ErrorText(error));
            }
            return false;
        }
        for (const FolderEntry& entry : entries)
            visit({entry.name, JoinPath(folder, entry.name), KindOf(entry.kind)});
        return true;
    }

    void ReportNotRestored(const std::string& folder, const std::string& unit, const std::string& backup,
                           const std::string& reason) override
    {
        LibraryRestore line;
        line.library = JoinPath(folder, unit);
        line.from = backup;
        Fail(line, reason);
    }

    bool MoveBackOver(const std::string& backup, const std::string& folder, std::string_view unit) override
    {
        // The unit in whatever case the folder holds it: another spelling
        // beside it would be a second file to the mount and a clash to Windows.
        std::vector<FolderEntry> entries;
        int error = 0;
        const FolderEntry* existing = ListFolder(folder, entries, error) ? FindEntry(entries, unit) : nullptr;
        LibraryRestore line;
        line.library = JoinPath(folder, existing != nullptr ? existing->name : std::string(unit));
        line.from = backup;
        if (!m_repair) {
            line.result = LibraryResult::WouldRestore;
            ++m_outcome.found;
            m_report.ReportLibrary(line);
            return false;
        }
        if (!m_backupFolder.empty() && existing != nullptr && existing->kind == FolderEntryKind::File) {
            const KeptFile kept = BackupFile(FileAtPath(line.library.c_str()), m_backupFolder, BelowDrive(line.library));
            if (!kept.kept)
                return Fail(line, kept.reason);
            line.backup = kept.destination;
        }
        if (std::rename(backup.c_str(), line.library.c_str()) != 0)
            return Fail(line, "cannot move the backup over it: " + ErrorText(errno));
        line.result = LibraryResult::Restored;
        ++m_outcome.found;
        ++m_outcome.restored;
        m_report.ReportLibrary(line);
        return true;
    }

private:
    bool Fail(LibraryRestore& line, std::string reason)
    {
        line.result = LibraryResult::Failed;
        line.reason = std::move(reason);
        ++m_outcome.found;
        ++m_outcome.errors;
        m_report.ReportLibrary(line);
        return false;
    }

    // The path below the drive's folder, under which --backup keeps a copy.
    std::string BelowDrive(const std::string& path) const
    {
        size_t start = m_driveFolder.size();
        while (start < path.size() && path[start] == '/')
            ++start;
        return path.substr(start);
    }

    bool m_repair;
    const NativePath& m_backupFolder;
    const std::string& m_driveFolder;
    ScanReportSink& m_report;
    OfflineLibraryOutcome& m_outcome;
};

// The library the hive names, restored or reported.
void RestoreLibraryOf(const std::wstring& rootDir, const OfflineDrives& drives, bool repair,
                      const NativePath& backupFolder, ScanReportSink& report, OfflineLibraryOutcome& outcome)
{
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
        line.reason = std::string("drive ") + found.letter + ": is not given: name its folder with --drive " +
                      found.letter + "=DIR";
        break;
    case FoundPath::Status::LeadsOutside:
        line.library = found.path;
        line.reason = "a link on the way leads out of " + found.folder;
        break;
    case FoundPath::Status::Unreadable:
        line.library = found.path;
        line.reason = ErrorText(found.error);
        break;
    }
    ++outcome.errors;
    report.ReportLibrary(line);
}

} // namespace

bool CheckOfflineWindows(const OfflineWindowsArguments& arguments, OfflineWindows& windows, std::ostream& err)
{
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

OfflineLibraryOutcome RestoreOfflineLibrary(const OfflineWindows& windows, bool repair,
                                            const NativePath& backupFolder, ScanReportSink& report)
{
    OfflineLibraryOutcome outcome;
    OfflineDrives drives(windows.systemDrive, windows.drives.front().second);
    for (const auto& [letter, folder] : windows.drives)
        drives.Add(letter, folder);

    const std::string& root = windows.drives.front().second;
    const FoundPath hivePath = drives.Find(std::string(1, windows.systemDrive) + ":\\" + kHivePath);
    const std::string shownHive =
        hivePath.status == FoundPath::Status::Found ? hivePath.path : JoinPath(root, "Windows/System32/config/SOFTWARE");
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
    default:
        return hiveFailure(ErrorText(ENOENT));
    }

    SoftwareHive hive;
    if (!hive.Open(hivePath.path))
        return hiveFailure(HiveErrorText(hive.Error()));
    const DelphiInstallation delphi = FindDelphiInstallation(hive);
    if (hive.Error() != 0)
        return hiveFailure(HiveErrorText(hive.Error()));
    const std::string keyFolder = hive.Has32BitView() ? "SOFTWARE\\Wow6432Node\\" : "SOFTWARE\\";
    hive.Close();
    switch (delphi.state) {
    case DelphiKey::WithRootDir:
        RestoreLibraryOf(delphi.rootDir, drives, repair, backupFolder, report, outcome);
        break;
    case DelphiKey::RootDirTooLong: {
        // No Windows takes such a path; said, so that a key naming a
        // library is never passed over without a word.
        LibraryRestore line;
        line.library = keyFolder + std::string(delphi.key);
        line.reason = "its RootDir is longer than any Windows path";
        ++outcome.errors;
        report.ReportLibrary(line);
        break;
    }
    case DelphiKey::Missing:
    case DelphiKey::WithoutRootDir:
    case DelphiKey::Unreadable:
        break;
    }
    return outcome;
}
