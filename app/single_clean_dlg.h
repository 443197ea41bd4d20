#pragma once

#include "dialog/dialog.h"
#include "dialog/list_view.h"
#include "scan/scan_report_sink.h"
#include "scan/scan_run.h"

#include <shellapi.h>

#include <memory>
#include <vector>

// The main window: the result list, Start/Stop, Pause/Continue, About, the
// status, counts and current-path lines, and drops of a file or folder.
//
// At most one scan thread is ever alive. Stop and Close ask the running
// thread to stop and wait for it at most 100 ms; a thread still finishing its
// file then "retires": it is never ended by force, its reports are dropped,
// and a new run starts only once it has ended.
class CSingleCleanDlg : public CDialog, public ScanReportSink {
public:
    CSingleCleanDlg();
    ~CSingleCleanDlg() override;

    // ScanReportSink on the window's own thread; a scan thread's reports
    // arrive as messages and end up here.
    void ShowCurrentPath(const wchar_t* path) override;
    void ShowScanCounts() override;
    void ShowStatusText(const wchar_t* text) override;
    void AddResultRow(const wchar_t* name, const wchar_t* path) override;

    bool IsScanning() const { return m_bScanning; }
    bool IsPaused() const { return m_bPaused; }
    // Blocks until no scan thread is alive; for the end of the application,
    // after the window has gone.
    void WaitForScanThreads();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(WORD id, WORD code) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnDestroyed() override;

private:
    void OnStartStop();
    void OnPauseContinue();
    void OnDropFiles(HDROP drop);
    void OnClose();
    void OnScanCompleted();
    void OnScanThreadEnded(UINT generation);
    void OnPaint();
    void OnAbout();
    void OnUpdatePending();
    void OnBlinkTimer();

    // Appends a row at the end of the result list; the list is never sorted.
    void InsertResultRow(const wchar_t* name, const wchar_t* result, const wchar_t* path);
    void BeginRun();
    void CreateRunThread();
    // Asks the current run to stop and waits for it at most `waitMs`.
    void StopRun(DWORD waitMs);
    bool FromCurrentRun(WPARAM generation) const;

    HICON m_hIcon;
    CListView m_listResult;
    BYTE m_bBlinkPhase = FALSE;
    BYTE m_bUpdatePending = FALSE;
    BOOL m_bDropMode = FALSE;
    wchar_t m_szDropPath[1300] = {};

    bool m_bScanning = false; // ScanState: scanning or idle
    bool m_bPaused = false;
    bool m_bStartPending = false; // a Start waits for a retiring thread
    UINT m_nextGeneration = 0;
    UINT m_currentGeneration = 0; // 0: no run may report
    std::shared_ptr<ScanRun> m_run;
    std::vector<std::shared_ptr<ScanRun>> m_retiring;
};
