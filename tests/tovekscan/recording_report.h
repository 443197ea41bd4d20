/*
 * Implements ScanReportSink by storing every call in public vectors, so a test of the walk can
 * check what it was told and in which order.
 */
#pragma once

// A scan report that keeps what it is told, for tests of the walk.

#include "scan/scan_report_sink.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One result row without its error. The defaulted == lets tests compare whole vectors of findings
// with EXPECT_EQ.
struct Finding {
    NativePath path;
    InfectedFileResult result = InfectedFileResult::Infected;
    NativePath backup{};
    NativePath movedTo{};
    bool operator==(const Finding&) const = default;
};

inline void PrintTo(const Finding& finding, std::ostream* out)
{
    *out << std::filesystem::path(finding.path).string() << " -> " << static_cast<int>(finding.result);
    if (!finding.backup.empty())
        *out << " backup " << std::filesystem::path(finding.backup).string();
    if (!finding.movedTo.empty())
        *out << " moved " << std::filesystem::path(finding.movedTo).string();
}

class RecordingReport : public ScanReportSink {
public:
    void ReportLibrary(const LibraryRestore& library) override { libraries.push_back(library); }
    // findings and rowErrors grow together, so index n of each describes the same row.
    // afterFinding runs only after both have been stored.
    void AddResultRow(const InfectedFile& file) override
    {
        findings.push_back({file.path, file.result, file.backup, file.movedTo});
        rowErrors.push_back(file.error);
        if (afterFinding)
            afterFinding();
    }
    // errors and reasons grow in step, one pair per call.
    void ReportError(NativePathView path, std::string_view reason) override
    {
        errors.emplace_back(path);
        reasons.emplace_back(reason);
    }

    std::vector<LibraryRestore> libraries;
    std::vector<Finding> findings;
    std::vector<std::string> rowErrors; // the reason each row carries, empty when none
    std::vector<NativePath> errors;
    std::vector<std::string> reasons;
    std::function<void()> afterFinding; // runs after each finding is recorded
};
