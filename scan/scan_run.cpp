#include "scan/scan_run.h"

#include "delphi/delphi_restore.h"
#include "scan/directory_walk.h"
#include "scan/scan_state.h"

namespace {

thread_local const ScanRunControl* t_runControl = nullptr;

// The report sink of a scan thread: every report is sent to the main window
// and handled on its thread. Sending rather than posting keeps the thread in
// step with what the window shows and never floods the window's queue.
class WindowReportSink final : public ScanReportSink {
public:
    WindowReportSink(HWND window, UINT generation) : m_hWnd(window), m_generation(generation) {}

    void ShowCurrentPath(const wchar_t* path) override { Send(WM_SCAN_CURRENT_PATH, path); }
    void ShowScanCounts() override
    {
        const std::wstring text = FormatScanCounts(g_scanCounters.Snapshot());
        Send(WM_SCAN_COUNTS, text.c_str());
    }
    void ShowStatusText(const wchar_t* text) override { Send(WM_SCAN_STATUS, text); }
    void AddResultRow(const wchar_t* name, const wchar_t* path) override
    {
        const ScanResultRow row{name, ResultText(g_lastRepairResult), path};
        Send(WM_SCAN_RESULT_ROW, &row);
    }

private:
    void Send(UINT message, const void* payload) const
    {
        ::SendMessageW(m_hWnd, message, m_generation, reinterpret_cast<LPARAM>(payload));
    }

    HWND m_hWnd;
    UINT m_generation;
};

const wchar_t kNoticeText[] =
    L"发现本机Delphi程序文件被篡改！专杀已修复此文件。点击“确定”进行全盘文件扫描。";
const wchar_t kNoticeCaption[] = L"Tovek专杀";

} // namespace

ScanRunControl::ScanRunControl() : m_hRunning(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

ScanRunControl::~ScanRunControl()
{
    if (m_hRunning != nullptr)
        ::CloseHandle(m_hRunning);
}

void ScanRunControl::RequestStop()
{
    m_stop = true;
    ::SetEvent(m_hRunning); // a paused thread must see the stop
}

void ScanRunControl::Pause()
{
    if (!m_stop)
        ::ResetEvent(m_hRunning);
}

void ScanRunControl::Resume()
{
    ::SetEvent(m_hRunning);
}

bool ScanRunControl::Continue() const
{
    if (!m_stop && m_hRunning != nullptr)
        ::WaitForSingleObject(m_hRunning, INFINITE);
    return !m_stop;
}

ScanRun::~ScanRun()
{
    if (thread != nullptr)
        ::CloseHandle(thread);
}

bool ContinueScan()
{
    return t_runControl == nullptr || t_runControl->Continue();
}

void RestoreLibraryWithNotice(HWND owner)
{
    if (RestoreDelphiLibrary())
        ::MessageBoxW(owner, kNoticeText, kNoticeCaption, MB_OK);
}

bool CreateScanThread(const std::shared_ptr<ScanRun>& run)
{
    // The thread holds its own share of the run until it ends.
    auto* share = new std::shared_ptr<ScanRun>(run);
    run->thread = ::CreateThread(nullptr, 0, ScanThreadProc, share, 0, nullptr);
    if (run->thread == nullptr) {
        delete share;
        return false;
    }
    return true;
}

bool StartScan(const std::shared_ptr<ScanRun>& run)
{
    if (!run->dropMode)
        RestoreLibraryWithNotice(run->window);
    return CreateScanThread(run);
}

DWORD WINAPI ScanThreadProc(void* parameter)
{
    auto* share = static_cast<std::shared_ptr<ScanRun>*>(parameter);
    const std::shared_ptr<ScanRun> run = *share;
    delete share;

    t_runControl = &run->control;
    WindowReportSink sink(run->window, run->generation);
    g_reportSink = &sink;

    if (run->dropMode) {
        g_scanCounters.Reset();
        // An empty path would name the current folder's drive root.
        if (!run->dropPath.empty())
            ScanDirectory(run->dropPath.c_str());
    } else {
        ScanAllDrives();
    }

    const bool completed = !run->control.StopRequested();
    if (completed) {
        // The window finishes the run and shows the summary; the thread ends
        // when the user has closed it.
        ::SendMessageW(run->window, WM_SCAN_COMPLETED, run->generation, 0);
    }
    g_reportSink = nullptr;
    t_runControl = nullptr;
    ::PostMessageW(run->window, WM_SCAN_THREAD_ENDED, run->generation, 0);
    return completed ? 0 : 100;
}
