#pragma once

// The main window's texts that carry what a scan found.

#include "scan/scan_counters.h"
#include "scan/scan_report_sink.h"

#include <string>

// "扫描%d个文件.发现%d个病毒" with filesScanned and virusesFound.
std::wstring FormatScanCounts(const ScanCounters& counters);

// "完成！共扫描文件%d个，发现病毒%d个，清除成功%d个，失败%d个。"
std::wstring FormatScanSummary(const ScanCounters& counters);

// Column 1 of a file's result row: repaired; not repaired and in the recycle
// bin; not repaired and still in place.
const wchar_t* ResultText(const InfectedFile& file);
