/*
 * Windows side of a scan run. It lists folders through DirectoryListing behind the walk's
 * file-system interface and starts one thread per run. That thread walks either the dropped path
 * or each scannable drive, using a context built on the run's shared sync object. StartScan runs
 * the Delphi library step on the caller's thread, then hands the thread a start block it owns from
 * then on. The thread posts completion and end messages to the window, tagged with the run's
 * generation.
 */
#include "scan/scan_run.h"

#include "delphi/delphi_restore.h"
#include "platform/directory_listing.h"
#include "platform/file_system_redirection.h"
#include "scan/drives.h"
#include "scan/recycle_bin.h"

namespace {

const wchar_t kNoticeText[] =
    L"发现本机Delphi程序文件被篡改！专杀已修复此文件。点击“确定”进行全盘文件扫描。";
const wchar_t kNoticeCaption[] = L"Tovek专杀";

// Start already positions the listing on its first entry, so the first Next returns that entry
// without advancing, and each later call advances first.
class Win32Listing final : public WalkFileSystem::Listing {
public:
    bool Start(const NativePath& pattern) { return m_listing.Start(pattern); }

    bool Next(WalkFileSystem::Entry& entry) override
    {
        if (!m_first && !m_listing.Next())
            return false;
        m_first = false;
        entry.name = m_listing.FileName();
        entry.directory = m_listing.IsDirectory();
        return true;
    }

private:
    DirectoryListing m_listing;
    bool m_first = true;
};

// What StartScan hands to the thread it creates.
struct ScanThreadStart {
    std::shared_ptr<ScanRun> run;
    HWND window;
    FileCheck* check;
};

} // namespace

bool Win32WalkFileSystem::IsFolderOrUnknown(const NativePath& path)
{
    // Unreadable attributes count as a folder, so the path is listed with a folder pattern rather
    // than as itself.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::unique_ptr<WalkFileSystem::Listing> Win32WalkFileSystem::List(const NativePath& pattern)
{
    auto listing = std::make_unique<Win32Listing>();
    // A failed start gives null, which the walk takes as nothing to list.
    if (!listing->Start(pattern))
        return nullptr;
    return listing;
}

void ForEachScannableDrive(ScanControl& control, const std::function<void(const std::wstring& root)>& visit)
{
    // Each drive's type is asked when the walk comes to it: a drive plugged
    // in while C: is walked is scanned too.
    for (const NativePath& root : DriveRootsBToZ()) {
        if (!IsScannableDrive(root))
            continue;
        // Asked only for drives that pass the type test, and before each visit, so a stop or pause
        // takes effect between two drives.
        if (!control.ContinueScan())
            return;
        visit(root);
    }
}

void RestoreLibraryWithNotice(HWND owner)
{
    if (RestoreDelphiLibrary())
        MessageBoxW(owner, kNoticeText, kNoticeCaption, MB_OK);
}

bool StartScan(HWND window, const std::shared_ptr<ScanRun>& run, FileCheck& check)
{
    if (!run->dropMode)
        RestoreLibraryWithNotice(window);
    // Owned here until the thread exists, so a failed CreateThread frees the block on return.
    auto start = std::make_unique<ScanThreadStart>(ScanThreadStart{run, window, &check});
    HANDLE thread = CreateThread(nullptr, 0, ScanThreadProc, start.get(), 0, nullptr);
    if (thread == nullptr)
        return false;
    start.release(); // the thread's own now
    // The handle is closed when the last share of run->thread goes away, whoever holds it.
    run->thread = std::shared_ptr<void>(thread, CloseHandle);
    return true;
}

DWORD WINAPI ScanThreadProc(void* parameter)
{
    // Takes back ownership of the block StartScan released, freeing it on every way out.
    std::unique_ptr<ScanThreadStart> start(static_cast<ScanThreadStart*>(parameter));
    // The walk lists, checks and repairs the folders as they are on disk.
    const FileSystemRedirectionOff onDisk;
    ScanRun& run = *start->run;
    ScanCounters counters; // the run's own, from zero
    Win32WalkFileSystem files;
    RecycleBinDisposal disposal;
    // run.sync serves as both the control and the report sink, and repair is always on for the
    // window program.
    ScanContext context{run.sync, run.sync, counters, *start->check, disposal, true};

    if (run.dropMode) {
        // An empty path would name the current folder's drive root.
        if (!run.dropPath.empty())
            ScanDirectory(run.dropPath, files, context);
    } else {
        ForEachScannableDrive(run.sync, [&](const std::wstring& root) { ScanDirectory(root, files, context); });
    }

    const bool completed = !run.sync.StopRequested();
    // Copied out before start.reset(), which drops this thread's share of the run and may leave
    // `run` dangling.
    const HWND window = start->window;
    const unsigned generation = run.generation;
    start.reset();
    if (completed)
        PostMessageW(window, WM_SCAN_COMPLETED, generation, 0);
    // Posted whether or not the run completed. The return value is 0 for a finished walk and 100
    // for a stopped one.
    PostMessageW(window, WM_SCAN_THREAD_ENDED, generation, 0);
    return completed ? 0 : 100;
}

bool WindowScanRunner::StartScan(const std::shared_ptr<ScanRun>& run)
{
    return ::StartScan(m_hWnd, run, m_check);
}

bool WindowScanRunner::WaitForEnd(ScanRun& run, uint32_t milliseconds)
{
    // A run with no thread counts as ended at once.
    if (run.thread == nullptr)
        return true;
    const DWORD timeout = milliseconds == kWaitForever ? INFINITE : milliseconds;
    // True only when the thread ends within the timeout; kWaitForever maps to INFINITE above.
    return WaitForSingleObject(run.thread.get(), timeout) == WAIT_OBJECT_0;
}
