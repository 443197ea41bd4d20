#pragma once

// What the scan engine tells the main window. The walk calls these on the
// scan thread; the window delivers each to its own thread.
class ScanReportSink {
public:
    virtual ~ScanReportSink() = default;

    // The current-path line shows `path`.
    virtual void ShowCurrentPath(const wchar_t* path) = 0;
    // The counts line shows the scanned and found counters (FormatScanCounts).
    virtual void ShowScanCounts() = 0;
    // The status line shows `text`.
    virtual void ShowStatusText(const wchar_t* text) = 0;
    // Appends a result row: the file name, ResultText(g_lastRepairResult), the full path.
    virtual void AddResultRow(const wchar_t* name, const wchar_t* path) = 0;
};
