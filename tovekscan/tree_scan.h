#pragma once

#include "detect/scan_file.h"
#include "tovekscan/scan_report.h"

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

enum class ScanMode { DetectOnly, DetectAndRepair };

// The check of one file; CheckFile outside tests.
using FileChecker = std::function<CheckOutcome(const PathChar* path, bool repair, FileAccess access)>;

// Walks the paths given on the command line and checks every regular file
// reached, reporting infected files and errors to `report` as they are met.
// Entries of a directory are visited in the byte (UTF-16 code unit) order of
// their names, each subdirectory before the next entry, so that two runs over
// the same tree report the same lines in the same order.
class TreeScan {
public:
    TreeScan(ScanMode mode, ScanReport& report, FileChecker check = CheckFile);

    // A directory is walked, a regular file checked; a link given here is
    // followed, since the user named it. Anything else is passed over.
    void ScanPath(const NativePath& path);

    const ScanTotals& Totals() const { return m_totals; }
    bool ErrorSeen() const { return m_errorSeen; }

private:
    void WalkDirectory(const std::filesystem::path& root);
    void CheckFoundFile(const std::filesystem::path& file);
    void ReportError(const std::filesystem::path& path, std::string_view reason);
    void ReportError(const std::filesystem::path& path, const std::error_code& error);

    ScanMode m_mode;
    ScanReport& m_report;
    FileChecker m_check;
    ScanTotals m_totals;
    bool m_errorSeen = false;
};
