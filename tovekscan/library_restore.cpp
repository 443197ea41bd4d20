/*
 * Turns restore decisions into report lines and counters. MoveBackOver finds the unit as the
 * folder spells it, reports WouldRestore without repair, and otherwise backs up an existing
 * regular file through BackupFile before moving the backup over it with the subclass's MoveOver.
 * Each failed unit goes through Fail, which counts it as found and as an error.
 * RestoreInstallation passes a usable RootDir to the caller's callback and reports an over-long
 * one.
 */
#include "tovekscan/library_restore.h"

#include "platform/error_text.h"
#include "platform/file_identity.h"
#include "scan/scan_report_sink.h"
#include "tovekscan/file_keeping.h"
#include "platform/native_paths.h"

bool ReportingLibraryFiles::MoveBackOver(const NativePath& backup, const NativePath& folder, std::string_view unit)
{
    const std::optional<Unit> existing = FindUnit(folder, unit);
    LibraryRestore line;
    // The folder's own spelling is used so the restored file replaces it; with no match the unit
    // name is used as given.
    line.library = JoinPath(folder, existing ? existing->name : NativePath(unit.begin(), unit.end()));
    line.from = backup;
    // Dry run: counted as found but not restored, returning false since nothing changed.
    if (!m_repair) {
        line.result = LibraryResult::WouldRestore;
        ++m_outcome.found;
        m_report.ReportLibrary(line);
        return false;
    }
    // A copy is made only when a regular file is there; otherwise the backup is moved in without
    // one.
    if (!m_backupFolder.empty() && existing && existing->regularFile) {
        const KeptFile kept = BackupFile(FileAtPath(line.library.c_str()), m_backupFolder, KeptPathOf(line.library));
        // A failed copy stops the restore, so the replaced unit is never lost uncopied.
        if (!kept.kept)
            return Fail(line, kept.reason);
        line.backup = kept.destination;
    }
    if (const int error = MoveOver(backup, line.library))
        return Fail(line, "cannot move the backup over it: " + ErrorText(error));
    line.result = LibraryResult::Restored;
    ++m_outcome.found;
    ++m_outcome.restored;
    m_report.ReportLibrary(line);
    return true;
}

void ReportingLibraryFiles::ReportNotRestored(const NativePath& folder, const NativePath& unit,
                                              const NativePath& backup, const std::string& reason)
{
    LibraryRestore line;
    line.library = JoinPath(folder, unit);
    line.from = backup;
    Fail(line, reason);
}

void ReportingLibraryFiles::FolderNotListed(const NativePath& folder, int error, bool missing)
{
    // A missing folder is neither counted nor reported.
    if (missing)
        return;
    ++m_outcome.errors;
    m_report.ReportError(folder, ErrorText(error));
}

bool ReportingLibraryFiles::Fail(LibraryRestore& line, std::string reason)
{
    line.result = LibraryResult::Failed;
    line.reason = std::move(reason);
    ++m_outcome.found;
    ++m_outcome.errors;
    m_report.ReportLibrary(line);
    return false;
}

void RestoreInstallation(const DelphiInstallation& delphi, const std::string& keyFolder, ScanReportSink& report,
                         LibraryOutcome& outcome, const std::function<void(const std::wstring& rootDir)>& restoreLibrary)
{
    switch (delphi.state) {
    case DelphiKey::WithRootDir:
        restoreLibrary(delphi.rootDir);
        break;
    // Named by its key, and counted as an error but not as found.
    case DelphiKey::RootDirTooLong: {
        const std::string key = keyFolder + std::string(delphi.key);
        LibraryRestore line;
        line.library = NativePath(key.begin(), key.end());
        line.reason = "its RootDir is longer than any Windows path";
        ++outcome.errors;
        report.ReportLibrary(line);
        break;
    }
    // These states name no library, so nothing is reported.
    case DelphiKey::Missing:
    case DelphiKey::WithoutRootDir:
    case DelphiKey::Unreadable:
        break;
    }
}
