#include "app/single_clean_dlg.h"

#include "app/dialogs/about.h"
#include "app/dialogs/duty_assert.h"
#include "app/pictures.h"
#include "app/resource.h"
#include "app/report_texts.h"
#include "app/texts.h"
#include "platform/file_system_redirection.h"
#include "platform/folder.h"
#include "platform/win_handles.h"
#include "update/update_check.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace {

constexpr DWORD kListExtendedStyle = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES; // 0x21

// The result list's columns; their widths are the window's own at 96 DPI,
// where together they fill the list.
struct ResultColumn {
    const wchar_t* heading;
    int format;
    int width;
};
constexpr ResultColumn kResultColumns[] = {
    {kColumnName, LVCFMT_LEFT, 105},
    {kColumnResult, LVCFMT_CENTER, 99},
    {kColumnPath, LVCFMT_LEFT, 349},
};
constexpr int kResultColumnsWidth = 105 + 99 + 349;

// The current-path and counts lines follow the walk at a pace a person can
// read, not once for every entry: the scan thread never waits for the window.
constexpr UINT_PTR PROGRESS_TIMER_ID = 2;
constexpr UINT kProgressPeriodMs = 40;

} // namespace

FileCheck& CSingleCleanDlg::DefaultFileCheck()
{
    static DiskFileCheck check;
    return check;
}

CSingleCleanDlg::CSingleCleanDlg(FileCheck& check, unsigned checkThreads)
    : CDialog(IDD_SINGLECLEAN_DIALOG),
      m_hIcon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                             IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED))),
      m_banner(kBannerDrawings), m_runner(check, checkThreads), m_session(*this, m_runner)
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
    m_runner.SetWindow(m_hWnd);
    m_banner.Attach(FirstPicture());
    m_banner.ShowFor(GetDpi());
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

    ShowPauseButton(false, false);
    m_listResult.SetExtendedStyle(kListExtendedStyle);
    InsertColumns();
    ShowStatus(Status::Ready);
    ShowCounts({});

    // The update check; its thread is never waited for.
    UniqueHandle thread(::CreateThread(nullptr, 0, UpdateCheckThreadProc, m_hWnd, 0, nullptr));
    return TRUE;
}

void CSingleCleanDlg::InsertColumns()
{
    int index = 0;
    for (const ResultColumn& column : kResultColumns)
        m_listResult.InsertColumn(index++, column.heading, column.format, column.width);
    FitColumns();
}

// At 96 DPI the columns keep the window's own widths. At another DPI the
// list's size follows the dialog's font, which does not grow by quite the
// factor of the DPI, while the headings grow by that factor: the columns
// share the list's width in the proportions they have at 96 DPI, each at
// least as wide as its heading needs.
void CSingleCleanDlg::FitColumns()
{
    const int count = static_cast<int>(sizeof kResultColumns / sizeof kResultColumns[0]);
    if (GetDpi() == kDefaultDpi) {
        for (int index = 0; index < count; ++index)
            m_listResult.SetColumnWidth(index, kResultColumns[index].width);
        return;
    }
    const int listWidth = m_listResult.ClientWidth();
    int used = 0;
    for (int index = 0; index < count; ++index) {
        const ResultColumn& column = kResultColumns[index];
        const int share = index + 1 < count ? ::MulDiv(column.width, listWidth, kResultColumnsWidth) : listWidth - used;
        const int width = std::max(share, m_listResult.HeadingWidth(column.heading));
        m_listResult.SetColumnWidth(index, width);
        used += width;
    }
}

void CSingleCleanDlg::OnDpiChanged()
{
    m_banner.ShowFor(GetDpi());
    FitColumns();
}

void CSingleCleanDlg::ClearRows()
{
    m_listResult.DeleteAllItems();
}

// Rows are appended in the order they come; the list is never sorted. The
// list is drawn once for the rows of one call: many rows at a time (a
// folder of infected files) would otherwise keep the window from answering.
void CSingleCleanDlg::AddRows(const std::vector<InfectedFile>& rows)
{
    m_listResult.SetRedraw(false);
    for (const InfectedFile& file : rows) {
        const std::wstring name(file.Name());
        const int item = m_listResult.InsertItem(m_listResult.GetItemCount(), name.c_str());
        m_listResult.SetItemText(item, 1, ResultText(file));
        m_listResult.SetItemText(item, 2, file.path.c_str());
    }
    m_listResult.SetRedraw(true);
}

