// The window program's scan session as a table of event sequences: each step
// is what the window or a run's thread tells the session, what the session
// then has the window show and the runner do, and the state it is in after.
// Threads are stand-ins whose end the steps decide.

#include "scan/scan_session.h"
#include "tests/support/ascii_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Counts(const ScanCounters& counters)
{
    std::ostringstream text;
    text << counters.filesScanned << "/" << counters.virusesFound << "/" << counters.repaired << "/"
         << counters.repairFailed;
    return text.str();
}

// Everything the session has the window show and the runner do, one line each.
using Log = std::vector<std::string>;

class RecordingView final : public ScanSessionView {
public:
    explicit RecordingView(Log& log) : m_log(log) {}

    void ClearRows() override { m_log.push_back("rows cleared"); }
    void AddRows(const std::vector<InfectedFile>& rows) override
    {
        for (const InfectedFile& file : rows)
            m_log.push_back("row " + AsciiText(file.Name()));
    }
    void ShowCurrentPath(NativePathView path) override { m_log.push_back("path " + AsciiText(path)); }
    void ShowCounts(const ScanCounters& counters) override { m_log.push_back("counts " + Counts(counters)); }
    void ShowStatus(Status status) override
    {
        static const char* const kNames[] = {"ready", "scanning", "paused", "stopped", "finished"};
        m_log.push_back(std::string("status ") + kNames[static_cast<int>(status)]);
    }
    void ShowStartCaption(bool scanning) override { m_log.push_back(scanning ? "caption stop" : "caption start"); }
    void ShowPauseButton(bool enabled, bool paused) override
    {
        m_log.push_back(std::string(enabled ? "pause enabled" : "pause disabled") +
                        (paused ? " continue" : " pause"));
    }
    void ShowSummary(const ScanCounters& counters) override { m_log.push_back("summary " + Counts(counters)); }
    void WatchProgress(bool on) override { m_log.push_back(on ? "watch on" : "watch off"); }

private:
    Log& m_log;
};

// Threads that end when told to stop, unless a step keeps them busy in a
// file; one that completed ends when a step says so.
class FakeRunner final : public ScanRunner {
public:
    explicit FakeRunner(Log& log) : m_log(log) {}

    bool StartScan(const std::shared_ptr<ScanRun>& run) override
    {
        std::string line = "start run " + std::to_string(run->generation);
        line += run->dropMode ? " drop " + AsciiText(run->dropPath) : " drives";
        if (!!run->sync.PauseRequested())
            line += " paused";
        m_log.push_back(line);
        // The library notice's message loop: the window's messages go on
        // before the thread exists.
        if (duringStart) {
            std::function<void()> event = std::move(duringStart);
            duringStart = nullptr;
            event();
        }
        if (failStarts)
            return false;
        runs[run->generation] = run;
        alive.insert(run->generation);
        return true;
    }

    bool WaitForEnd(ScanRun& run, uint32_t milliseconds) override
    {
        const unsigned generation = run.generation;
        if (milliseconds != 0)
            m_log.push_back("wait run " + std::to_string(generation) + " " +
                            (milliseconds == kWaitForever ? std::string("forever")
                                                          : std::to_string(milliseconds) + " ms"));
        if (alive.count(generation) == 0)
            return true;
        const bool stopped = run.sync.StopRequested() && busy.count(generation) == 0 &&
                             exiting.count(generation) == 0;
        if (stopped || milliseconds == kWaitForever) {
            alive.erase(generation);
            return true;
        }
        return false;
    }

    bool failStarts = false;
    std::function<void()> duringStart; // an event handled inside the next start
    std::map<unsigned, std::shared_ptr<ScanRun>> runs;
    std::set<unsigned> alive;
    std::set<unsigned> busy;    // in a file: it ends only once that is done
    std::set<unsigned> exiting; // completed: it ends when a step says so

private:
    Log& m_log;
};

struct Step {
    std::string event;
    Log log;           // what the event made the session do, in order
    std::string state; // the session after it
};

struct SessionCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const SessionCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string StateOf(const ScanSession& session)
{
    std::string state = session.Scanning() ? "scanning" : "idle";
    if (session.Paused())
        state += " paused";
    if (session.StartPending())
        state += " pending";
    if (session.Running())
        state += " running";
    if (session.RetiringCount() != 0)
        state += " retiring=" + std::to_string(session.RetiringCount());
    if (session.DropMode())
        state += " drop=" + AsciiText(session.DropPath());
    return state;
}

class Session : public ::testing::TestWithParam<SessionCase> {
protected:
    Session() : m_view(m_log), m_runner(m_log), m_session(m_view, m_runner) {}

