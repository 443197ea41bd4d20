#include "scan/scan_session.h"

#include <utility>

bool ScanRunSync::ContinueScan()
{
    std::unique_lock lock(m_lock);
    m_resumed.wait(lock, [this] { return m_stop || !m_paused; });
    return !m_stop;
}

bool ScanRunSync::StopRequested()
{
    std::lock_guard lock(m_lock);
    return m_stop;
}

bool ScanRunSync::PauseRequested()
{
    std::lock_guard lock(m_lock);
    return m_paused;
}

void ScanRunSync::ShowCurrentPath(NativePathView path)
{
    std::lock_guard lock(m_lock);
    m_currentPath.assign(path);
    m_pathChanged = true;
}

void ScanRunSync::ShowScanCounts(const ScanCounters& counters)
{
    std::lock_guard lock(m_lock);
    m_counters = counters;
}

void ScanRunSync::AddResultRow(const InfectedFile& file)
{
    std::lock_guard lock(m_lock);
    m_rows.push_back(file);
}

void ScanRunSync::RequestStop()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_paused = false;
    }
    m_resumed.notify_all(); // a paused thread must see the stop
}

void ScanRunSync::Pause()
{
    std::lock_guard lock(m_lock);
    if (!m_stop)
        m_paused = true;
}

void ScanRunSync::Resume()
{
    {
        std::lock_guard lock(m_lock);
        m_paused = false;
    }
    m_resumed.notify_all();
}

ScanRunSync::Progress ScanRunSync::Take()
{
    std::lock_guard lock(m_lock);
    Progress progress;
    progress.counters = m_counters;
    if (m_pathChanged) {
        progress.currentPath = m_currentPath;
        progress.pathChanged = true;
        m_pathChanged = false;
    }
    progress.rows.swap(m_rows);
    return progress;
}

namespace {

using State = ScanSession::State;

bool IsPaused(State state)
{
    return state == State::WaitingPaused || state == State::StartingPaused || state == State::Paused;
}

// The same step of a start, paused or not.
State WithPause(State state, bool paused)
{
    switch (state) {
    case State::Waiting:
    case State::WaitingPaused:
        return paused ? State::WaitingPaused : State::Waiting;
    case State::Starting:
    case State::StartingPaused:
        return paused ? State::StartingPaused : State::Starting;
    case State::Scanning:
    case State::Paused:
        return paused ? State::Paused : State::Scanning;
    case State::Idle:
        break;
    }
    return state;
}

} // namespace

bool ScanSession::Paused() const
{
    return IsPaused(m_state);
}

void ScanSession::OnStartStop()
{
    if (Scanning())
        Stop(kStopWaitMs);
    else
        Start();
}

void ScanSession::Start()
{
    m_view.ClearRows();
    m_state = State::Waiting;
    // Whatever a stopped run still finishes belongs to a list now cleared.
    for (RetiringRun& retiring : m_retiring)
        retiring.showLateRows = false;
    // A completed run's thread may still be on its way out.
    if (m_current != nullptr)
        m_retiring.push_back({std::move(m_current), false});
    m_shownCounts = {};
    m_view.ShowStartCaption(true);
    m_view.ShowPauseButton(true, false);
    ReapEnded();
    if (m_retiring.empty()) {
        Launch(true);
        return;
    }
    // Waiting, until the last of them ends.
    ShowScanning();
}

void ScanSession::ShowScanning()
{
    m_view.ShowStatus(Paused() ? ScanSessionView::Status::Paused : ScanSessionView::Status::Scanning);
    m_view.ShowCounts(m_shownCounts);
}

void ScanSession::Stop(uint32_t waitMs)
{
    m_state = State::Idle;
    StopCurrentRun(waitMs, true);
    m_view.ShowPauseButton(false, false);
    m_view.ShowStatus(ScanSessionView::Status::Stopped);
    m_view.ShowCounts(m_shownCounts);
    m_view.ShowStartCaption(false);
}

void ScanSession::StopCurrentRun(uint32_t waitMs, bool show)
{
    if (m_current == nullptr)
        return;
    std::shared_ptr<ScanRun> run = std::move(m_current);
    run->sync.RequestStop();
    const bool ended = m_runner.WaitForEnd(*run, waitMs);
    if (show) {
        // The rows and counts reached, the last entry visited.
        Drain(*run);
        m_view.WatchProgress(false);
    }
    if (!ended)
        m_retiring.push_back({std::move(run), show});
}

