#pragma once

#include "platform/path.h"
#include "platform/terminal.h"
#include "scan/scan_report_sink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>

// The line on standard error that shows a running scan: files checked, the
// rate and the folder being walked, redrawn in place at most five times a
// second, shortened in the middle with "…" to fit the terminal.
//
// Lines written to the same terminal (findings on standard output, errors on
// standard error) must be preceded by Clear(), or they would start after the
// progress text; the line comes back with the next Update that is due.
class ProgressMeter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Width = std::function<int()>;

    // Writes nothing at all unless `enabled`. The first line is drawn after
    // the first redraw interval, so a short scan leaves no trace.
    ProgressMeter(
        bool enabled, std::ostream& out, Clock clock = [] { return std::chrono::steady_clock::now(); },
        Width width = StandardErrorWidth);
    ~ProgressMeter() { Finish(); }

    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Called for every file: between redraws it costs a clock read, and
    // the folder is only looked at when the line is drawn.
    void Update(uint64_t filesChecked, std::basic_string_view<PathChar> currentFolder)
    {
        if (!m_enabled)
            return;
        const auto now = m_clock();
        if (now - m_lastDraw >= kRedrawInterval)
            Draw(filesChecked, currentFolder, now);
    }

    // Erases the line, if one is shown.
    void Clear();

    // Erases the line for good: later calls write nothing.
    void Finish();

    static constexpr std::chrono::milliseconds kRedrawInterval{200};

private:
    void Draw(uint64_t filesChecked, std::basic_string_view<PathChar> currentFolder,
              std::chrono::steady_clock::time_point now);

    bool m_enabled;
    std::ostream& m_out;
    Clock m_clock;
    Width m_width;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    bool m_shown = false;
};

// A scan's report with the progress line on the same terminal: the line
// follows the files the scan reaches, and is out of the way of every line
// the report writes.
class ProgressReport final : public ScanReportSink {
public:
    ProgressReport(ProgressMeter& meter, ScanReportSink& report) : m_meter(meter), m_report(report) {}

    void ShowCurrentPath(NativePathView path) override;
    void ShowScanCounts(const ScanCounters& counters) override;
    void AddResultRow(const InfectedFile& file) override;
    void ReportLibrary(const LibraryRestore& library) override;
    void ReportError(NativePathView path, std::string_view reason) override;
    void ReportSummary(const ScanCounters& counters) override;

private:
    ProgressMeter& m_meter;
    ScanReportSink& m_report;
    NativePath m_folder; // of the last file reached
};