    ~Session() override
    {
        for (Reader& reader : m_readers)
            reader.thread.join();
    }

    // Events: start, pause, drop PATH, tick, close, end-dialog, quit,
    // fail-starts (no thread can be created from then on), during-start
    // EVENT (EVENT arrives while the next start shows its notice);
    // for run N: file N NAME (its walk reaches an infected file), busy N (it
    // is inside a file), done N (that file is done), read N (one of its
    // checking threads is about to read a file ahead of the walk), complete N
    // (it went through everything and posts its completion), ended N (its
    // end arrives).
    void Apply(const std::string& event)
    {
        ApplyEvent(event);
        NoteReaders();
    }

    // Readers that went on or stopped since the last step, in the log; the
    // rest wait. A reader that does not return within the patience waits.
    void NoteReaders()
    {
        for (Reader& reader : m_readers) {
            if (reader.noted)
                continue;
            if (reader.done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
                continue;
            reader.noted = true;
            m_log.push_back("read " + std::to_string(reader.run) + (reader.done.get() ? " goes on" : " stops"));
        }
    }

    size_t ReadersWaiting() const
    {
        return static_cast<size_t>(
            std::count_if(m_readers.begin(), m_readers.end(), [](const Reader& reader) { return !reader.noted; }));
    }

    void ApplyEvent(const std::string& event)
    {
        std::istringstream words(event);
        std::string verb;
        std::string argument;
        words >> verb >> argument;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest.front() == ' ')
            rest.erase(0, 1);
        const unsigned run = static_cast<unsigned>(std::strtoul(argument.c_str(), nullptr, 10));
        if (verb == "start") {
            m_session.OnStartStop();
        } else if (verb == "pause") {
            m_session.OnPauseContinue();
        } else if (verb == "drop") {
            m_session.OnDrop(AsciiPath(argument));
        } else if (verb == "tick") {
            m_session.OnProgressTick();
        } else if (verb == "close") {
            m_session.OnClose();
        } else if (verb == "end-dialog") {
            m_session.OnDialogEnding();
        } else if (verb == "fail-starts") {
            m_runner.failStarts = true;
        } else if (verb == "during-start") {
            const std::string inner = argument + (rest.empty() ? "" : " " + rest);
            m_runner.duringStart = [this, inner] { ApplyEvent(inner); };
        } else if (verb == "quit") {
            m_session.WaitForAllThreads();
        } else if (verb == "file") {
            ScanRun& scanRun = *m_runner.runs.at(run);
            ScanCounters& counters = m_walkCounters[run];
            InfectedFile file;
            file.path = AsciiPath(rest);
            file.nameStart = rest.find_last_of('\\') + 1;
            file.result = InfectedFileResult::Repaired;
            ++counters.filesScanned;
            ++counters.virusesFound;
            ++counters.repaired;
            scanRun.sync.ShowCurrentPath(file.path);
            scanRun.sync.AddResultRow(file);
            scanRun.sync.ShowScanCounts(counters);
        } else if (verb == "read") {
            ScanRun* scanRun = m_runner.runs.at(run).get();
            std::packaged_task<bool()> task([scanRun] { return scanRun->sync.ContinueChecking(); });
            Reader& reader = m_readers.emplace_back();
            reader.run = run;
            reader.done = task.get_future();
            reader.thread = std::thread(std::move(task));
        } else if (verb == "busy") {
            m_runner.busy.insert(run);
        } else if (verb == "done") {
            m_runner.busy.erase(run);
        } else if (verb == "complete") {
            m_runner.exiting.insert(run);
            m_session.OnRunCompleted(run);
        } else if (verb == "ended") {
            m_runner.busy.erase(run);
            m_runner.exiting.erase(run);
            m_runner.alive.erase(run);
            m_session.OnThreadEnded(run);
        } else {
            FAIL() << "unknown event " << event;
        }
    }

    // A checking thread of a run, asking whether to read its next file.
    struct Reader {
        unsigned run = 0;
        std::future<bool> done;
        std::thread thread;
        bool noted = false;
    };

    Log m_log;
    RecordingView m_view;
    FakeRunner m_runner;
    ScanSession m_session;
    std::map<unsigned, ScanCounters> m_walkCounters;
    std::list<Reader> m_readers;
};