void ScanSession::Launch(bool showScanning)
{
    m_state = WithPause(State::Starting, Paused());
    const State starting = m_state;
    auto run = std::make_shared<ScanRun>();
    if (++m_lastGeneration == 0)
        ++m_lastGeneration;
    run->generation = m_lastGeneration;
    run->dropMode = m_dropMode;
    if (m_dropMode)
        run->dropPath = m_dropPath;
    if (Paused())
        run->sync.Pause();
    // Current before its start: the library notice lets messages through.
    m_current = run;
    m_view.WatchProgress(true);
    const bool started = m_runner.StartScan(run);
    if (m_current != run) {
        // Stopped or closed during its start: its thread, told to stop
        // before it began, is followed until it has ended.
        if (started && !m_runner.WaitForEnd(*run, 0))
            m_retiring.push_back({std::move(run), false});
        return;
    }
    // A Pause during the start has shown itself.
    const bool untouched = m_state == starting;
    m_state = WithPause(State::Scanning, Paused());
    // A run whose thread could not start leaves the window scanning with
    // nothing running; Stop leaves that state.
    if (!started) {
        m_current.reset();
        m_view.WatchProgress(false);
    }
    if (showScanning && untouched)
        ShowScanning();
}
void ScanSession::Drain(ScanRun& run)
{
    ScanRunSync::Progress progress = run.sync.Take();
    if (!progress.rows.empty())
        m_view.AddRows(progress.rows);
    if (progress.pathChanged)
        m_view.ShowCurrentPath(progress.currentPath);
    ShowCounts(progress.counters);
}

void ScanSession::ShowCounts(const ScanCounters& counters)
{
    if (counters == m_shownCounts)
        return;
    m_shownCounts = counters;
    m_view.ShowCounts(m_shownCounts);
}

void ScanSession::ReapEnded()
{
    for (auto it = m_retiring.begin(); it != m_retiring.end();) {
        if (!m_runner.WaitForEnd(*it->run, 0)) {
            ++it;
            continue;
        }
        if (it->showLateRows)
            Drain(*it->run);
        it = m_retiring.erase(it);
    }
}

void ScanSession::OnPauseContinue()
{
    if (!Scanning())
        return;
    m_state = WithPause(m_state, !Paused());
    if (m_current != nullptr) {
        if (Paused()) {
            m_current->sync.Pause();
            Drain(*m_current);
        } else {
            m_current->sync.Resume();
        }
    }
    m_view.ShowPauseButton(true, Paused());
    m_view.ShowStatus(Paused() ? ScanSessionView::Status::Paused : ScanSessionView::Status::Scanning);
}

void ScanSession::OnDrop(const NativePath& path)
{
    m_dropPath = path;
    m_dropMode = true;
    OnStartStop();
}

void ScanSession::OnProgressTick()
{
    if (m_current != nullptr)
        Drain(*m_current);
}

void ScanSession::OnRunCompleted(unsigned generation)
{
    // A run stopped after it had gone through everything is not completed.
    if (!Scanning() || m_current == nullptr || m_current->generation != generation)
        return;
    m_state = State::Idle;
    Drain(*m_current);
    m_view.WatchProgress(false);
    if (m_current->dropMode)
        m_dropMode = false;
    // Its thread has nothing left to do but end.
    m_retiring.push_back({std::move(m_current), false});
    m_view.ShowStartCaption(false);
    m_view.ShowPauseButton(false, false);
    m_view.ShowStatus(ScanSessionView::Status::Finished);
    m_view.ShowSummary(m_shownCounts);
}

void ScanSession::OnThreadEnded(unsigned generation)
{
    // The thread posts this as its last act, so it may not quite have ended;
    // it has nothing left to do but return.
    for (RetiringRun& retiring : m_retiring)
        if (retiring.run->generation == generation)
            m_runner.WaitForEnd(*retiring.run, ScanRunner::kWaitForever);
    if (m_current != nullptr && m_current->generation == generation) {
        // Ended without completing: nothing runs now; Stop leaves that state.
        m_runner.WaitForEnd(*m_current, ScanRunner::kWaitForever);
        Drain(*m_current);
        m_current.reset();
        m_view.WatchProgress(false);
    }
    ReapEnded();
    if (StartPending() && m_retiring.empty())
        Launch(false);
}

void ScanSession::OnClose()
{
    EndWithTheWindow(kStopWaitMs);
}

void ScanSession::OnDialogEnding()
{
    EndWithTheWindow(0);
}

void ScanSession::EndWithTheWindow(uint32_t waitMs)
{
    m_state = State::Idle;
    StopCurrentRun(waitMs, false);
}

void ScanSession::WaitForAllThreads()
{
    OnDialogEnding();
    for (RetiringRun& retiring : m_retiring) {
        retiring.run->sync.RequestStop();
        m_runner.WaitForEnd(*retiring.run, ScanRunner::kWaitForever);
    }
    m_retiring.clear();
}
