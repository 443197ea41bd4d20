// The decision for each file both programs share: what is counted, what is
// repaired, where an unrepairable file goes, and what is reported.

#include "platform/recycle_bin.h"
#include "scan/found_file.h"
#include "scan/scan_session.h"
#include "tests/support/ascii_path.h"
#include "tests/support/never_stop.h"
#include "tests/support/scripted_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for the window: it keeps every row, error reason and shown count that ProcessFoundFile
// reports, so each case can check what was reported and how often.
class Reports final : public ScanReportSink {
public:
    void AddResultRow(const InfectedFile& file) override { rows.push_back(file); }
    void ReportError(NativePathView, std::string_view reason) override { errors.emplace_back(reason); }
    // Stores a copy of the counters as they stood at that call; the decision test expects exactly
    // one such call for each file.
    void ShowScanCounts(const ScanCounters& counters) override { shown.push_back(counters); }

    std::vector<InfectedFile> rows;
    std::vector<std::string> errors;
    std::vector<ScanCounters> shown;
};

// A disposal that answers as the case says and notes what it was asked.
class ScriptedDisposal final : public InfectedFileDisposal {
public:
    // Notes the relative path it was asked to keep and returns the scripted keep outcome; in the
    // BackupThatFails case a failed keep means the repair pass is never asked.
    Outcome KeepBeforeRepair(const FileToChange&, const NativePath& relative) override
    {
        kept.push_back(relative);
        return keep;
    }
    // Notes the relative path of the unrepairable file and returns the scripted dispose outcome.
    Outcome DisposeUnrepairable(const FileToChange&, const NativePath& relative) override
    {
        disposed.push_back(relative);
        return dispose;
    }

    Outcome keep;
    Outcome dispose;
    std::vector<NativePath> kept;
    std::vector<NativePath> disposed;
};

// The fields up to dispose are inputs; the fields from counters on are the expected results for
// one file.
struct DecisionCase {
    const char* name;
    bool repair;                            // the repair is on
    CheckOutcome detected;                  // the detection pass
    // An errno value the detection pass writes through the check's error argument; EACCES in the
    // Unreadable case counts one error, gives no row and skips the repair pass.
    int detectError;
    CheckOutcome repaired;                  // the repair pass
    int repairError;
    InfectedFileDisposal::Outcome keep;     // the copy before the repair
    InfectedFileDisposal::Outcome dispose;  // an unrepairable file's way
    // What comes of it.
    ScanCounters counters;
    // True when a result row is expected; ProcessFoundFile must then also return 1.
    bool row;
    InfectedFileResult result;
    DisposalPlace place;
    bool rowHasError;
    size_t errors;
    // True when the check is expected to be called twice, detection then repair, rather than once.
    bool repairAsked;
    bool disposalAsked;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const DecisionCase& c, std::ostream* out)
{
    *out << c.name;
}

// Builds expected counters with the arguments in this order: scanned, found, repaired, repair
// failed, moved, errors.
ScanCounters Counted(uint64_t scanned, uint64_t found, uint64_t repaired, uint64_t failed, uint64_t moved,
                     uint64_t errors)
{
    ScanCounters counters;
    counters.filesScanned = scanned;
    counters.virusesFound = found;
    counters.repaired = repaired;
    counters.repairFailed = failed;
    counters.moved = moved;
    counters.errors = errors;
    return counters;
}

// An outcome that succeeded: it has no reason, and its destination, empty by default, is turned
// into a native path.
InfectedFileDisposal::Outcome Done(DisposalPlace place = DisposalPlace::InPlace, std::string destination = {})
{
    return {place, AsciiPath(destination), {}};
}

// An outcome that failed with the given reason; the place stays InPlace and there is no
// destination.
InfectedFileDisposal::Outcome Failed(const char* reason)
{
    return {DisposalPlace::InPlace, {}, reason};
}

class Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, CountsRepairsDisposesAndReportsAsTheCaseSays)
{
    const DecisionCase& c = GetParam();
    // One scripted check answers both passes; the repair flag picks which pair of outcome and
    // errno fields answers.
    ScriptedCheck check([&](const NativePath&, bool repair, int& error) {
        error = repair ? c.repairError : c.detectError;
        return repair ? c.repaired : c.detected;
    });
    ScriptedDisposal disposal;
    disposal.keep = c.keep;
    disposal.dispose = c.dispose;
    Reports reports;
    ScanCounters counters;
    NeverStop control;
    ScanContext context{control, reports, counters, check, disposal, c.repair};
    // Every case expects the relative path sub/v.exe for disposal and the name v.exe for the row
    // from this one found file.
    const FoundFile file{AsciiPath("/scan/root/sub/v.exe"), 15, 11, {}};

    // The result counts rows: 1 when the file gave a result row, 0 when it did not.
    const int infected = ProcessFoundFile(file, context);

    EXPECT_EQ(infected, c.row ? 1 : 0);
    EXPECT_EQ(counters, c.counters);
    ASSERT_EQ(reports.shown.size(), 1u) << "the counts are shown once a file";
    EXPECT_EQ(reports.shown[0], c.counters);
    EXPECT_EQ(reports.errors.size(), c.errors);
    // A second call means the repair pass ran after detection found the file infected.
    EXPECT_EQ(check.Calls().size(), c.repairAsked ? 2u : 1u);
    EXPECT_EQ(disposal.disposed.size(), c.disposalAsked ? 1u : 0u);
    if (c.disposalAsked) {
        EXPECT_EQ(disposal.disposed[0], AsciiPath("sub/v.exe")) << "the path below the scanned root";
    }
    ASSERT_EQ(reports.rows.size(), c.row ? 1u : 0u);
    if (c.row) {
        const InfectedFile& row = reports.rows[0];
        EXPECT_EQ(row.path, file.path);
        EXPECT_EQ(row.Name(), AsciiPath("v.exe"));
        EXPECT_EQ(row.result, c.result);
        EXPECT_EQ(row.place, c.place);
        EXPECT_EQ(!row.error.empty(), c.rowHasError);
        // Only a quarantined file carries a moved-to path, and it is the destination that the
        // dispose outcome returned.
        if (c.place == DisposalPlace::Quarantine) {
            EXPECT_EQ(row.movedTo, AsciiPath("/quarantine/sub/v.exe"));
        }
    }
}

constexpr CheckOutcome kClean = CheckOutcome::Clean;
constexpr CheckOutcome kInfected = CheckOutcome::Infected;
constexpr CheckOutcome kRepaired = CheckOutcome::Repaired;
constexpr CheckOutcome kUnrepairable = CheckOutcome::Unrepairable;
using R = InfectedFileResult;
using D = DisposalPlace;

