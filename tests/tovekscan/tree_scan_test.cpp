// The command-line scanner's walk and its two passes over real files.

#include "tovekscan/tree_scan.h"
#include "tests/tovekscan/recording_report.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scripted_check.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <vector>

#if defined(_WIN32)
#include "tests/support/reference_rules.h"
#include "tests/support/utf8.h"
#include "tests/support/wine_drives.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// The system code for refused access on each platform, given by the scripted repair pass in the
// NotWritable case.
constexpr int kAccessDenied = 5; // ERROR_ACCESS_DENIED
#else
constexpr int kAccessDenied = 13; // EACCES
#endif

// Scans `paths` in one run.
struct ScanRun {
    RecordingReport report;
    ScanCounters totals;
    bool errorSeen = false;
};

// Runs one TreeScan over all paths in order. Counters and ErrorSeen are read only once the last
// path is done.
ScanRun ScanWith(ScanOptions options, const std::vector<fs::path>& paths)
{
    ScanRun run;
    TreeScan scan(std::move(options), run.report);
    for (const fs::path& path : paths)
        scan.ScanPath(path.native());
    run.totals = scan.Counters();
    run.errorSeen = scan.ErrorSeen();
    return run;
}

ScanRun Scan(ScanMode mode, const std::vector<fs::path>& paths, FileCheck* check = nullptr)
{
    // With no checker given, `.check` is left null.
    return ScanWith(ScanOptions{.mode = mode, .check = check}, paths);
}

TEST(TreeScanWalk, VisitsNestedDirectoriesDepthFirstInNameOrder)
{
    TempDir dir;
    // Created out of order, so that neither creation nor listing order passes
    // by chance; "B" sorts before "a" by code, after it when case is ignored.
    for (const char* name : {"z.exe", "sub/deeper/d.exe", "c.exe", "sub/a.exe", "B.exe", "a.exe"})
        WriteFileBytes(dir / name, MakeInfectedImage());
    WriteFileBytes(dir / "sub/clean.exe", MakeCleanImage());

    const ScanRun run = Scan(ScanMode::DetectOnly, {dir.Path()});

    std::vector<Finding> expected;
    // The expected order is B, a, c, sub/…, z. Names compare by code, so "B" comes before "a", and
    // "sub" is entered at its place among the files.
    for (const char* name : {"B.exe", "a.exe", "c.exe", "sub/a.exe", "sub/deeper/d.exe", "z.exe"})
        expected.push_back({(dir / fs::path(name).make_preferred()).native(), InfectedFileResult::Infected});
    EXPECT_EQ(run.report.findings, expected);
    // sub/clean.exe is scanned but not reported, which gives 7 scanned and 6 found.
    EXPECT_EQ(run.totals.filesScanned, 7u);
    EXPECT_EQ(run.totals.virusesFound, 6u);
    EXPECT_FALSE(run.errorSeen);
}

TEST(TreeScanWalk, FileArgumentIsCheckedAlone)
{
    TempDir dir;
    WriteFileBytes(dir / "a.exe", MakeInfectedImage());
    WriteFileBytes(dir / "b.exe", MakeInfectedImage());

    const ScanRun run = Scan(ScanMode::DetectOnly, {dir / "a.exe"});

    EXPECT_EQ(run.report.findings, (std::vector<Finding>{{(dir / "a.exe").native(), InfectedFileResult::Infected}}));
    EXPECT_EQ(run.totals.filesScanned, 1u);
}

TEST(TreeScanWalk, SkippedExtensionsAreCountedButNotExamined)
{
    TempDir dir;
    // The skip compares only the last extension, ignoring case. e.rar.exe ends in ".exe" and is
    // examined.
    for (const char* name : {"a.cab", "b.ISO", "c.gho", "d.Rar", "e.rar.exe"})
        WriteFileBytes(dir / name, MakeInfectedImage());

    const ScanRun run = Scan(ScanMode::DetectAndRepair, {dir.Path()});

    EXPECT_EQ(run.report.findings, (std::vector<Finding>{{(dir / "e.rar.exe").native(), InfectedFileResult::Repaired}}));
    // All five files count as scanned, though only one was examined. d.Rar stays infected and
    // untouched.
    EXPECT_EQ(run.totals.filesScanned, 5u);
    EXPECT_EQ(ReadFileBytes(dir / "d.Rar"), MakeInfectedImage());
}

