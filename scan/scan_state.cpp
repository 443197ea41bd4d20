#include "scan/scan_state.h"

#include <cwchar>

ScanCounters g_scanCounters;
int g_lastRepairResult = kRepairResultNone;
CurrentFile g_currentFile;
ScanReportSink* g_reportSink = nullptr;

std::wstring FormatScanCounts(const ScanCounters& counters)
{
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"扫描%d个文件.发现%d个病毒",
                  static_cast<int>(counters.filesScanned), static_cast<int>(counters.virusesFound));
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
    default:
        return L"";
    }
}
