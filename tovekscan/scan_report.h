#pragma once

#include "platform/path.h"
#include "scan/scan_report_sink.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

// One line per infected file and a summary block, for people.
class HumanScanReport : public ScanReportSink {
public:
    HumanScanReport(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void ReportLibrary(const LibraryRestore& library) override;
    void AddResultRow(const InfectedFile& file) override;
    void ReportError(NativePathView path, std::string_view reason) override;
    void ReportSummary(const ScanCounters& counters) override;

private:
    std::ostream& m_out;
    std::ostream& m_err;
};

// JSON Lines for scripts: one object per infected file, then one summary
// object. Nothing else is written to `out`; every line is strict UTF-8.
class JsonScanReport : public ScanReportSink {
public:
    JsonScanReport(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void ReportLibrary(const LibraryRestore& library) override;
    void AddResultRow(const InfectedFile& file) override;
    void ReportError(NativePathView path, std::string_view reason) override;
    void ReportSummary(const ScanCounters& counters) override;

private:
    std::ostream& m_out;
    std::ostream& m_err;
};
