/*
 * Carries out the running-Windows options on Windows. Unrepairable files go to a single shared
 * recycle-bin disposal. The Delphi installation found in the local machine registry has its
 * library restored through RunningLibraryFiles. That class lists folders, finds units ignoring
 * ASCII case, moves backups over units and trims paths to below their drive or share.
 */
#include "tovekscan/running_windows.h"

#include "delphi/delphi_restore.h"
#include "detect/ascii_case.h"
#include "platform/directory_listing.h"
#include "platform/folder.h"
#include "platform/native_paths.h"
#include "scan/recycle_bin.h"

namespace {

LibraryEntryKind KindOf(const DirectoryListing& listing)
{
    // A link or a junction is neither followed nor moved nor replaced.
    if (listing.IsLink())
        return LibraryEntryKind::Link;
    return listing.IsDirectory() ? LibraryEntryKind::Folder : LibraryEntryKind::File;
}

// The library of the running Windows, through the system's listing.
class RunningLibraryFiles final : public ReportingLibraryFiles {
public:
    using ReportingLibraryFiles::ReportingLibraryFiles;

    bool List(const std::wstring& folder, const std::function<void(const LibraryEntry&)>& visit) override
    {
        DirectoryListing listing;
        // A listing that cannot start is reported with whether the error means a missing path. An
        // error later in the walk is reported but still returns true, since the entries already
        // visited stand.
        bool more = listing.Start(JoinPath(folder, L"*"));
        if (!more) {
            const int error = listing.Error();
            FolderNotListed(folder, error, IsMissingPathError(error));
            return false;
        }
        for (; more; more = listing.Next())
            if (!listing.IsDots())
                visit({listing.FileName(), JoinPath(folder, listing.FileName()), KindOf(listing)});
        if (listing.Error() != 0)
            FolderNotListed(folder, listing.Error(), false);
        return true;
    }

private:
    std::optional<Unit> FindUnit(const std::wstring& folder, std::string_view unit) override
    {
        // Each byte of the unit name is widened to one wide character, so the case-insensitive
        // match holds for ASCII names; the listing's own spelling is returned.
        const std::wstring name(unit.begin(), unit.end());
        DirectoryListing listing;
        for (bool more = listing.Start(JoinPath(folder, L"*")); more; more = listing.Next())
            if (SameIgnoringAsciiCase(std::wstring_view(listing.FileName()), std::wstring_view(name)))
                return Unit{listing.FileName(), KindOf(listing) == LibraryEntryKind::File};
        return std::nullopt;
    }

    int MoveOver(const std::wstring& backup, const std::wstring& unit) override
    {
        return ::MoveOver(backup, unit, true);
    }

    // The path below its drive's root ("C:\") or share ("\\server\share\").
    std::wstring KeptPathOf(const std::wstring& unit) const override
    {
        size_t start = 0;
        // "C:\Delphi\lib\SysConst.dcu" keeps "Delphi\lib\SysConst.dcu". "\\server\share\lib\x.dcu"
        // keeps "lib\x.dcu", and a bare "\\server" keeps nothing. Any other form is kept whole.
        if (unit.size() >= 3 && unit[1] == L':' && IsSeparator(unit[2])) {
            start = 3;
        } else if (unit.starts_with(L"\\\\")) {
            const size_t share = unit.find(L'\\', 2);
            const size_t below = share == std::wstring::npos ? share : unit.find(L'\\', share + 1);
            start = below == std::wstring::npos ? unit.size() : below + 1;
        }
        return unit.substr(start);
    }
};

} // namespace

const char* RefusalOfRunningWindowsOption()
{
    return nullptr;
}

InfectedFileDisposal* RecycleBinForUnrepairableFiles()
{
    // Built on the first call and shared by every caller afterwards.
    static RecycleBinDisposal recycleBin;
    return &recycleBin;
}

LibraryOutcome RestoreRunningWindowsLibrary(bool repair, const NativePath& backupFolder, ScanReportSink& report)
{
    LibraryOutcome outcome;
    LocalMachineRegistry registry(LocalMachineRegistry::Query::WholeValue);
    const DelphiInstallation delphi = FindDelphiInstallation(registry);
    // Each root directory gets its own RunningLibraryFiles, all writing to the same report and
    // outcome.
    RestoreInstallation(delphi, "HKLM\\SOFTWARE\\", report, outcome, [&](const std::wstring& rootDir) {
        RunningLibraryFiles files(repair, backupFolder, report, outcome);
        RestoreSysConstBackups(files, LibraryFolderOf(rootDir));
    });
    return outcome;
}