TEST(TreeScanWalk, EmptyDirectoryScansNothing)
{
    TempDir dir;
    fs::create_directory(dir / "empty");

    const ScanRun run = Scan(ScanMode::DetectOnly, {dir / "empty"});

    // An empty folder gives no files and no error.
    EXPECT_EQ(run.totals.filesScanned, 0u);
    EXPECT_FALSE(run.errorSeen);
}

TEST(TreeScanDetection, NeverWritesAndOpensReadOnly)
{
    TempDir dir;
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    WriteFileBytes(dir / "unrepairable.exe", MakeUnrepairableImage());
    WriteFileBytes(dir / "clean.exe", MakeCleanImage());
    ScriptedCheck checker;

    // In DetectOnly the checker is called once per file, with repair false each time. With no
    // repair pass, the unrepairable file is reported as merely Infected.
    const ScanRun run = Scan(ScanMode::DetectOnly, {dir.Path()}, &checker);

    EXPECT_EQ(run.report.findings, (std::vector<Finding>{
                                       {(dir / "infected.exe").native(), InfectedFileResult::Infected},
                                       {(dir / "unrepairable.exe").native(), InfectedFileResult::Infected},
                                   }));
    EXPECT_EQ(ReadFileBytes(dir / "infected.exe"), MakeInfectedImage());
    EXPECT_EQ(ReadFileBytes(dir / "unrepairable.exe"), MakeUnrepairableImage());
    ASSERT_EQ(checker.Calls().size(), 3u);
    for (const ScriptedCheck::Call& call : checker.Calls())
        EXPECT_FALSE(call.repair);
}

TEST(TreeScanDetection, FindsReadOnlyInfectedFile)
{
    TempDir dir;
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    // Only owner read is left, which is enough for detection.
    fs::permissions(dir / "infected.exe", fs::perms::owner_read);

    const ScanRun run = Scan(ScanMode::DetectOnly, {dir.Path()});

    EXPECT_EQ(run.report.findings,
              (std::vector<Finding>{{(dir / "infected.exe").native(), InfectedFileResult::Infected}}));
}

TEST(TreeScanRepair, RepairsInPlaceAndLeavesUnrepairableUnchanged)
{
    TempDir dir;
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    WriteFileBytes(dir / "unrepairable.exe", MakeUnrepairableImage());
    WriteFileBytes(dir / "clean.exe", MakeCleanImage());

    const ScanRun run = Scan(ScanMode::DetectAndRepair, {dir.Path()});

    EXPECT_EQ(run.report.findings, (std::vector<Finding>{
                                       {(dir / "infected.exe").native(), InfectedFileResult::Repaired},
                                       {(dir / "unrepairable.exe").native(), InfectedFileResult::Unrepairable},
                                   }));
    EXPECT_EQ(run.totals.filesScanned, 3u);
    EXPECT_EQ(run.totals.virusesFound, 2u);
    EXPECT_EQ(run.totals.repaired, 1u);
    EXPECT_EQ(run.totals.repairFailed, 1u);
    const std::vector<uint8_t> repaired = ReadFileBytes(dir / "infected.exe");
    EXPECT_NE(repaired, MakeInfectedImage());
    // The repair rewrites bytes in place without changing the size.
    EXPECT_EQ(repaired.size(), MakeInfectedImage().size());
    EXPECT_EQ(ReadFileBytes(dir / "unrepairable.exe"), MakeUnrepairableImage());
    EXPECT_EQ(ReadFileBytes(dir / "clean.exe"), MakeCleanImage());

    // A fresh detection run on the repaired file finds nothing.
    const ScanRun again = Scan(ScanMode::DetectOnly, {dir / "infected.exe"});
    EXPECT_TRUE(again.report.findings.empty());
}

TEST(TreeScanRepair, RepairPassOnlyForInfectedFilesAndWithWriteAccess)
{
    TempDir dir;
    WriteFileBytes(dir / "clean.exe", MakeCleanImage());
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    ScriptedCheck checker;

    Scan(ScanMode::DetectAndRepair, {dir.Path()}, &checker);

    // Each file is checked once without repair, and the repair pass runs only for the infected
    // one. The checker sees the system form of each path.
    EXPECT_EQ(checker.Calls(), (std::vector<ScriptedCheck::Call>{
                                   {SystemPathOf((dir / "clean.exe").native()), false},
                                   {SystemPathOf((dir / "infected.exe").native()), false},
                                   {SystemPathOf((dir / "infected.exe").native()), true},
                               }));
}