TEST_P(Session, EachEventLeavesTheWindowAndTheRunsAsTheTableSays)
{
    for (const Step& step : GetParam().steps) {
        m_log.clear();
        Apply(step.event);
        EXPECT_EQ(m_log, step.log) << "after \"" << step.event << "\"";
        std::string state = StateOf(m_session);
        if (ReadersWaiting() != 0)
            state += " reading=" + std::to_string(ReadersWaiting());
        EXPECT_EQ(state, step.state) << "after \"" << step.event << "\"";
        if (::testing::Test::HasFailure())
            return;
    }
}

// What a Start shows, around the start of run N.
Log Starting(const std::string& runStart)
{
    return {"rows cleared", "caption stop", "pause enabled pause", "watch on", runStart, "status scanning", "counts 0/0/0/0"};
}

// What Stop shows after its wait for run N.
Log Stopping(unsigned run, Log drained = {})
{
    Log log{"wait run " + std::to_string(run) + " 100 ms"};
    log.insert(log.end(), drained.begin(), drained.end());
    for (const char* line : {"watch off", "pause disabled pause", "status stopped"})
        log.push_back(line);
    return log;
}

// What a completion shows after the run's last rows and counts.
Log Finishing(const std::string& summary)
{
    return {"watch off", "caption start", "pause disabled pause", "status finished", "summary " + summary};
}

Log With(Log log, std::initializer_list<std::string> more)
{
    log.insert(log.end(), more.begin(), more.end());
    return log;
}

Log With(Log log, const Log& more)
{
    log.insert(log.end(), more.begin(), more.end());
    return log;
}

const Log kStopped = {"pause disabled pause", "status stopped"};

