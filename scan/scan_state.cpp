/*
 * Defines the process-wide scan state declared in the header and turns counts and repair results
 * into the window's text: the two formatters print a ScanCounts snapshot into fixed wide buffers,
 * and ResultText picks a result row's first column.
 */
#include "scan/scan_state.h"

#include <cwchar>

ScanCounters g_scanCounters;
// Starts at kRepairResultNone, so ResultText gives an empty column until a repair result is set.
int g_lastRepairResult = kRepairResultNone;
CurrentFile g_currentFile;
ScanReportSink* g_reportSink = nullptr;

std::wstring FormatScanCounts(const ScanCounts& counts)
{
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"扫描%d个文件.发现%d个病毒",
                  static_cast<int>(counts.filesScanned), static_cast<int>(counts.virusesFound));
    return text;
}

std::wstring FormatScanSummary(const ScanCounts& counts)
{
    wchar_t text[128];
    std::swprintf(text, sizeof text / sizeof text[0],
                  L"完成！共扫描文件%d个，发现病毒%d个，清除成功%d个，失败%d个。",
                  static_cast<int>(counts.filesScanned), static_cast<int>(counts.virusesFound),
                  static_cast<int>(counts.repaired), static_cast<int>(counts.repairFailed));
    return text;
}

const wchar_t* ResultText(int lastRepairResult)
{
    switch (lastRepairResult) {
    case kRepairResultRepaired:
        return L"清除成功";
    case kRepairResultRecycled:
        return L"清除失败已删至回收站";
    case kRepairResultNotRemoved:
        return L"清除失败";
    // Any other value, kRepairResultNone included, leaves the column empty.
    default:
        return L"";
    }
}