// Each case gives what the scripted repair pass returns and the result and counters the scan must
// derive from it.
struct RepairPassCase {
    const char* name;
    CheckOutcome repairOutcome;
    int repairError; // the system's code the repair pass met
    InfectedFileResult result;
    uint64_t repaired;
    uint64_t failed;
    uint64_t errors;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RepairPassCase& param, std::ostream* out)
{
    *out << param.name;
}

class TreeScanRepairPass : public testing::TestWithParam<RepairPassCase> {};

// The second pass can disagree with the first: a file that cannot be opened
// for writing, or that changed in between, must still be reported infected;
// a repair that could not run is an error, with its reason.
TEST_P(TreeScanRepairPass, MapsOutcomeToResultAndCounters)
{
    const RepairPassCase& param = GetParam();
    TempDir dir;
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    // The first pass always answers Infected. The repair pass sets the case's error code and
    // returns the case's outcome.
    ScriptedCheck check([&](const NativePath&, bool repair, int& error) {
        if (!repair)
            return CheckOutcome::Infected;
        error = param.repairError;
        return param.repairOutcome;
    });

    const ScanRun run = Scan(ScanMode::DetectAndRepair, {dir.Path()}, &check);

    EXPECT_EQ(run.report.findings, (std::vector<Finding>{{(dir / "infected.exe").native(), param.result}}));
    EXPECT_EQ(run.totals.virusesFound, 1u);
    EXPECT_EQ(run.totals.repaired, param.repaired);
    EXPECT_EQ(run.totals.repairFailed, param.failed);
    EXPECT_EQ(run.totals.errors, param.errors);
    EXPECT_EQ(run.report.errors.size(), param.errors);
    EXPECT_EQ(run.report.rowErrors.size(), 1u);
    // Every infected file gets exactly one row error entry, and it is non-empty exactly when the
    // repair pass left an error.
    EXPECT_EQ(run.report.rowErrors[0].empty(), param.errors == 0) << "the row carries the reason";
}

// NotWritable is Clean with access refused: still Infected, counted as a failed repair and an
// error. ChangedInBetween is Clean with no error: Infected, nothing counted. An Infected answer
// from the repair pass also leaves the file Infected with nothing counted.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TreeScanRepairPass,
    testing::Values(
        RepairPassCase{"Repaired", CheckOutcome::Repaired, 0, InfectedFileResult::Repaired, 1, 0, 0},
        RepairPassCase{"Unrepairable", CheckOutcome::Unrepairable, 0, InfectedFileResult::Unrepairable, 0, 1, 0},
        RepairPassCase{"NotWritable", CheckOutcome::Clean, kAccessDenied, InfectedFileResult::Infected, 0, 1, 1},
        RepairPassCase{"ChangedInBetween", CheckOutcome::Clean, 0, InfectedFileResult::Infected, 0, 0, 0},
        RepairPassCase{"Unexpected", CheckOutcome::Infected, 0, InfectedFileResult::Infected, 0, 0, 0}),
    [](const testing::TestParamInfo<RepairPassCase>& info) { return std::string(info.param.name); });

TEST(TreeScanErrors, MissingPathIsReportedAndOtherPathsStillScanned)
{
    TempDir dir;
    WriteFileBytes(dir / "a.exe", MakeInfectedImage());

    // The missing path comes first, so the test shows that a failed argument does not stop later
    // ones.
    const ScanRun run = Scan(ScanMode::DetectOnly, {dir / "missing", dir.Path()});

    EXPECT_EQ(run.report.errors, std::vector<NativePath>{(dir / "missing").native()});
    EXPECT_TRUE(run.errorSeen);
    EXPECT_EQ(run.report.findings.size(), 1u);
    EXPECT_EQ(run.totals.filesScanned, 1u);
}

#if !defined(_WIN32)

TEST(TreeScanErrors, UnreadableDirectoryIsReportedAndSiblingsStillScanned)
{
    if (!PermissionsApply())
        GTEST_SKIP() << "this process lists folders without read permission";
    TempDir dir;
    WriteFileBytes(dir / "a.exe", MakeInfectedImage());
    WriteFileBytes(dir / "locked/b.exe", MakeInfectedImage());
    WriteFileBytes(dir / "z.exe", MakeInfectedImage());
    // The locked folder cannot be listed. Only a.exe and z.exe are scanned, and the folder itself
    // is the error.
    fs::permissions(dir / "locked", fs::perms::none);

    const ScanRun run = Scan(ScanMode::DetectOnly, {dir.Path()});

    EXPECT_EQ(run.report.errors, std::vector<NativePath>{(dir / "locked").native()});
    EXPECT_TRUE(run.errorSeen);
    EXPECT_EQ(run.totals.filesScanned, 2u);
}