INSTANTIATE_TEST_SUITE_P(
    Sequences, Session,
    ::testing::Values(
        SessionCase{"StartThenStop",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"file 1 C:\\a.exe", {}, "scanning running"},
                     {"tick", {"row a.exe", "path C:\\a.exe", "counts 1/1/1/0"}, "scanning running"},
                     {"start", With(Stopping(1), {"counts 1/1/1/0", "caption start"}), "idle"},
                     {"ended 1", {}, "idle"}}},
        SessionCase{"PauseContinueThenStopWhilePaused",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"file 1 C:\\a.exe", {}, "scanning running"},
                     // Paused, the window shows where the walk stands at once.
                     {"pause",
                      {"row a.exe", "path C:\\a.exe", "counts 1/1/1/0", "pause enabled continue", "status paused"},
                      "scanning paused running"},
                     {"pause", {"pause enabled pause", "status scanning"}, "scanning running"},
                     {"pause", {"pause enabled continue", "status paused"}, "scanning paused running"},
                     {"start", With(Stopping(1), {"counts 1/1/1/0", "caption start"}), "idle"},
                     // The next run starts running, not paused.
                     {"start", Starting("start run 2 drives"), "scanning running"}}},
        // Files are read ahead of the walk on several threads: while paused
        // they read nothing more, Continue lets them go on, Stop sends them
        // home without reading.
        SessionCase{"PauseHoldsTheReadsAheadUntilContinue",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"read 1", {"read 1 goes on"}, "scanning running"},
                     {"pause", {"pause enabled continue", "status paused"}, "scanning paused running"},
                     {"read 1", {}, "scanning paused running reading=1"},
                     {"read 1", {}, "scanning paused running reading=2"},
                     {"tick", {}, "scanning paused running reading=2"},
                     {"pause", {"pause enabled pause", "status scanning", "read 1 goes on", "read 1 goes on"},
                      "scanning running"}}},
        SessionCase{"StopSendsTheReadsAheadHomeUnread",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"pause", {"pause enabled continue", "status paused"}, "scanning paused running"},
                     {"read 1", {}, "scanning paused running reading=1"},
                     {"start", With(Stopping(1), {"counts 0/0/0/0", "caption start", "read 1 stops"}), "idle"},
                     {"read 1", {"read 1 stops"}, "idle"}}},
        SessionCase{"CloseWhilePausedSendsTheReadsAheadHome",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"pause", {"pause enabled continue", "status paused"}, "scanning paused running"},
                     {"read 1", {}, "scanning paused running reading=1"},
                     {"busy 1", {}, "scanning paused running reading=1"},
                     {"close", {"wait run 1 100 ms", "read 1 stops"}, "idle retiring=1"},
                     {"quit", {"wait run 1 forever"}, "idle"}}},
        SessionCase{"PauseDoesNothingWhileIdle", {{"pause", {}, "idle"}, {"tick", {}, "idle"}}},
        SessionCase{"CompletionShowsEverythingThenTheSummary",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"file 1 C:\\a.exe", {}, "scanning running"},
                     {"file 1 D:\\b.exe", {}, "scanning running"},
                     {"complete 1",
                      With({"row a.exe", "row b.exe", "path D:\\b.exe", "counts 2/2/2/0"},
                           {"watch off", "caption start", "pause disabled pause", "status finished",
                            "summary 2/2/2/0"}),
                      "idle retiring=1"},
                     {"ended 1", {"wait run 1 forever"}, "idle"}}},
        // Pause takes effect between entries: pressed while the last file is
        // checked, it lets the run complete, which leaves no trace of it.
        SessionCase{"PauseArrivingAsTheRunCompletes",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"pause", {"pause enabled continue", "status paused"}, "scanning paused running"},
                     {"complete 1", Finishing("0/0/0/0"), "idle retiring=1"},
                     {"ended 1", {"wait run 1 forever"}, "idle"},
                     {"start", Starting("start run 2 drives"), "scanning running"}}},
        // Messages of a run that is no longer the current one change nothing;
        // a current thread that ends without completing leaves nothing running.
        SessionCase{"CompletionAndEndOfAStoppedRunAreStale",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"start", With(Stopping(1), {"counts 0/0/0/0", "caption start"}), "idle"},
                     {"complete 1", {}, "idle"},
                     {"start", Starting("start run 2 drives"), "scanning running"},
                     {"complete 1", {}, "scanning running"},
                     {"ended 1", {}, "scanning running"},
                     {"ended 2", {"wait run 2 forever", "watch off"}, "scanning"}}},
        // A stopped thread still in its file retires: the next Start waits
        // for it, and its file's row does not land in the new list.
        SessionCase{"StartWhileAThreadRetires",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"busy 1", {}, "scanning running"},
                     {"start", With(Stopping(1), {"counts 0/0/0/0", "caption start"}), "idle retiring=1"},
                     {"start",
                      {"rows cleared", "caption stop", "pause enabled pause", "status scanning", "counts 0/0/0/0"},
                      "scanning pending retiring=1"},
                     {"tick", {}, "scanning pending retiring=1"},
                     {"file 1 C:\\late.exe", {}, "scanning pending retiring=1"},
                     {"ended 1", {"wait run 1 forever", "watch on", "start run 2 drives"}, "scanning running"}}},
        // Without a new Start, the retiring run's last file gets its row and
        // its count once the thread is done.
        SessionCase{"RowOfTheFileAStoppedRunFinishes",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"file 1 C:\\a.exe", {}, "scanning running"},
                     {"busy 1", {}, "scanning running"},
                     {"start",
                      With(Stopping(1, {"row a.exe", "path C:\\a.exe", "counts 1/1/1/0"}),
                           {"counts 1/1/1/0", "caption start"}),
                      "idle retiring=1"},
                     {"file 1 C:\\late.exe", {}, "idle retiring=1"},
                     {"ended 1",
                      {"wait run 1 forever", "row late.exe", "path C:\\late.exe", "counts 2/2/2/0"},
                      "idle"}}},
        SessionCase{"StopWhileAStartWaitsCancelsIt",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"busy 1", {}, "scanning running"},
                     {"start", With(Stopping(1), {"counts 0/0/0/0", "caption start"}), "idle retiring=1"},
                     {"start",
                      {"rows cleared", "caption stop", "pause enabled pause", "status scanning", "counts 0/0/0/0"},
                      "scanning pending retiring=1"},
                     {"start", With(kStopped, {"counts 0/0/0/0", "caption start"}), "idle retiring=1"},
                     {"ended 1", {"wait run 1 forever"}, "idle"}}},
        SessionCase{"PauseWhileAStartWaitsStartsTheRunPaused",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"busy 1", {}, "scanning running"},
                     {"start", With(Stopping(1), {"counts 0/0/0/0", "caption start"}), "idle retiring=1"},
                     {"start",
                      {"rows cleared", "caption stop", "pause enabled pause", "status scanning", "counts 0/0/0/0"},
                      "scanning pending retiring=1"},
                     {"pause", {"pause enabled continue", "status paused"}, "scanning paused pending retiring=1"},
                     {"ended 1",
                      {"wait run 1 forever", "watch on", "start run 2 drives paused"},
                      "scanning paused running"}}},
        SessionCase{"DropWhileIdleScansTheItemAndCompletionLeavesDropMode",
                    {{"drop F:\\x", Starting("start run 1 drop F:\\x"), "scanning running drop=F:\\x"},
                     {"complete 1", Finishing("0/0/0/0"), "idle retiring=1"},
                     {"ended 1", {"wait run 1 forever"}, "idle"},
                     {"start", Starting("start run 2 drives"), "scanning running"}}},
        SessionCase{"DropWhileScanningStopsAndTheNextStartScansTheItem",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"drop F:\\x", With(Stopping(1), {"counts 0/0/0/0", "caption start"}), "idle drop=F:\\x"},
                     {"ended 1", {}, "idle drop=F:\\x"},
                     {"start", Starting("start run 2 drop F:\\x"), "scanning running drop=F:\\x"},
                     // A stopped drop run keeps drop mode.
                     {"start", With(Stopping(2), {"counts 0/0/0/0", "caption start"}), "idle drop=F:\\x"},
                     {"start", Starting("start run 3 drop F:\\x"), "scanning running drop=F:\\x"}}},
        SessionCase{"DropWhilePausedStops",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"pause", {"pause enabled continue", "status paused"}, "scanning paused running"},
                     {"drop F:\\y", With(Stopping(1), {"counts 0/0/0/0", "caption start"}), "idle drop=F:\\y"}}},
        // The close box gives the running thread the Stop wait, Enter and
        // Escape none; the application then waits for every thread.
        SessionCase{"CloseWhileScanning",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"busy 1", {}, "scanning running"},
                     {"close", {"wait run 1 100 ms"}, "idle retiring=1"},
                     {"quit", {"wait run 1 forever"}, "idle"}}},
        SessionCase{"CloseWhilePaused",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"pause", {"pause enabled continue", "status paused"}, "scanning paused running"},
                     {"close", {"wait run 1 100 ms"}, "idle"},
                     {"quit", {}, "idle"}}},
        SessionCase{"EndingKeyWhileScanningDoesNotWait",
                    {{"start", Starting("start run 1 drives"), "scanning running"},
                     {"busy 1", {}, "scanning running"},
                     {"end-dialog", {}, "idle retiring=1"},
                     {"quit", {"wait run 1 forever"}, "idle"}}},
        SessionCase{"CloseWhileIdle", {{"close", {}, "idle"}, {"quit", {}, "idle"}}},
        // The library notice lets the window's messages through while the run
        // starts: a Stop there leaves the window stopped, not showing a scan,
        // and the thread started after it is followed until it ends.
        SessionCase{"StopWhileTheLibraryNoticeShows",
                    {{"during-start start", {}, "idle"},
                     {"busy 1", {}, "idle"},
                     {"start",
                      With(With(Log{"rows cleared", "caption stop", "pause enabled pause", "watch on",
                                    "start run 1 drives"},
                                Stopping(1)),
                           {"counts 0/0/0/0", "caption start"}),
                      "idle retiring=1"},
                     {"start",
                      {"rows cleared", "caption stop", "pause enabled pause", "status scanning", "counts 0/0/0/0"},
                      "scanning pending retiring=1"},
                     {"ended 1", {"wait run 1 forever", "watch on", "start run 2 drives"}, "scanning running"}}},
        SessionCase{"PauseWhileTheLibraryNoticeShows",
                    {{"during-start pause", {}, "idle"},
                     {"start",
                      {"rows cleared", "caption stop", "pause enabled pause", "watch on", "start run 1 drives",
                       "pause enabled continue", "status paused"},
                      "scanning paused running"},
                     {"pause", {"pause enabled pause", "status scanning"}, "scanning running"}}},
        SessionCase{"CloseWhileTheLibraryNoticeShows",
                    {{"during-start close", {}, "idle"},
                     {"start",
                      {"rows cleared", "caption stop", "pause enabled pause", "watch on", "start run 1 drives",
                       "wait run 1 100 ms"},
                      "idle"},
                     {"quit", {}, "idle"}}},
        SessionCase{"DropWhileTheLibraryNoticeShowsStopsAndKeepsTheItem",
                    {{"during-start drop F:\\x", {}, "idle"},
                     {"start",
                      With(With(Log{"rows cleared", "caption stop", "pause enabled pause", "watch on",
                                    "start run 1 drives"},
                                Stopping(1)),
                           {"counts 0/0/0/0", "caption start"}),
                      "idle drop=F:\\x"},
                     {"start", Starting("start run 2 drop F:\\x"), "scanning running drop=F:\\x"}}},
        SessionCase{"ThreadThatCannotStartLeavesScanningUntilStop",
                    {{"fail-starts", {}, "idle"},
                     {"start",
                      {"rows cleared", "caption stop", "pause enabled pause", "watch on", "start run 1 drives",
                       "watch off", "status scanning", "counts 0/0/0/0"},
                      "scanning"},
                     {"start", With(kStopped, {"counts 0/0/0/0", "caption start"}), "idle"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
