#pragma once

#include "platform/mapped_file.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

struct ScanTotals {
    uint64_t scanned = 0;  // regular files reached, skipped extensions included
    uint64_t infected = 0; // found infected by the detection pass
    uint64_t repaired = 0;
    uint64_t failed = 0;   // the repair pass found the repair conditions unmet
    uint64_t moved = 0;    // unrepairable files moved to the quarantine folder
    uint64_t errors = 0;   // paths that could not be scanned, files that could not be kept
    std::optional<uint64_t> librariesRestored; // Delphi units moved back; set only when libraries were looked for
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

// What became of one tampered Delphi library unit (SysConst.dcu).
enum class LibraryResult {
    Restored,     // its backup was moved back over it
    WouldRestore, // without --repair: its backup is there to be moved back
    Failed,       // it could not be restored, or its library not reached: see `reason`
};

struct LibraryRestore {
    NativePath library; // the unit; the library folder when the unit could not be reached
    LibraryResult result = LibraryResult::Failed;
    NativePath from;    // the backup moved, or to be moved, over the unit
    NativePath backup;  // the copy of the replaced unit, if one was kept
    std::string reason; // why it failed: one line, UTF-8
};

// Receives the findings of a scan as they happen. The walk calls
// ReportInfected and ReportError any number of times, then ReportSummary once.
// Library lines come before the walk's.
class ScanReport {
public:
    virtual ~ScanReport() = default;
    virtual void ReportLibrary(const LibraryRestore& library) = 0;
    virtual void ReportInfected(const InfectedFile& file) = 0;
    virtual void ReportError(const NativePath& path, std::string_view reason) = 0;
    virtual void ReportSummary(const ScanTotals& totals) = 0;
};

// One line per infected file and a summary block, for people.
class HumanScanReport : public ScanReport {
public:
    HumanScanReport(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void ReportLibrary(const LibraryRestore& library) override;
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
    void ReportLibrary(const LibraryRestore& library) override;
    void ReportInfected(const InfectedFile& file) override;
    void ReportError(const NativePath& path, std::string_view reason) override;
    void ReportSummary(const ScanTotals& totals) override;

private:
    std::ostream& m_out;
    std::ostream& m_err;
};