TEST(TreeScanErrors, LinkLoopArgumentIsReported)
{
    TempDir dir;
    // A relative link named "loop" that points at itself, so resolving it never ends.
    fs::create_symlink("loop", dir / "loop");

    const ScanRun run = Scan(ScanMode::DetectOnly, {dir / "loop"});

    EXPECT_EQ(run.report.errors, std::vector<NativePath>{(dir / "loop").native()});
    EXPECT_TRUE(run.errorSeen);
}

TEST(TreeScanLinks, LinkToDirectoryInsideTreeIsNotFollowed)
{
    TempDir dir;
    WriteFileBytes(dir / "real/a.exe", MakeInfectedImage());
    // "link" and "real/self" both lead to directories. Neither is followed, so a.exe is found once
    // and two links are skipped.
    fs::create_directory_symlink("real", dir / "link");
    fs::create_directory_symlink(".", dir / "real/self");

    const ScanRun run = Scan(ScanMode::DetectOnly, {dir.Path()});

    EXPECT_EQ(run.report.findings,
              (std::vector<Finding>{{(dir / "real/a.exe").native(), InfectedFileResult::Infected}}));
    EXPECT_EQ(run.totals.filesScanned, 1u);
    EXPECT_EQ(run.totals.linksSkipped, 2u);
}

TEST(TreeScanLinks, FollowedLinksLeaveLoopsAndCheckEachFileOnce)
{
    TempDir dir;
    WriteFileBytes(dir / "real/a.exe", MakeInfectedImage());
    WriteFileBytes(dir / "real/deeper/b.exe", MakeInfectedImage());
    // Besides "link", "up" leads back to real and "self" to itself. also-a.exe is a second name
    // for a.exe. Each file must still be checked once, with no error from the cycles.
    fs::create_directory_symlink("real", dir / "link");
    fs::create_directory_symlink("..", dir / "real/deeper/up");
    fs::create_directory_symlink(".", dir / "real/self");
    fs::create_symlink("a.exe", dir / "real/also-a.exe");

    for (const unsigned jobs : {1u, 3u}) {
        const ScanRun run = ScanWith(ScanOptions{.jobs = jobs, .followLinks = true}, {dir.Path()});

        // "link" sorts before "real": the files are reached through it first.
        EXPECT_EQ(run.report.findings,
                  (std::vector<Finding>{{(dir / "link/a.exe").native(), InfectedFileResult::Infected},
                                        {(dir / "link/deeper/b.exe").native(), InfectedFileResult::Infected}}));
        // also-a.exe adds no scan, since it leads to a file already checked through "link".
        EXPECT_EQ(run.totals.filesScanned, 2u);
        EXPECT_EQ(run.totals.linksSkipped, 0u);
        EXPECT_TRUE(run.report.errors.empty());
    }
}

TEST(TreeScanLinks, LinkToDirectoryGivenAsArgumentIsWalked)
{
    TempDir dir;
    WriteFileBytes(dir / "real/a.exe", MakeInfectedImage());
    fs::create_directory_symlink("real", dir / "link");

    // Named as an argument, the link is walked, and findings carry the link's path.
    const ScanRun run = Scan(ScanMode::DetectOnly, {dir / "link"});

    EXPECT_EQ(run.report.findings,
              (std::vector<Finding>{{(dir / "link/a.exe").native(), InfectedFileResult::Infected}}));
}

