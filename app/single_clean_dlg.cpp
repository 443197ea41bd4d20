#include "app/single_clean_dlg.h"

#include "app/dialogs/about.h"
#include "app/dialogs/duty_assert.h"
#include "app/resource.h"
#include "app/texts.h"
#include "scan/scan_state.h"
#include "update/update_check.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

namespace {

constexpr DWORD kStopWaitMs = 100;
constexpr DWORD kListExtendedStyle = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES; // 0x21

// Waits for `thread` at most `timeoutMs` (INFINITE: without limit), handling
// the messages other threads send meanwhile: a scan thread blocked in a
// report to this window could otherwise never reach its end.
bool WaitForThreadEnd(HANDLE thread, DWORD timeoutMs)
{
    if (thread == nullptr)
        return true;
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG now = ::GetTickCount64();
            left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0)
            return true;
        if (woken != WAIT_OBJECT_0 + 1)
            return false;
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

bool HasEnded(const std::shared_ptr<ScanRun>& run)
{
    return run->thread == nullptr || ::WaitForSingleObject(run->thread, 0) == WAIT_OBJECT_0;
}

} // namespace

CSingleCleanDlg::CSingleCleanDlg()
    : CDialog(IDD_SINGLECLEAN_DIALOG),
      m_hIcon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                             IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED)))
{
}

CSingleCleanDlg::~CSingleCleanDlg()
{
    if (m_hWnd != nullptr)
        ::DestroyWindow(m_hWnd);
    WaitForScanThreads();
}

BOOL CSingleCleanDlg::OnInitDialog()
{
    m_listResult.Attach(GetDlgItem(IDC_LIST_RESULT));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    m_bBlinkPhase = FALSE;
    m_bUpdatePending = FALSE;

    // The disclaimer, before the window has its columns; it is owned by this
    // window, not yet visible. Its result does not matter: Give up never
    // returns, and Escape goes on as Agree does.
    CDutyAssert disclaimer(m_hWnd);
    disclaimer.DoModal();

    EnableDlgItem(IDC_BTN_PAUSE, false);
    SetDlgItemText(IDC_BTN_PAUSE, kCaptionPause);
    m_listResult.SetExtendedStyle(kListExtendedStyle);
    m_listResult.InsertColumn(0, kColumnName, LVCFMT_LEFT, 105);
    m_listResult.InsertColumn(1, kColumnResult, LVCFMT_CENTER, 99);
    m_listResult.InsertColumn(2, kColumnPath, LVCFMT_LEFT, 349);
    ShowStatusText(kStatusReady);
    ShowScanCounts();

    // The update check; its thread is never waited for.
    if (HANDLE thread = ::CreateThread(nullptr, 0, UpdateCheckThreadProc, m_hWnd, 0, nullptr))
        ::CloseHandle(thread);
    return TRUE;
}

void CSingleCleanDlg::ShowCurrentPath(const wchar_t* path)
{
    SetDlgItemText(IDC_STATIC_CURPATH, path);
}

void CSingleCleanDlg::ShowScanCounts()
{
    SetDlgItemText(IDC_STATIC_COUNTS, FormatScanCounts(g_scanCounters.Snapshot()).c_str());
}

void CSingleCleanDlg::ShowStatusText(const wchar_t* text)
{
    SetDlgItemText(IDC_STATIC_STATUS, text);
}

void CSingleCleanDlg::AddResultRow(const wchar_t* name, const wchar_t* path)
{
    InsertResultRow(name, ResultText(g_lastRepairResult), path);
}

void CSingleCleanDlg::InsertResultRow(const wchar_t* name, const wchar_t* result, const wchar_t* path)
{
    const int item = m_listResult.InsertItem(m_listResult.GetItemCount(), name);
    m_listResult.SetItemText(item, 1, result);
    m_listResult.SetItemText(item, 2, path);
}

bool CSingleCleanDlg::OnCommand(WORD id, WORD code)
{
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_BTN_START:
        OnStartStop();
        return true;
    case IDC_BTN_PAUSE:
        OnPauseContinue();
        return true;
    case IDC_BTN_ABOUT:
        OnAbout();
        return true;
    default:
        return false;
    }
}

void CSingleCleanDlg::OnStartStop()
{
    if (!m_bScanning) {
        m_listResult.DeleteAllItems();
        m_bScanning = true;
        g_scanCounters.Reset();
        SetDlgItemText(IDC_BTN_START, kCaptionStop);
        EnableDlgItem(IDC_BTN_PAUSE, true);
        BeginRun();
        ShowStatusText(kStatusScanning);
        ShowScanCounts();
        return;
    }

    m_bScanning = false;
    StopRun(kStopWaitMs);
    EnableDlgItem(IDC_BTN_PAUSE, false);
    SetDlgItemText(IDC_BTN_PAUSE, kCaptionPause);
    m_bPaused = false;
    ShowStatusText(kStatusStopped);
    ShowScanCounts();
    SetDlgItemText(IDC_BTN_START, kCaptionStart);
}

