#include "tovekscan/tree_scan.h"

#include "tovekscan/entry_kind.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The entries of one directory still to visit, sorted by name.
struct Listing {
    fs::path directory;
    std::vector<NativePath> names;
    size_t next = 0;
};

std::string ReasonText(const std::error_code& error)
{
    std::string reason = error.message();
    // Windows messages end in a full stop and a line break; one error is one line.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error.value()) : reason;
}

} // namespace

TreeScan::TreeScan(ScanMode mode, ScanReport& report, FileChecker check)
    : m_mode(mode), m_report(report), m_check(std::move(check))
{
}

void TreeScan::ScanPath(const NativePath& path)
{
    const fs::path argument(path);
    std::error_code error;
    const fs::file_status status = fs::status(argument, error);
    if (status.type() == fs::file_type::not_found) {
        ReportError(argument, "No such file or directory");
        return;
    }
    if (error) {
        ReportError(argument, error);
        return;
    }
    if (status.type() == fs::file_type::directory)
        WalkDirectory(argument);
    else if (status.type() == fs::file_type::regular)
        CheckFoundFile(argument);
}

void TreeScan::WalkDirectory(const fs::path& root)
{
    // An explicit stack rather than recursion: the depth of a tree is not ours to choose.
    std::vector<Listing> pending;
    auto listDirectory = [&](const fs::path& directory) {
        Listing listing{directory, {}, 0};
        std::error_code error;
        fs::directory_iterator entry(directory, error);
        for (; !error && entry != fs::directory_iterator(); entry.increment(error))
            listing.names.push_back(entry->path().filename().native());
        // What was listed before a failure is still scanned.
        if (error)
            ReportError(directory, error);
        std::sort(listing.names.begin(), listing.names.end());
        pending.push_back(std::move(listing));
    };

    listDirectory(root);
    while (!pending.empty()) {
        Listing& top = pending.back();
        if (top.next == top.names.size()) {
            pending.pop_back();
            continue;
        }
        const fs::path entry = top.directory / top.names[top.next++];
        std::error_code error;
        switch (ClassifyEntry(entry, error)) {
        case EntryKind::Directory:
            listDirectory(entry); // invalidates `top`
            break;
        case EntryKind::RegularFile:
            CheckFoundFile(entry);
            break;
        case EntryKind::Unreadable:
            ReportError(entry, error);
            break;
        case EntryKind::NotScanned:
            break;
        }
    }
}

void TreeScan::CheckFoundFile(const fs::path& file)
{
    ++m_totals.scanned;
    // Detection opens read-only, so read-only media and files can be scanned.
    if (m_check(file.c_str(), false, FileAccess::ReadOnly) != CheckOutcome::Infected)
        return;
    ++m_totals.infected;
    if (m_mode == ScanMode::DetectOnly) {
        m_report.ReportInfected(file.native(), InfectedFileResult::Infected);
        return;
    }

    switch (m_check(file.c_str(), true, FileAccess::ReadWrite)) {
    case CheckOutcome::Repaired:
        ++m_totals.repaired;
        m_report.ReportInfected(file.native(), InfectedFileResult::Repaired);
        break;
    case CheckOutcome::Unrepairable:
        ++m_totals.failed;
        m_report.ReportInfected(file.native(), InfectedFileResult::Unrepairable);
        break;
    default:
        // Not writable, or changed since the detection pass: still infected.
        m_report.ReportInfected(file.native(), InfectedFileResult::Infected);
        break;
    }
}

void TreeScan::ReportError(const fs::path& path, std::string_view reason)
{
    m_errorSeen = true;
    m_report.ReportError(path.native(), reason);
}

void TreeScan::ReportError(const fs::path& path, const std::error_code& error)
{
    ReportError(path, ReasonText(error));
}