// A link to a file met in the walk is not followed: the file it leads to
// may lie outside the tree, or be anyone's. Asked to follow links, the walk
// checks the file, and repairs the file itself, not the link.
TEST(TreeScanLinks, LinksToFilesAreCountedNotFollowedUnlessAsked)
{
    TempDir dir;
    WriteFileBytes(dir / "store/a.bin", MakeInfectedImage());
    fs::create_directory(dir / "tree");
    fs::create_symlink("../store/a.bin", dir / "tree/link.exe");
    fs::create_symlink("../store/gone.exe", dir / "tree/dangling.exe");

    // Without following, both file links are counted as skipped and nothing is opened. The target
    // in "store" keeps its infected bytes.
    const ScanRun run = Scan(ScanMode::DetectAndRepair, {dir / "tree"});

    EXPECT_TRUE(run.report.findings.empty());
    EXPECT_EQ(run.totals.filesScanned, 0u);
    EXPECT_EQ(run.totals.linksSkipped, 2u);
    EXPECT_TRUE(run.report.errors.empty());
    EXPECT_EQ(ReadFileBytes(dir / "store/a.bin"), MakeInfectedImage());

    // Asked to follow links, a link to a file is checked under its own name
    // and a link to nothing leads nowhere.
    const ScanRun following =
        ScanWith(ScanOptions{.mode = ScanMode::DetectAndRepair, .followLinks = true}, {dir / "tree"});
    EXPECT_EQ(following.report.findings,
              (std::vector<Finding>{{(dir / "tree/link.exe").native(), InfectedFileResult::Repaired}}));
    // The dangling link adds no error and no scanned file.
    EXPECT_EQ(following.totals.filesScanned, 1u);
    EXPECT_EQ(following.totals.linksSkipped, 0u);
    EXPECT_TRUE(following.report.errors.empty());
}

TEST(TreeScanSpecialFiles, FifoInATreeIsNeitherOpenedNorCounted)
{
    TempDir dir;
    // A FIFO in the walk would block if it were opened for reading, so it must be passed over. The
    // link to it is not followed either.
    ASSERT_EQ(mkfifo((dir / "pipe.exe").c_str(), 0600), 0);
    fs::create_symlink("pipe.exe", dir / "pipe-link.exe");
    WriteFileBytes(dir / "z.exe", MakeCleanImage());
    ScriptedCheck checker;

    const ScanRun run = Scan(ScanMode::DetectOnly, {dir.Path()}, &checker);

    // Only z.exe reaches the checker, and neither the pipe nor its link is counted or reported.
    EXPECT_EQ(checker.Calls(), (std::vector<ScriptedCheck::Call>{{SystemPathOf((dir / "z.exe").native()), false}}));
    EXPECT_EQ(run.totals.filesScanned, 1u);
    EXPECT_FALSE(run.errorSeen);
}

// Named to be checked, it is not waited on: one error line says what it is.
TEST(TreeScanSpecialFiles, FifoNamedAsAPathIsAnErrorAndNotOpened)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.exe").c_str(), 0600), 0);
    ScriptedCheck checker;

    // Named directly, the FIFO is turned away before any check. It is reported with the reason
    // "not a regular file" and not counted.
    const ScanRun run = Scan(ScanMode::DetectAndRepair, {dir / "pipe.exe"}, &checker);

    EXPECT_TRUE(checker.Calls().empty());
    EXPECT_EQ(run.report.errors, std::vector<NativePath>{(dir / "pipe.exe").native()});
    EXPECT_EQ(run.report.reasons, std::vector<std::string>{"not a regular file"});
    EXPECT_EQ(run.totals.filesScanned, 0u);
}

#endif

#if defined(_WIN32)
// A 32-bit program on 64-bit Windows is shown SysWOW64 where System32 is:
// the real System32 would never be checked and SysWOW64 would be twice.
TEST(TreeScanWalk, SystemFoldersAreScannedAsTheyAreOnDiskEachFileOnce)
{
    const SystemFolderProbes probes;
    // The probes are files planted in System32 and SysWOW64. Without 64-bit Windows they cannot be
    // planted and the test is skipped.
    if (!probes.Planted())
        GTEST_SKIP() << "not a 64-bit Windows";

    const ScanRun run = ScanWith(ScanOptions{.mode = ScanMode::DetectAndRepair, .jobs = 2}, {probes.WindowsFolder()});

    std::vector<std::wstring> found;
    for (const Finding& finding : run.report.findings) {
        // Paths are compared in lower case, since case in the reported path may differ.
        found.push_back(Lowered(finding.path));
        EXPECT_EQ(finding.result, InfectedFileResult::Repaired) << ToUtf8(finding.path);
    }
    EXPECT_EQ(found, (std::vector<std::wstring>{Lowered(probes.InSystem32()), Lowered(probes.InSysWow64())}));
    // Both files must end up holding exactly what the reference repair makes of the infected
    // image, each repaired once where it lies on disk.
    const std::vector<uint8_t> repaired = reference::Check(MakeInfectedImage(), true).file;
    EXPECT_EQ(probes.ContentOnDisk(probes.InSystem32()), repaired);
    EXPECT_EQ(probes.ContentOnDisk(probes.InSysWow64()), repaired);
}
#endif

} // namespace
