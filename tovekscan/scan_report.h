#pragma once

#include "platform/mapped_file.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>

struct ScanTotals {
    uint64_t scanned = 0;  // regular files reached, skipped extensions included
    uint64_t infected = 0; // found infected by the detection pass
    uint64_t repaired = 0;
    uint64_t failed = 0;   // the repair pass found the repair conditions unmet
    uint64_t moved = 0;    // unrepairable files moved to the quarantine folder
    uint64_t errors = 0;   // paths that could not be scanned, files that could not be kept
};

// What became of one infected file.
enum class InfectedFileResult {
    Infected,     // detection only, or the repair pass could not examine the file
    Repaired,
    Unrepairable, // unchanged: left in place, or moved when `movedTo` says so
};

struct InfectedFile {
    NativePath path;
    InfectedFileResult result = InfectedFileResult::Infected;
    NativePath backup;  // the copy kept before the repair, if one was made
    NativePath movedTo; // where the file now is, if it was moved
};

// Receives the findings of a scan as they happen. The walk calls
// ReportInfected and ReportError any number of times, then ReportSummary once.
class ScanReport {
public:
    virtual ~ScanReport() = default;
    virtual void ReportInfected(const InfectedFile& file) = 0;
    virtual void ReportError(const NativePath& path, std::string_view reason) = 0;
    virtual void ReportSummary(const ScanTotals& totals) = 0;
};

// One line per infected file and a summary block, for people.
class HumanScanReport : public ScanReport {
public:
    HumanScanReport(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void ReportInfected(const InfectedFile& file) override;
    void ReportError(const NativePath& path, std::string_view reason) override;
    void ReportSummary(const ScanTotals& totals) override;

private:
    std::ostream& m_out;
    std::ostream& m_err;
};

// JSON Lines for scripts: one object per infected file, then one summary
// object. Nothing else is written to `out`; every line is strict UTF-8.
class JsonScanReport : public ScanReport {
public:
    JsonScanReport(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void ReportInfected(const InfectedFile& file) override;
    void ReportError(const NativePath& path, std::string_view reason) override;
    void ReportSummary(const ScanTotals& totals) override;

private:
    std::ostream& m_out;
    std::ostream& m_err;
};
