#include "scan/directory_walk.h"

#include "detect/ascii_case.h"
#include "detect/scan_file.h"
#include "scan/scan_run.h"
#include "scan/scan_state.h"

#include <windows.h>
#include <shellapi.h>

FileCheck g_fileCheck = ScanFileForVirus;

namespace {

class SilentSink final : public ScanReportSink {
public:
    void ShowCurrentPath(const wchar_t*) override {}
    void ShowScanCounts() override {}
    void ShowStatusText(const wchar_t*) override {}
    void AddResultRow(const wchar_t*, const wchar_t*) override {}
};

ScanReportSink& Reporter()
{
    static SilentSink silent;
    return g_reportSink != nullptr ? *g_reportSink : silent;
}

} // namespace

std::wstring ListingPattern(const wchar_t* path)
{
    std::wstring pattern(path);
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return pattern;
    if (!pattern.empty() && pattern.back() == L'\\')
        pattern += L"*.*";
    else
        pattern += L"\\*.*";
    return pattern;
}

bool IsInRecycleBinFolder(std::wstring_view path)
{
    constexpr std::string_view kRecycler = "recycler";
    std::wstring_view head = path.substr(0, 11);
    if (head.size() > kRecycler.size())
        head = head.substr(head.size() - kRecycler.size());
    return EqualsIgnoringAsciiCase(head, kRecycler);
}

bool RecycleInfectedFile()
{
    // The shell takes a list of paths ended by an empty one.
    std::wstring from = g_currentFile.path;
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    if (SHFileOperationW(&operation) != 0 || operation.fAnyOperationsAborted)
        return false;
    // Some failures are reported as success; what counts is that the file
    // is no longer where it was.
    return GetFileAttributesW(g_currentFile.path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

int ProcessFoundFile(const DirectoryListing& entry)
{
    g_currentFile.name = entry.FileName();
    g_currentFile.path = entry.FilePath();

    if (g_fileCheck(g_currentFile.path.c_str(), false) != CheckOutcome::Infected)
        return 0;

    switch (g_fileCheck(g_currentFile.path.c_str(), true)) {
    case CheckOutcome::Repaired:
        ++g_scanCounters.repaired;
        g_lastRepairResult = kRepairResultRepaired;
        break;
    case CheckOutcome::Unrepairable:
        ++g_scanCounters.repairFailed;
        g_lastRepairResult =
            RecycleInfectedFile() ? kRepairResultRecycled : kRepairResultNotRemoved;
        break;
    default:
        // The file changed or became unreadable between the two passes.
        g_lastRepairResult = kRepairResultNotRemoved;
        break;
    }
    return 1;
}

void ScanDirectory(const wchar_t* path)
{
    const std::wstring pattern = ListingPattern(path);
    if (pattern.size() >= kMaxListingPattern)
        return;

    DirectoryListing listing;
    for (bool more = listing.Start(pattern); more; more = listing.Next()) {
        if (!ContinueScan())
            return;
        const std::wstring fullPath = listing.FilePath();
        Reporter().ShowCurrentPath(fullPath.c_str());

        if (listing.IsDirectory()) {
            if (!listing.IsDots()) {
                Reporter().ShowScanCounts();
                ScanDirectory(fullPath.c_str());
            }
            continue;
        }
        if (IsInRecycleBinFolder(fullPath))
            continue;

        g_currentFile.name.clear();
        g_currentFile.path.clear();
        ++g_scanCounters.filesScanned;
        if (ProcessFoundFile(listing) == 1) {
            ++g_scanCounters.virusesFound;
            Reporter().AddResultRow(g_currentFile.name.c_str(), g_currentFile.path.c_str());
        }
        Reporter().ShowScanCounts();
    }
}

void ForEachScannableDrive(void (*visit)(const wchar_t* root))
{
    for (wchar_t letter = L'B'; letter <= L'Z'; ++letter) {
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        const UINT type = GetDriveTypeW(root);
        if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_CDROM)
            continue;
        if (!ContinueScan())
            return;
        visit(root);
    }
}

void ScanAllDrives()
{
    ForEachScannableDrive(ScanDirectory);
}
