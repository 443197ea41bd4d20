#pragma once

#include "platform/path.h"
#include "scan/scan_report_sink.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

struct RunStamp;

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
    // The summary names the run: its computer, times and version (`stamp`
    // stays the caller's, and is read when the summary is written).
    void StampSummary(const RunStamp* stamp) { m_stamp = stamp; }
    void ReportLibrary(const LibraryRestore& library) override;
    void AddResultRow(const InfectedFile& file) override;
    void ReportError(NativePathView path, std::string_view reason) override;
    void ReportSummary(const ScanCounters& counters) override;

private:
    std::ostream& m_out;
    std::ostream& m_err;
    const RunStamp* m_stamp = nullptr;
};

// Sends everything to two reports: what the user reads and the log.
class TeeScanReport final : public ScanReportSink {
public:
    TeeScanReport(ScanReportSink& first, ScanReportSink& second) : m_first(first), m_second(second) {}
    void ShowCurrentPath(NativePathView path) override
    {
        m_first.ShowCurrentPath(path);
        m_second.ShowCurrentPath(path);
    }
    void ShowScanCounts(const ScanCounters& counters) override
    {
        m_first.ShowScanCounts(counters);
        m_second.ShowScanCounts(counters);
    }
    void AddResultRow(const InfectedFile& file) override
    {
        m_first.AddResultRow(file);
        m_second.AddResultRow(file);
    }
    void ReportLibrary(const LibraryRestore& library) override
    {
        m_first.ReportLibrary(library);
        m_second.ReportLibrary(library);
    }
    void ReportError(NativePathView path, std::string_view reason) override
    {
        m_first.ReportError(path, reason);
        m_second.ReportError(path, reason);
    }
    void ReportSummary(const ScanCounters& counters) override
    {
        m_first.ReportSummary(counters);
        m_second.ReportSummary(counters);
    }

private:
    ScanReportSink& m_first;
    ScanReportSink& m_second;
};
