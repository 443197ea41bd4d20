#pragma once

#include "platform/path.h"
#include "scan/found_file.h"
#include "scan/scan_counters.h"
#include "scan/scan_report_sink.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The hand-over between one run's scan thread and the window. The walk on
// the scan thread reports into it and asks it whether to go on; the window
// takes what has come, on its own thread and at its own pace. Every value
// that passes between the two threads passes here, under one lock, so the
// scan thread never waits for the window and the window never waits for a
// file's check.
class ScanRunSync final : public ScanReportSink, public ScanControl {
public:
    // The scan thread's side.
    bool ContinueScan() override;
    bool ContinueChecking() override { return ContinueScan(); }
    bool StopRequested();
    bool PauseRequested();
    void ShowCurrentPath(NativePathView path) override;
    void ShowScanCounts(const ScanCounters& counters) override;
    void AddResultRow(const InfectedFile& file) override;

    // The window's side.
    void RequestStop();
    void Pause();
    void Resume();

    struct Progress {
        ScanCounters counters;
        NativePath currentPath;
        bool pathChanged = false;
        std::vector<InfectedFile> rows; // in walk order
    };
    // What has come since the last call.
    Progress Take();

private:
    std::mutex m_lock;
    std::condition_variable m_resumed;
    bool m_stop = false;
    bool m_paused = false;
    ScanCounters m_counters;
    NativePath m_currentPath;
    bool m_pathChanged = false;
    std::vector<InfectedFile> m_rows;
};

// One scan run, shared by the session and the run's thread.
struct ScanRun {
    unsigned generation = 0;
    bool dropMode = false;
    NativePath dropPath; // the dropped item; empty for a run over the drives
    ScanRunSync sync;
    std::shared_ptr<void> thread; // the platform's handle of the run's thread
};

// The window as the session drives it.
class ScanSessionView {
public:
    enum class Status { Ready, Scanning, Paused, Stopped, Finished };

    virtual void ClearRows() = 0;
    // Appends rows at the end of the list, in order; those that came since
    // the last call, all at once.
    virtual void AddRows(const std::vector<InfectedFile>& rows) = 0;
    virtual void ShowCurrentPath(NativePathView path) = 0;
    virtual void ShowCounts(const ScanCounters& counters) = 0;
    virtual void ShowStatus(Status status) = 0;
    // The Start button reads "stop" while scanning, "start" otherwise.
    virtual void ShowStartCaption(bool scanning) = 0;
    // The Pause button: enabled or not; reading "continue" while paused.
    virtual void ShowPauseButton(bool enabled, bool paused) = 0;
    // The summary of a completed run; returns once the user has closed it.
    virtual void ShowSummary(const ScanCounters& counters) = 0;
    // Whether the window should call OnProgressTick at a human pace.
    virtual void WatchProgress(bool on) = 0;

protected:
    ~ScanSessionView() = default;
};

// How the session starts the threads of its runs and waits for them.
class ScanRunner {
public:
    static constexpr uint32_t kWaitForever = 0xFFFFFFFF;

    // StartScan: the library step unless the run is a drop, then the run's
    // thread, which posts OnRunCompleted (when it went through all it had to)
    // and then OnThreadEnded to the window. False when no thread started.
    virtual bool StartScan(const std::shared_ptr<ScanRun>& run) = 0;
    // True when the run's thread has ended (or never started) within
    // `milliseconds`.
    virtual bool WaitForEnd(ScanRun& run, uint32_t milliseconds) = 0;

protected:
    ~ScanRunner() = default;
};

// The life of the window's scan runs: idle, scanning, paused, stopping; the
// thread of a stopped run that is still finishing its file ("retiring"); a
// Start that waits for it; the run generations; drop mode. The window turns
// its messages into calls of this class and shows what it is told.
//
// Starting a run may show the library notice, whose message loop lets the
// window's messages through: a Stop, a Pause, a drop or the close box may
// arrive before the start returns. Each is a transition from Starting like
// any other, and a thread started for a run stopped meanwhile retires.
//
// At most one scan thread is alive at a time. Stop and Close ask the running
// thread to stop and wait for it at most kStopWaitMs; a thread still in its
// file then retires: it is never ended by force, since it may be repairing,
// and a new run starts once it has ended. Rows of files it still finishes
// are shown as long as no new run has been started.
class ScanSession {
public:
    static constexpr uint32_t kStopWaitMs = 100;

    ScanSession(ScanSessionView& view, ScanRunner& runner) : m_view(view), m_runner(runner) {}
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // The Start/Stop button.
    void OnStartStop();
    // The Pause/Continue button; nothing unless scanning.
    void OnPauseContinue();
    // An item dropped on the window (empty when its path did not fit): the
    // next run covers it alone, and it is started or the running one stopped.
    void OnDrop(const NativePath& path);
    // The window's progress timer.
    void OnProgressTick();
    // From a run's thread.
    void OnRunCompleted(unsigned generation);
    void OnThreadEnded(unsigned generation);
    // The close box: the running thread gets the Stop wait.
    void OnClose();
    // Enter or Escape ending the window: the thread is told to stop, not waited for.
    void OnDialogEnding();
    // At the end of the application: stops every thread and waits until
    // each has finished its file.
    void WaitForAllThreads();

    // Where the session stands. Every state but Idle shows as scanning, with
    // the Stop and Pause buttons; the *Paused states show as paused.
    enum class State {
        Idle,           // no run is followed
        Waiting,        // Start pressed; a stopped run's thread is still in its file
        WaitingPaused,  // the same, paused: the run will start paused
        Starting,       // the run's start is under way, its notice perhaps showing
        StartingPaused, // the same, paused since it began
        Scanning,
        Paused,
    };
    State CurrentState() const { return m_state; }

    bool Scanning() const { return m_state != State::Idle; }
    bool Paused() const;
    bool StartPending() const { return m_state == State::Waiting || m_state == State::WaitingPaused; }
    bool DropMode() const { return m_dropMode; }
    const NativePath& DropPath() const { return m_dropPath; }
    size_t RetiringCount() const { return m_retiring.size(); }
    bool Running() const { return m_current != nullptr; }

private:
    struct RetiringRun {
        std::shared_ptr<ScanRun> run;
        bool showLateRows; // stopped, and no run started since
    };

    void Start();
    void Stop(uint32_t waitMs);
    // Tells the current run to stop and waits `waitMs` for its thread; a
    // thread still busy then retires. `show`: what it reached is shown.
    void StopCurrentRun(uint32_t waitMs, bool show);
    // The window is going: the run is told to stop, nothing more is shown.
    void EndWithTheWindow(uint32_t waitMs);
    // Starts the run; with `showScanning`, then shows the window scanning,
    // unless a Stop or a Pause came during the start and showed its own.
    void Launch(bool showScanning);
    void ShowScanning();
    void Drain(ScanRun& run);
    void ShowCounts(const ScanCounters& counters);
    void ReapEnded();

    ScanSessionView& m_view;
    ScanRunner& m_runner;
    State m_state = State::Idle;
    bool m_dropMode = false;
    NativePath m_dropPath;
    unsigned m_lastGeneration = 0;
    ScanCounters m_shownCounts;
    std::shared_ptr<ScanRun> m_current; // the run the window follows
    std::vector<RetiringRun> m_retiring;
};
