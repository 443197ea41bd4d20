/*
 * Runs a scan on its own thread. StartScan does the library step unless the run is a drop, passes
 * heap start data to a new thread and keeps the thread's handle in the run. ScanThreadProc walks
 * every drive or the dropped item, then posts messages tagged with the run's generation.
 * WindowScanRunner forwards to StartScan and waits on the stored handle.
 */
#include "app/scan_run.h"

#include "delphi/delphi_restore.h"
#include "platform/file_system_redirection.h"
#include "scan/drives.h"
#include "scan/recycle_bin.h"

namespace {

const wchar_t kNoticeText[] =
    L"发现本机Delphi程序文件被篡改！专杀已修复此文件。点击“确定”进行全盘文件扫描。";
const wchar_t kNoticeCaption[] = L"Tovek专杀";

// What StartScan hands to the thread it creates.
struct ScanThreadStart {
    std::shared_ptr<ScanRun> run;
    HWND window;
    FileCheck* check;
    unsigned checkThreads;
};

} // namespace

void RestoreLibraryWithNotice(HWND owner)
{
    // The library step's report: whether any unit was restored.
    class Restored final : public ScanReportSink {
    public:
        void AddResultRow(const InfectedFile&) override {}
        void ReportLibrary(const LibraryRestore& library) override
        {
            // Stays true once any unit reports Restored, so one restored unit among many still
            // shows the notice.
            any = any || library.result == LibraryResult::Restored;
        }
        bool any = false;
    } restored;
    RestoreDelphiLibrary(&restored);
    if (restored.any)
        MessageBoxW(owner, kNoticeText, kNoticeCaption, MB_OK);
}

bool StartScan(HWND window, const std::shared_ptr<ScanRun>& run, FileCheck& check, unsigned checkThreads)
{
    if (!run->dropMode)
        RestoreLibraryWithNotice(window);
    auto start = std::make_unique<ScanThreadStart>(ScanThreadStart{run, window, &check, checkThreads});
    HANDLE thread = CreateThread(nullptr, 0, ScanThreadProc, start.get(), 0, nullptr);
    if (thread == nullptr)
        return false;
    // Released only after CreateThread succeeds, so a failed create frees the start data here; the
    // thread takes it back on its first line.
    start.release(); // the thread's own now
    run->thread = std::shared_ptr<void>(thread, CloseHandle);
    return true;
}

DWORD WINAPI ScanThreadProc(void* parameter)
{
    std::unique_ptr<ScanThreadStart> start(static_cast<ScanThreadStart*>(parameter));
    // The walk lists, checks and repairs the folders as they are on disk.
    const FileSystemRedirectionOff onDisk;
    ScanRun& run = *start->run;
    ScanCounters counters; // the run's own, from zero
    DiskFileSystem files;
    RecycleBinDisposal disposal;
    ScanContext context{run.sync, run.sync, counters, *start->check, disposal, true};

    std::vector<WalkRoot> roots;
    if (!run.dropMode) {
        roots = DriveWalkRoots(true);
    } else if (!run.dropPath.empty()) { // an empty path would name the current folder
        if (std::optional<WalkRoot> root = WindowWalkRoot(run.dropPath))
            roots.push_back(std::move(*root));
    }
    Walker walker(files, WindowWalkPolicy(start->checkThreads), context);
    walker.Walk(roots);

    // A stop request during the walk counts as not completed: only WM_SCAN_THREAD_ENDED is posted,
    // and the exit code is 100 instead of 0.
    const bool completed = !run.sync.StopRequested();
    const HWND window = start->window;
    const unsigned generation = run.generation;
    // The window and generation are copied out first; the start data and its share of the run are
    // freed before either message is posted.
    start.reset();
    if (completed)
        PostMessageW(window, WM_SCAN_COMPLETED, generation, 0);
    PostMessageW(window, WM_SCAN_THREAD_ENDED, generation, 0);
    return completed ? 0 : 100;
}

bool WindowScanRunner::StartScan(const std::shared_ptr<ScanRun>& run)
{
    return ::StartScan(m_hWnd, run, m_check, m_checkThreads);
}

bool WindowScanRunner::WaitForEnd(ScanRun& run, uint32_t milliseconds)
{
    // A run whose thread was never created counts as already ended.
    if (run.thread == nullptr)
        return true;
    const DWORD timeout = milliseconds == kWaitForever ? INFINITE : milliseconds;
    return WaitForSingleObject(run.thread.get(), timeout) == WAIT_OBJECT_0;
}