// Two traces: in UnrepairableThatCannotBeMoved the failed move adds one error and leaves the place
// InPlace, so the counts are 1,1,0,1,0,1. In RepairCannotOpenTheFile the EACCES repair error
// counts as a failed repair and an error, and the result stays Infected with an error in the row.
// The recycle bin is never asked there, even though the dispose outcome would send the file to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decision,
    ::testing::Values(
        DecisionCase{"Clean", true, kClean, 0, kClean, 0, Done(), Done(), Counted(1, 0, 0, 0, 0, 0), false, R::Infected,
                     D::InPlace, false, 0, false, false},
        DecisionCase{"Unreadable", true, kClean, EACCES, kClean, 0, Done(), Done(), Counted(1, 0, 0, 0, 0, 1), false,
                     R::Infected, D::InPlace, false, 1, false, false},
        DecisionCase{"DetectionOnly", false, kInfected, 0, kRepaired, 0, Done(), Done(), Counted(1, 1, 0, 0, 0, 0),
                     true, R::Infected, D::InPlace, false, 0, false, false},
        DecisionCase{"Repaired", true, kInfected, 0, kRepaired, 0, Done(), Done(), Counted(1, 1, 1, 0, 0, 0), true,
                     R::Repaired, D::InPlace, false, 0, true, false},
        DecisionCase{"UnrepairableToTheRecycleBin", true, kInfected, 0, kUnrepairable, 0, Done(),
                     Done(D::RecycleBin), Counted(1, 1, 0, 1, 0, 0), true, R::Unrepairable, D::RecycleBin, false,
                     0, true, true},
        DecisionCase{"UnrepairableLeftInPlace", true, kInfected, 0, kUnrepairable, 0, Done(), Done(),
                     Counted(1, 1, 0, 1, 0, 0), true, R::Unrepairable, D::InPlace, false, 0, true, true},
        DecisionCase{"UnrepairableMoved", true, kInfected, 0, kUnrepairable, 0, Done(),
                     Done(D::Quarantine, "/quarantine/sub/v.exe"), Counted(1, 1, 0, 1, 1, 0), true,
                     R::Unrepairable, D::Quarantine, false, 0, true, true},
        DecisionCase{"UnrepairableThatCannotBeMoved", true, kInfected, 0, kUnrepairable, 0, Done(),
                     Failed("cannot move"), Counted(1, 1, 0, 1, 0, 1), true, R::Unrepairable, D::InPlace, false, 1,
                     true, true},
        // A file the repair cannot open is found, failed and left alone:
        // never sent to the recycle bin.
        DecisionCase{"RepairCannotOpenTheFile", true, kInfected, 0, kClean, EACCES, Done(), Done(D::RecycleBin),
                     Counted(1, 1, 0, 1, 0, 1), true, R::Infected, D::InPlace, true, 1, true, false},
        DecisionCase{"ChangedBetweenThePasses", true, kInfected, 0, kClean, 0, Done(), Done(),
                     Counted(1, 1, 0, 0, 0, 0), true, R::Infected, D::InPlace, false, 0, true, false},
        // No repair without its way back.
        DecisionCase{"BackupThatFails", true, kInfected, 0, kRepaired, 0, Failed("cannot copy"), Done(),
                     Counted(1, 1, 0, 1, 0, 1), true, R::Infected, D::InPlace, true, 1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The destination from the keep outcome becomes the row's backup path, and the keep is asked for
// the path below the scanned root.
TEST(Decision, KeptCopyIsNamedInTheRow)
{
    ScriptedCheck check([](const NativePath&, bool repair, int&) { return repair ? kRepaired : kInfected; });
    ScriptedDisposal disposal;
    disposal.keep = Done(D::InPlace, "/kept/sub/v.exe");
    Reports reports;
    ScanCounters counters;
    NeverStop control;
    ScanContext context{control, reports, counters, check, disposal, true};
    ProcessFoundFile(FoundFile{AsciiPath("/scan/root/sub/v.exe"), 15, 11, {}}, context);
    ASSERT_EQ(reports.rows.size(), 1u);
    EXPECT_EQ(reports.rows[0].backup, AsciiPath("/kept/sub/v.exe"));
    EXPECT_EQ(disposal.kept, std::vector<NativePath>{AsciiPath("sub/v.exe")});
}

// One recycle-bin question: whether a file of fileBytes, on a drive of driveBytes, is taken under
// the given settings.
struct BinCase {
    const char* name;
    RecycleBinSettings settings;
    uint64_t fileBytes;
    uint64_t driveBytes;
    bool takes;
};

void PrintTo(const BinCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecycleBinRule : public ::testing::TestWithParam<BinCase> {};

TEST_P(RecycleBinRule, TakesOnlyWhatItWouldKeep)
{
    EXPECT_EQ(RecycleBinTakes(GetParam().settings, GetParam().fileBytes, GetParam().driveBytes), GetParam().takes);
}

// Binary units: a GiB is 2^30 bytes and a MiB is 2^20 bytes.
constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kMiB = 1ull << 20;

// Traces of the default rule: a 10 GiB drive takes a tenth, 1 GiB, and refuses one byte more. A
// 100 GiB drive takes 4 GiB for its first 40 GiB plus 3 GiB for the remaining 60 GiB, 7 GiB in
// all. With 1 percent, a 100 GiB drive takes 1 GiB; with 0 percent it refuses even a single byte.
INSTANTIATE_TEST_SUITE_P(
    Settings, RecycleBinRule,
    ::testing::Values(
        BinCase{"DefaultSmallDrive", {}, 10 * kGiB / 10, 10 * kGiB, true},
        BinCase{"DefaultSmallDriveOneByteTooMany", {}, 10 * kGiB / 10 + 1, 10 * kGiB, false},
        // A tenth of the first 40 GB and a twentieth of the rest.
        BinCase{"DefaultLargeDrive", {}, 4 * kGiB + 3 * kGiB, 100 * kGiB, true},
        BinCase{"DefaultLargeDriveTooMany", {}, 4 * kGiB + 3 * kGiB + 1, 100 * kGiB, false},
        BinCase{"TurnedOff", {true, std::nullopt, std::nullopt}, 1, 100 * kGiB, false},
        BinCase{"CapacityInMegabytes", {false, 100 * kMiB, std::nullopt}, 100 * kMiB, 100 * kGiB, true},
        BinCase{"LargerThanTheCapacity", {false, 100 * kMiB, std::nullopt}, 100 * kMiB + 1, 100 * kGiB, false},
        BinCase{"PercentOfTheDrive", {false, std::nullopt, 1u}, 1 * kGiB, 100 * kGiB, true},
        BinCase{"LargerThanThePercent", {false, std::nullopt, 1u}, 1 * kGiB + 1, 100 * kGiB, false},
        BinCase{"ZeroPercent", {false, std::nullopt, 0u}, 1, 100 * kGiB, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The hand-over of one run: a paused scan thread waits until it is resumed,
// and a stop reaches it while it waits.
TEST(ScanRunSync, PausedThreadWaitsUntilResumedOrStopped)
{
    // A fresh sync is neither paused nor stopped, so the scan goes on at once.
    ScanRunSync sync;
    EXPECT_TRUE(sync.ContinueScan());

    // Once paused, the thread's ContinueScan can only return true after Resume, which the join and
    // the expectation below confirm.
    sync.Pause();
    bool resumed = false;
    std::thread waiting([&] { resumed = sync.ContinueScan(); });
    sync.Resume();
    waiting.join();
    EXPECT_TRUE(resumed);

    sync.Pause();
    bool stopped = true;
    std::thread stopping([&] { stopped = !sync.ContinueScan(); });
    // A stop while paused has to release the waiting thread with false; otherwise the join would
    // never return.
    sync.RequestStop();
    stopping.join();
    EXPECT_TRUE(stopped);
    // Pause is ignored after a stop, so a stopped run can never be held waiting again.
    sync.Pause();
    EXPECT_FALSE(sync.PauseRequested()) << "a stopped run is never paused again";
    EXPECT_FALSE(sync.ContinueScan());
}

// Take hands over, in the order they came, the rows since the last Take, together with the latest
// path and counters.
TEST(ScanRunSync, TakeGivesWhatCameSinceTheLastTakeInOrder)
{
    ScanRunSync sync;
    InfectedFile first;
    first.path = AsciiPath("a");
    InfectedFile second;
    second.path = AsciiPath("b");
    ScanCounters counters;
    counters.filesScanned = 2;
    // Only the last path shown before a Take is reported; here x is overwritten by y.
    sync.ShowCurrentPath(AsciiPath("x"));
    sync.AddResultRow(first);
    sync.ShowCurrentPath(AsciiPath("y"));
    sync.AddResultRow(second);
    sync.ShowScanCounts(counters);

    ScanRunSync::Progress progress = sync.Take();
    ASSERT_EQ(progress.rows.size(), 2u);
    EXPECT_EQ(progress.rows[0].path, AsciiPath("a"));
    EXPECT_EQ(progress.rows[1].path, AsciiPath("b"));
    EXPECT_TRUE(progress.pathChanged);
    EXPECT_EQ(progress.currentPath, AsciiPath("y"));
    EXPECT_EQ(progress.counters, counters);

    // A second Take has no new rows and no path change, but it repeats the last counters it saw.
    progress = sync.Take();
    EXPECT_TRUE(progress.rows.empty());
    EXPECT_FALSE(progress.pathChanged);
    EXPECT_EQ(progress.counters, counters) << "the counts stay as they stood";
}

} // namespace