void CSingleCleanDlg::BeginRun()
{
    m_currentGeneration = ++m_nextGeneration;
    if (m_currentGeneration == 0)
        m_currentGeneration = ++m_nextGeneration;
    if (!m_bDropMode)
        RestoreLibraryWithNotice(m_hWnd);
    // A stopped thread may still be finishing its last file, and a completed
    // one is still on its way out after its summary (it clears the process-
    // wide report sink as it leaves); the new run starts when it has ended,
    // never beside it.
    if (m_run != nullptr) {
        m_retiring.push_back(m_run);
        m_run.reset();
    }
    std::erase_if(m_retiring, HasEnded);
    if (m_retiring.empty())
        CreateRunThread();
    else
        m_bStartPending = true;
}

void CSingleCleanDlg::CreateRunThread()
{
    m_bStartPending = false;
    auto run = std::make_shared<ScanRun>();
    run->window = m_hWnd;
    run->generation = m_currentGeneration;
    run->dropMode = m_bDropMode != FALSE;
    run->dropPath = m_szDropPath;
    if (m_bPaused)
        run->control.Pause();
    // A failed creation leaves the window scanning with nothing running;
    // Stop leaves that state.
    if (CreateScanThread(run))
        m_run = run;
}

void CSingleCleanDlg::StopRun(DWORD waitMs)
{
    m_currentGeneration = 0;
    m_bStartPending = false;
    if (m_run == nullptr)
        return;
    m_run->control.RequestStop();
    if (!WaitForThreadEnd(m_run->thread, waitMs))
        m_retiring.push_back(m_run);
    m_run.reset();
}

void CSingleCleanDlg::OnPauseContinue()
{
    if (!m_bScanning)
        return;
    m_bPaused = !m_bPaused;
    SetDlgItemText(IDC_BTN_PAUSE, m_bPaused ? kCaptionContinue : kCaptionPause);
    ShowStatusText(m_bPaused ? kStatusPaused : kStatusScanning);
    if (m_run != nullptr) {
        if (m_bPaused)
            m_run->control.Pause();
        else
            m_run->control.Resume();
    }
}

