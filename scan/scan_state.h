#pragma once

#include "scan/scan_report_sink.h"

#include <atomic>
#include <cstdint>
#include <string>

// Process-wide state of the scan. While a scan thread runs only that thread
// writes it; the main window resets the counters only while none runs.

// Counts of one scan as they stand at one moment.
struct ScanCounts {
    uint32_t filesScanned = 0; // files handed to the check
    uint32_t virusesFound = 0; // files found infected
    uint32_t repaired = 0;     // repaired in place
    uint32_t repairFailed = 0; // not repairable, sent to the recycle bin
};

// The counters the walk increments. Atomic, because the window reads them
// while a scan thread that was told to stop may still finish its last file.
struct ScanCounters {
    std::atomic<uint32_t> filesScanned{0};
    std::atomic<uint32_t> virusesFound{0};
    std::atomic<uint32_t> repaired{0};
    std::atomic<uint32_t> repairFailed{0};

    void Reset()
    {
        filesScanned = 0;
        virusesFound = 0;
        repaired = 0;
        repairFailed = 0;
    }
    ScanCounts Snapshot() const { return {filesScanned, virusesFound, repaired, repairFailed}; }
};
extern ScanCounters g_scanCounters;

// Selects the text of the next result row; kept from one file to the next.
enum : int {
    kRepairResultNone = 0,
    kRepairResultRepaired = 1,
    kRepairResultRecycled = 2,
    // Infected and still in place: the repair pass did not run to its end, or
    // the file could not be moved to the recycle bin.
    kRepairResultNotRemoved = 3,
};
extern int g_lastRepairResult;

// The file being processed: its name and full path.
struct CurrentFile {
    std::wstring name;
    std::wstring path;
};
extern CurrentFile g_currentFile;

// Where the walk reports; set before a scan starts.
extern ScanReportSink* g_reportSink;

// "扫描%d个文件.发现%d个病毒" with filesScanned and virusesFound.
std::wstring FormatScanCounts(const ScanCounts& counts);

// "完成！共扫描文件%d个，发现病毒%d个，清除成功%d个，失败%d个。"
std::wstring FormatScanSummary(const ScanCounts& counts);

// Column 1 of a result row for a LastRepairResult value.
const wchar_t* ResultText(int lastRepairResult);
