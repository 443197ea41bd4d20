/*
 * Builds the main window's scan texts from a ScanCounters value and chooses the result column's
 * text for an infected file. Counters are cut to int before they reach the swprintf formats.
 */
#include "app/report_texts.h"

#include "app/texts.h"

#include <cstdint>
#include <cwchar>

namespace {

// The counters as the window's 32-bit "%d" shows them.
int Shown(uint64_t counter)
{
    // Keeps only the low 32 bits, so a counter of 4294967297 shows as 1.
    return static_cast<int>(static_cast<uint32_t>(counter));
}

} // namespace

std::wstring FormatScanCounts(const ScanCounters& counters)
{
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"扫描%d个文件.发现%d个病毒", Shown(counters.filesScanned),
                  Shown(counters.virusesFound));
    return text;
}

std::wstring FormatScanSummary(const ScanCounters& counters)
{
    wchar_t text[128];
    std::swprintf(text, sizeof text / sizeof text[0], L"完成！共扫描文件%d个，发现病毒%d个，清除成功%d个，失败%d个。",
                  Shown(counters.filesScanned), Shown(counters.virusesFound), Shown(counters.repaired),
                  Shown(counters.repairFailed));
    return text;
}

const wchar_t* ResultText(const InfectedFile& file)
{
    switch (file.result) {
    case InfectedFileResult::Repaired:
        return kResultRepaired;
    case InfectedFileResult::Unrepairable:
        // An unrepairable file gets the recycled text only when it went to the recycle bin;
        // anywhere else it gets the not-removed text.
        return file.place == DisposalPlace::RecycleBin ? kResultRecycled : kResultNotRemoved;
    case InfectedFileResult::Infected:
        break;
    }
    // Infected files, and any result outside the listed cases, get the not-removed text.
    return kResultNotRemoved;
}
