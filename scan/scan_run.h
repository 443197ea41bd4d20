#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

// Messages a scan thread sends to the main window. wParam carries the run's
// generation: the window drops the reports of every run but its current one,
// so nothing of a stopped run lands in the next.
enum : UINT {
    WM_SCAN_CURRENT_PATH = WM_APP + 1, // lParam: const wchar_t* path
    WM_SCAN_COUNTS,                    // lParam: const wchar_t* counts line
    WM_SCAN_STATUS,                    // lParam: const wchar_t* status text
    WM_SCAN_RESULT_ROW,                // lParam: const ScanResultRow*
    WM_SCAN_COMPLETED,                 // the run went through all it had to; sent
    WM_SCAN_THREAD_ENDED,              // posted by every scan thread as its last act
};

struct ScanResultRow {
    const wchar_t* name;
    const wchar_t* result;
    const wchar_t* path;
};

// Pause and stop of one run, shared by the main window and the run's thread.
// The thread looks at them only between two entries of the walk, so it is
// never halted or ended inside a repair or while it holds anything.
class ScanRunControl {
public:
    ScanRunControl();
    ~ScanRunControl();
    ScanRunControl(const ScanRunControl&) = delete;
    ScanRunControl& operator=(const ScanRunControl&) = delete;

    void RequestStop();
    bool StopRequested() const { return m_stop; }
    void Pause();
    void Resume();
    // Waits while paused; false once a stop was requested.
    bool Continue() const;

private:
    std::atomic<bool> m_stop{false};
    HANDLE m_hRunning; // manual-reset event, set while not paused
};

// One scan run: what its thread needs, shared by the thread and the window.
struct ScanRun {
    ~ScanRun();

    HWND window = nullptr;
    UINT generation = 0;
    bool dropMode = false;
    std::wstring dropPath;
    ScanRunControl control;
    HANDLE thread = nullptr;
};

// Called by the walk between two entries: waits while the calling thread's
// run is paused; false once it should stop. Always true outside a run.
bool ContinueScan();

// The library step of a run that is not a drop: restores the Delphi library
// and, when it did, shows the notice owned by `owner` and waits for it.
void RestoreLibraryWithNotice(HWND owner);

// Creates the thread of `run` (stored in run->thread); false when it could
// not be created.
bool CreateScanThread(const std::shared_ptr<ScanRun>& run);

// StartScan: the library step unless the run is a drop, then the thread.
bool StartScan(const std::shared_ptr<ScanRun>& run);

// The scan thread: the dropped path, or every scannable drive; reports go to
// run->window as the messages above.
DWORD WINAPI ScanThreadProc(void* run);