void CSingleCleanDlg::ShowCurrentPath(NativePathView path)
{
    SetDlgItemText(IDC_STATIC_CURPATH, std::wstring(path).c_str());
}

void CSingleCleanDlg::ShowCounts(const ScanCounters& counters)
{
    SetDlgItemText(IDC_STATIC_COUNTS, FormatScanCounts(counters).c_str());
}

void CSingleCleanDlg::ShowStatus(Status status)
{
    // In the order of ScanSessionView::Status.
    static const wchar_t* const kTexts[] = {kStatusReady, kStatusScanning, kStatusPaused, kStatusStopped,
                                            kStatusFinished};
    SetDlgItemText(IDC_STATIC_STATUS, kTexts[static_cast<int>(status)]);
}

void CSingleCleanDlg::ShowStartCaption(bool scanning)
{
    SetDlgItemText(IDC_BTN_START, scanning ? kCaptionStop : kCaptionStart);
}

void CSingleCleanDlg::ShowPauseButton(bool enabled, bool paused)
{
    EnableDlgItem(IDC_BTN_PAUSE, enabled);
    SetDlgItemText(IDC_BTN_PAUSE, paused ? kCaptionContinue : kCaptionPause);
}

// Modal to this window, which takes no input until it is closed.
void CSingleCleanDlg::ShowSummary(const ScanCounters& counters)
{
    const std::wstring summary = FormatScanSummary(counters);
    ::MessageBoxW(m_hWnd, summary.c_str(), kSummaryCaption, MB_OK);
}

void CSingleCleanDlg::WatchProgress(bool on)
{
    if (on)
        ::SetTimer(m_hWnd, PROGRESS_TIMER_ID, kProgressPeriodMs, nullptr);
    else
        ::KillTimer(m_hWnd, PROGRESS_TIMER_ID);
}

bool CSingleCleanDlg::OnCommand(WORD id, WORD code)
{
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_BTN_START:
        m_session.OnStartStop();
        return true;
    case IDC_BTN_PAUSE:
        m_session.OnPauseContinue();
        return true;
    case IDC_BTN_ABOUT:
        OnAbout();
        return true;
    default:
        return false;
    }
}

// Every dropped item has its attributes reset; the last is scanned, whatever
// the length of its path.
void CSingleCleanDlg::OnDropFiles(HDROP drop)
{
    std::wstring last;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        const UINT length = ::DragQueryFileW(drop, index, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        path.resize(::DragQueryFileW(drop, index, path.data(), length + 1));
        // The item the user dropped, not the one a 32-bit program's view of
        // the system folder would put in its place.
        const FileSystemRedirectionOff onDisk;
        ::SetFileAttributesW(SystemPathOf(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        last = std::move(path);
    }
    m_session.OnDrop(last);
    ::DragFinish(drop);
}

// Escape, and Enter on no push button, end the dialog without the Stop
// wait; the scan thread is told to stop, and the application waits for it
// to finish its file before it ends.
void CSingleCleanDlg::OnOK()
{
    m_session.OnDialogEnding();
    CDialog::OnOK();
}

void CSingleCleanDlg::OnCancel()
{
    m_session.OnDialogEnding();
    CDialog::OnCancel();
}

void CSingleCleanDlg::OnDestroyed()
{
    m_session.OnDialogEnding();
}

void CSingleCleanDlg::WaitForScanThreads()
{
    m_session.WaitForAllThreads();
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
    const WindowDC dc(button);
    if (dc.Get() != nullptr) {
        RECT rect;
        ::GetClientRect(button, &rect);
        bool first = true;
        for (const auto& frame : kAboutFrameDrawings) {
            if (!first)
                ::Sleep(10);
            first = false;
            const GdiObject<HBITMAP> bitmap(LoadBitmapForDpi(frame, GetDpi()));
            DrawButtonFrame(bitmap.Get(), rect, dc.Get());
        }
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

INT_PTR CSingleCleanDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, bool& handled)
{
    handled = true;
    switch (message) {
    case WM_SCAN_COMPLETED:
        m_session.OnRunCompleted(static_cast<unsigned>(wParam));
        return 0;
    case WM_SCAN_THREAD_ENDED:
        m_session.OnThreadEnded(static_cast<unsigned>(wParam));
        return 0;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLOSE:
        m_session.OnClose();
        CDialog::OnCancel();
        return 0;
    case WM_DESTROY:
        m_banner.Detach();
        handled = false;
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
        if (wParam == PROGRESS_TIMER_ID) {
            m_session.OnProgressTick();
            return 0;
        }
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
