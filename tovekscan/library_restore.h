#pragma once

// tovekscan's part of restoring a Delphi library, the same for a Windows
// that is not running (--windows-root) and for the one it runs on
// (--restore-delphi): each unit is reported, restored or to be restored
// (without --repair nothing is written) or failed with its reason; with
// --backup the unit it replaces is kept first; everything is counted. The
// system's part, listing a folder and moving one file over another, is the
// subclass's.

#include "delphi/restore_rules.h"
#include "platform/path.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scan/scan_report_sink.h"

struct LibraryOutcome {
    uint64_t restored = 0; // units moved back
    uint64_t found = 0;    // units restored, to be restored or failed
    uint64_t errors = 0;   // an unreadable registry, libraries not restored, folders not listed
};

class ReportingLibraryFiles : public LibraryFiles {
public:
    ReportingLibraryFiles(bool repair, const NativePath& backupFolder, ScanReportSink& report,
                          LibraryOutcome& outcome)
        : m_repair(repair), m_backupFolder(backupFolder), m_report(report), m_outcome(outcome)
    {
    }

    bool MoveBackOver(const NativePath& backup, const NativePath& folder, std::string_view unit) final;
    void ReportNotRestored(const NativePath& folder, const NativePath& unit, const NativePath& backup,
                           const std::string& reason) final;

protected:
    ~ReportingLibraryFiles() = default;

    // The unit as the folder holds it, in whatever case: another spelling
    // beside it would be a second file on a case-sensitive mount and a
    // clash to Windows.
    struct Unit {
        NativePath name;
        bool regularFile = false;
    };
    virtual std::optional<Unit> FindUnit(const NativePath& folder, std::string_view unit) = 0;
    // Moves `backup` over `unit`, replacing it; 0, or the system's error.
    virtual int MoveOver(const NativePath& backup, const NativePath& unit) = 0;
    // Where --backup keeps a copy of `unit`, below its folder.
    virtual NativePath KeptPathOf(const NativePath& unit) const = 0;

    // A folder that could not be listed, for `error`: one that is missing is
    // no library, one that cannot be read may hide a tampered unit.
    void FolderNotListed(const NativePath& folder, int error, bool missing);

private:
    bool Fail(LibraryRestore& line, std::string reason);

    bool m_repair;
    const NativePath& m_backupFolder;
    ScanReportSink& m_report;
    LibraryOutcome& m_outcome;
};

// The installation the registry names: its library is restored by
// `restoreLibrary`; a key whose RootDir no Windows could hold gets a failed
// line, so that no key naming a library is passed over without a word.
// `keyFolder` is where the keys are, as the report names them.
void RestoreInstallation(const DelphiInstallation& delphi, const std::string& keyFolder, ScanReportSink& report,
                         LibraryOutcome& outcome, const std::function<void(const std::wstring& rootDir)>& restoreLibrary);