void CSingleCleanDlg::OnDropFiles(HDROP drop)
{
    m_szDropPath[0] = L'\0';
    m_bDropMode = TRUE;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        const UINT length = ::DragQueryFileW(drop, index, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        path.resize(::DragQueryFileW(drop, index, path.data(), length + 1));
        // A path cut short would name another file; one that does not fit
        // is not kept, but its attributes are reset like every other's.
        const size_t capacity = sizeof m_szDropPath / sizeof m_szDropPath[0];
        if (path.size() < capacity)
            std::wcscpy(m_szDropPath, path.c_str());
        else
            m_szDropPath[0] = L'\0';
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    OnStartStop();
    ::DragFinish(drop);
}

void CSingleCleanDlg::OnClose()
{
    StopRun(kStopWaitMs);
    CDialog::OnCancel();
}

// Escape, and Enter on no push button, end the dialog without waiting; the
// scan thread is still told to stop, and the application waits for it to
// finish its file before it ends.
void CSingleCleanDlg::OnOK()
{
    StopRun(0);
    CDialog::OnOK();
}

void CSingleCleanDlg::OnCancel()
{
    StopRun(0);
    CDialog::OnCancel();
}

void CSingleCleanDlg::OnDestroyed()
{
    StopRun(0);
}

bool CSingleCleanDlg::FromCurrentRun(WPARAM generation) const
{
    return m_currentGeneration != 0 && generation == m_currentGeneration;
}

void CSingleCleanDlg::OnScanCompleted()
{
    m_bScanning = false;
    m_currentGeneration = 0;
    SetDlgItemText(IDC_BTN_START, kCaptionStart);
    EnableDlgItem(IDC_BTN_PAUSE, false);
    ShowStatusText(kStatusFinished);
    if (m_run != nullptr && m_run->dropMode)
        m_bDropMode = FALSE;
    // The summary is modal to this window, which takes no input until it is
    // closed; the scan thread ends after that.
    const std::wstring summary = FormatScanSummary(g_scanCounters.Snapshot());
    ::MessageBoxW(m_hWnd, summary.c_str(), kSummaryCaption, MB_OK);
}

void CSingleCleanDlg::OnScanThreadEnded(UINT generation)
{
    // The thread posts this as its last act, so it may not have ended yet;
    // it has nothing left to do but return. Unless that is waited for here,
    // a Start pending on it would never come, as no message follows.
    const auto posted = [generation](const std::shared_ptr<ScanRun>& run) {
        return run->generation == generation;
    };
    if (m_run != nullptr && posted(m_run))
        WaitForThreadEnd(m_run->thread, INFINITE);
    for (const auto& run : m_retiring)
        if (posted(run))
            WaitForThreadEnd(run->thread, INFINITE);
    if (m_run != nullptr && HasEnded(m_run))
        m_run.reset();
    std::erase_if(m_retiring, HasEnded);
    if (m_bStartPending && m_retiring.empty() && m_bScanning) {
        // The last file of the stopped run may have counted.
        g_scanCounters.Reset();
        ShowScanCounts();
        CreateRunThread();
    }
}

void CSingleCleanDlg::WaitForScanThreads()
{
    if (m_run != nullptr) {
        m_run->control.RequestStop();
        m_retiring.push_back(m_run);
        m_run.reset();
    }
    for (const auto& run : m_retiring) {
        run->control.RequestStop();
        WaitForThreadEnd(run->thread, INFINITE);
    }
    m_retiring.clear();
}

void CSingleCleanDlg::OnAbout()
{
    CAbout about(m_hWnd);
    about.DoModal();
    // Whatever closed the box, the pending update is announced now.
    ::KillTimer(m_hWnd, UPDATE_TIMER_ID);
    if (m_bUpdatePending) {
        SetDlgItemText(IDC_BTN_ABOUT, kCaptionAbout);
        OpenDownloadPage();
        m_bUpdatePending = FALSE;
    }
}

void CSingleCleanDlg::OnUpdatePending()
{
    m_bUpdatePending = TRUE;
    ::SetTimer(m_hWnd, UPDATE_TIMER_ID, kBlinkPeriodMs, nullptr);
}

// Every other tick draws the animation over the About button, ending on its
// last frame; the ticks between restore the button's own look.
void CSingleCleanDlg::OnBlinkTimer()
{
    if (!m_bBlinkPhase) {
        SetDlgItemText(IDC_BTN_ABOUT, kCaptionAbout);
        m_bBlinkPhase = TRUE;
        return;
    }
    HWND button = GetDlgItem(IDC_BTN_ABOUT);
    if (HDC dc = ::GetDC(button)) {
        RECT rect;
        ::GetClientRect(button, &rect);
        const int frames[] = {IDB_ABOUT_FRAME1, IDB_ABOUT_FRAME2, IDB_ABOUT_FRAME3, IDB_ABOUT_FRAME4,
                              IDB_ABOUT_FRAME5};
        for (size_t n = 0; n < sizeof frames / sizeof frames[0]; ++n) {
            if (n > 0)
                ::Sleep(10);
            auto bitmap = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                           MAKEINTRESOURCEW(frames[n]), IMAGE_BITMAP, 0, 0, 0));
            DrawButtonFrame(bitmap, rect, dc);
            if (bitmap != nullptr)
                ::DeleteObject(bitmap);
        }
        ::ReleaseDC(button, dc);
    }
    m_bBlinkPhase = FALSE;
}

void CSingleCleanDlg::OnPaint()
{
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    ::SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &paint);
}

INT_PTR CSingleCleanDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = true;
    switch (message) {
    case WM_SCAN_CURRENT_PATH:
        if (FromCurrentRun(wParam))
            ShowCurrentPath(reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    case WM_SCAN_COUNTS:
        if (FromCurrentRun(wParam))
            SetDlgItemText(IDC_STATIC_COUNTS, reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    case WM_SCAN_STATUS:
        if (FromCurrentRun(wParam))
            ShowStatusText(reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    case WM_SCAN_RESULT_ROW:
        if (FromCurrentRun(wParam)) {
            const auto* row = reinterpret_cast<const ScanResultRow*>(lParam);
            InsertResultRow(row->name, row->result, row->path);
        }
        return 0;
    case WM_SCAN_COMPLETED:
        if (FromCurrentRun(wParam))
            OnScanCompleted();
        return 0;
    case WM_SCAN_THREAD_ENDED:
        OnScanThreadEnded(static_cast<UINT>(wParam));
        return 0;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_PAINT:
        if (::IsIconic(m_hWnd)) {
            OnPaint();
            return 0;
        }
        break;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_UPDATE_PENDING:
        OnUpdatePending();
        return 0;
    case WM_TIMER:
        if (wParam == UPDATE_TIMER_ID && m_bUpdatePending) {
            OnBlinkTimer();
            return 0;
        }
        break;
    default:
        break;
    }
    handled = false;
    return 0;
}
