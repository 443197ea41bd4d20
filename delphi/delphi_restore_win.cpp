/*
 * Connects the shared rules of restore_rules.h to the running Windows. LocalMachineRegistry turns
 * ReadMachineString's outcome into a DelphiKey, and ListedLibraryFiles lists folders through
 * DirectoryListing and moves backups. The two entry points hand these to FindDelphiRootDir and the
 * shared RestoreSysConstBackups. When a ScanReportSink is given, each unit moved back is reported
 * to it.
 */
#include "delphi/delphi_restore.h"

#include "delphi/restore_rules.h"
#include "platform/directory_listing.h"
#include "platform/folder.h"
#include "platform/registry.h"

#include <string_view>

namespace {

// Used by Query::WindowProgram; Query::WholeValue passes 0 in its place. kMaxRootDirBytes is the
// limit in both cases.
constexpr uint32_t kRootDirBytes = 160;

// Widens byte by byte, so only ASCII text such as the keys and the unit's name comes out as
// written.
std::wstring Widened(std::string_view ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

bool FitsPathBuffer(const std::wstring& path)
{
    return path.size() < kMaxDelphiPath;
}

// The library's folders through the system's listing, in the order the file
// system returns the entries; paths that do not fit the walk's buffers are
// passed over.
class ListedLibraryFiles final : public LibraryFiles {
public:
    explicit ListedLibraryFiles(ScanReportSink* report) : m_report(report) {}

    // Every entry passed on is either Folder or File, so the shared rules never see a Link or
    // Other from this listing.
    bool List(const std::wstring& folder, const std::function<void(const LibraryEntry&)>& visit) override
    {
        const std::wstring pattern = folder + L"\\*.*";
        if (!FitsPathBuffer(pattern))
            return false;
        DirectoryListing listing;
        bool more = listing.Start(pattern);
        // An empty or unlistable folder gives false; the shared walk does not look at this result.
        if (!more)
            return false;
        for (; more; more = listing.Next()) {
            LibraryEntry entry{listing.FileName(), folder + L"\\" + listing.FileName(),
                               listing.IsDirectory() ? LibraryEntryKind::Folder : LibraryEntryKind::File};
            // Dots are skipped so that the walk never re-enters the folder itself or its parent.
            if (!FitsPathBuffer(entry.path) || listing.IsDots())
                continue;
            visit(entry);
        }
        return true;
    }

    bool MoveBackOver(const std::wstring& backup, const std::wstring& folder, std::string_view unit) override
    {
        const std::wstring destination = folder + L"\\" + Widened(unit);
        // Any nonzero result from MoveOver counts as a failed move, and nothing is reported for
        // it.
        if (!FitsPathBuffer(destination) || MoveOver(backup, destination, false) != 0)
            return false;
        if (m_report != nullptr)
            m_report->ReportLibrary({destination, LibraryResult::Restored, backup, {}, {}});
        return true;
    }

private:
    ScanReportSink* m_report;
};

} // namespace

// Any outcome other than Read, NoKey or TooLong, NoValue included, becomes WithoutRootDir.
DelphiKey LocalMachineRegistry::ReadRootDir(std::string_view key, std::wstring& rootDir)
{
    const uint32_t bufferBytes = m_query == Query::WholeValue ? 0 : kRootDirBytes;
    switch (ReadMachineString(L"SOFTWARE\\" + Widened(key), L"RootDir", bufferBytes,
                              static_cast<uint32_t>(kMaxRootDirBytes), rootDir)) {
    case RegistryRead::Read:
        return DelphiKey::WithRootDir;
    case RegistryRead::NoKey:
        return DelphiKey::Missing;
    case RegistryRead::TooLong:
        return DelphiKey::RootDirTooLong;
    case RegistryRead::NoValue:
        break;
    }
    return DelphiKey::WithoutRootDir;
}

bool RestoreSysConstBackups(const std::wstring& dir, ScanReportSink* report)
{
    ListedLibraryFiles files(report);
    return RestoreSysConstBackups(files, dir);
}

// WindowProgram keeps the 160-byte limit, so a longer RootDir means nothing is restored. A missing
// key or RootDir returns false before any folder is walked.
bool RestoreDelphiLibrary(ScanReportSink* report)
{
    LocalMachineRegistry registry(LocalMachineRegistry::Query::WindowProgram);
    const std::optional<std::wstring> rootDir = FindDelphiRootDir(registry);
    if (!rootDir)
        return false;
    return RestoreSysConstBackups(LibraryFolderOf(*rootDir), report);
}
