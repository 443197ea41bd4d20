#pragma once

#include "dialog/dialog.h"
#include "dialog/dpi.h"
#include "dialog/list_view.h"
#include "filecheck/file_check.h"
#include "app/scan_run.h"
#include "scan/scan_session.h"

#include <shellapi.h>

// The main window: the result list, Start/Stop, Pause/Continue, About, the
// status, counts and current-path lines, and drops of a file or folder. Its
// scan runs are the session's; the window turns its messages into calls of
// the session and shows what the session tells it.
class CSingleCleanDlg : public CDialog, private ScanSessionView {
public:
    // Files are checked with `check` on `checkThreads` threads; tests give
    // their own.
    explicit CSingleCleanDlg(FileCheck& check = DefaultFileCheck(), unsigned checkThreads = DefaultCheckThreads());
    ~CSingleCleanDlg() override;

    // Blocks until no scan thread is alive; for the end of the application,
    // after the window has gone.
    void WaitForScanThreads();

    static FileCheck& DefaultFileCheck();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(WORD id, WORD code) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnDestroyed() override;
    void OnDpiChanged() override;

private:
    // ScanSessionView
    void ClearRows() override;
    void AddRows(const std::vector<InfectedFile>& rows) override;
    void ShowCurrentPath(NativePathView path) override;
    void ShowCounts(const ScanCounters& counters) override;
    void ShowStatus(Status status) override;
    void ShowStartCaption(bool scanning) override;
    void ShowPauseButton(bool enabled, bool paused) override;
    void ShowSummary(const ScanCounters& counters) override;
    void WatchProgress(bool on) override;

    // Inserts the result list's columns, at the widths for the window's DPI.
    void InsertColumns();
    // Gives the result list's columns their widths for the window's DPI.
    void FitColumns();
    void OnDropFiles(HDROP drop);
    void OnPaint();
    void OnAbout();
    void OnUpdatePending();
    void OnBlinkTimer();

    HICON m_hIcon;
    CPicture m_banner;
    CListView m_listResult;
    BYTE m_bBlinkPhase = FALSE;
    BYTE m_bUpdatePending = FALSE;

    WindowScanRunner m_runner;
    ScanSession m_session;
};
