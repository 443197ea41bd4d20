#pragma once

// The window program's scan runs on Windows: the drives, StartScan and the
// scan thread.

#include "filecheck/file_check.h"
#include "scan/scan_session.h"
#include "scan/walk.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Posted by a scan thread to the main window; wParam carries the run's
// generation.
enum : UINT {
    WM_SCAN_COMPLETED = WM_APP + 1, // the run went through all it had to
    WM_SCAN_THREAD_ENDED,           // the thread's last act
};

// The library step of a run that is not a drop: restores the Delphi library
// and, when it did, shows the notice owned by `owner` and waits for it.
void RestoreLibraryWithNotice(HWND owner);

// StartScan: the library step unless the run is a drop, then the run's
// thread, which checks files with `check` on `checkThreads` threads and
// reports to `window`. False when the thread could not be created.
bool StartScan(HWND window, const std::shared_ptr<ScanRun>& run, FileCheck& check, unsigned checkThreads);

// The body of a scan thread: the dropped item, or every scannable drive.
// Its parameter is what StartScan gave it; it owns it.
DWORD WINAPI ScanThreadProc(void* start);

// The session's runner for the main window.
class WindowScanRunner final : public ScanRunner {
public:
    WindowScanRunner(FileCheck& check, unsigned checkThreads) : m_check(check), m_checkThreads(checkThreads) {}
    void SetWindow(HWND window) { m_hWnd = window; }

    bool StartScan(const std::shared_ptr<ScanRun>& run) override;
    bool WaitForEnd(ScanRun& run, uint32_t milliseconds) override;

private:
    HWND m_hWnd = nullptr;
    FileCheck& m_check;
    unsigned m_checkThreads;
};
