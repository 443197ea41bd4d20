// The walk's options and the parallel run: what is visited, what is kept
// before a repair or moved after one, and that threads change nothing in
// what is reported.

#include "tovekscan/exclude_pattern.h"
#include "tovekscan/tree_scan.h"
#include "tests/tovekscan/recording_report.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// One scan's recorded findings and errors, plus the counters read from the scan once every path
// has been walked.
struct ScanRun {
    RecordingReport report;
    ScanCounters totals;
};

// Feeds each path to a single TreeScan in the order given, so all of them share one report and one
// set of counters. The counters are copied only after the last path, so the totals cover the whole
// run. The options are taken by value and moved into the scan.
void ScanTree(ScanRun& run, ScanOptions options, const std::vector<fs::path>& paths)
{
    TreeScan scan(std::move(options), run.report);
    for (const fs::path& path : paths)
        scan.ScanPath(path.native());
    run.totals = scan.Counters();
}

NativePath Native(const fs::path& path)
{
    // The copy comes first because make_preferred changes its own object. The result has the
    // platform's separators (backslashes on Windows), so expected paths compare equal to the ones
    // the scan reports.
    return fs::path(path).make_preferred().native();
}

Finding Found(const fs::path& path, InfectedFileResult result, const fs::path& backup = {},
              const fs::path& movedTo = {})
{
    // An empty backup or destination stays an empty NativePath rather than a converted empty path.
    // A finding that was neither backed up nor moved then compares equal to what the scan records.
    return {Native(path), result, backup.empty() ? NativePath() : Native(backup),
            movedTo.empty() ? NativePath() : Native(movedTo)};
}

// Infected, unrepairable, clean and non-executable files over a few levels,
// enough of them to keep several threads busy at once.
void WriteMixedTree(const fs::path& root)
{
    for (int folder = 0; folder < 6; ++folder) {
        // Odd folders put their files one level lower, in "deeper". Appending the empty name adds
        // no level, so even folders hold their files directly.
        const fs::path dir = root / ("d" + std::to_string(folder)) / (folder % 2 ? "deeper" : "");
        for (int n = 0; n < 40; ++n) {
            const fs::path file = dir / ("f" + std::to_string(n) + ".exe");
            // The kind cycles with (n + folder) % 5: 0 infected, 1 unrepairable, 2 clean, 3 and 4
            // filler. Over 40 files each remainder occurs 8 times per folder. That makes 48
            // infected and 48 unrepairable across the six folders. For example, folder 1 with file
            // 4 gives 0, so that file is infected.
            switch ((n + folder) % 5) {
            case 0:
                WriteFileBytes(file, MakeInfectedImage());
                break;
            case 1:
                WriteFileBytes(file, MakeUnrepairableImage());
                break;
            case 2:
                WriteFileBytes(file, MakeCleanImage());
                break;
            default:
                // Filler is n * 300 bytes of 'x', so sizes differ from file to file. Where n is 0
                // (folders 3 and 4), the file is empty.
                WriteFileBytes(file, std::vector<uint8_t>(static_cast<size_t>(n) * 300, 'x'));
                break;
            }
        }
    }
}

// Where this machine keeps real Windows programs and libraries: the Wine
// packages' on Linux, the system folder under Windows.
std::vector<fs::path> RealProgramFolders()
{
#if defined(_WIN32)
    wchar_t system[MAX_PATH] = {};
    // On success GetSystemDirectoryW returns the length without the terminator, and the wstring is
    // built from exactly that many characters. On failure it returns 0, which yields an empty
    // path, and listing an empty path gives no files.
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return {fs::path(std::wstring(system, length))};
#else
    // A folder that is not installed is harmless: its listing fails at once and nothing is taken
    // from it.
    return {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"};
#endif
}

// Copies up to `count` real programs from each folder that exists; the
// number copied.
size_t CopyRealPrograms(const fs::path& into, size_t count)
{
    size_t copied = 0;
    int folderNumber = 0;
    for (const fs::path& folder : RealProgramFolders()) {
        std::error_code error;
        std::vector<fs::path> files;
        // The listing stops at the first error from the iterator or from a size or type query.
        // Files of a million bytes or more are passed over.
        for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
            if (it->is_regular_file(error) && it->file_size(error) < 1'000'000)
                files.push_back(it->path());
        // Sorting by name picks the same first `count` files on every call. Two trees filled from
        // the same folders are therefore identical.
        std::sort(files.begin(), files.end());
        files.resize(std::min(files.size(), count));
        // Each source folder gets its own target folder (real0, real1, …), so files with the same
        // name in the two Wine folders do not overwrite each other.
        const fs::path target = into / ("real" + std::to_string(folderNumber++));
        fs::create_directories(target);
        for (const fs::path& file : files)
            if (fs::copy_file(file, target / file.filename(), error))
                ++copied;
    }
    return copied;
}

TEST(TreeScanParallel, ReportsWhatASerialRunReportsLineForLine)
{
    TempDir serialDir;
    TempDir parallelDir;
    // Both trees are filled the same way, so one can be scanned on one thread and the other on
    // four, and the two reports compared.
    for (const TempDir* dir : {&serialDir, &parallelDir}) {
        WriteMixedTree(dir->Path());
        CopyRealPrograms(dir->Path(), 100);
    }

    // Detection runs before repair. Running repair first would change the files, and the later
    // detection pass would then see a different tree.
    for (const ScanMode mode : {ScanMode::DetectOnly, ScanMode::DetectAndRepair}) {
        ScanRun serial;
        ScanRun parallel;
        ScanTree(serial, {.mode = mode, .jobs = 1}, {serialDir.Path()});
        ScanTree(parallel, {.mode = mode, .jobs = 4}, {parallelDir.Path()});

        ASSERT_EQ(serial.report.findings.size(), parallel.report.findings.size());
        for (size_t n = 0; n < serial.report.findings.size(); ++n) {
            // The same files under the other root, in the same order.
            const NativePath& a = serial.report.findings[n].path;
            const NativePath& b = parallel.report.findings[n].path;
            // Each root is cut from the front of its paths, leaving the part below the root. Only
            // that part must match between the serial and parallel runs.
            EXPECT_EQ(a.substr(serialDir.Path().native().size()), b.substr(parallelDir.Path().native().size()));
            EXPECT_EQ(serial.report.findings[n].result, parallel.report.findings[n].result);
        }
        EXPECT_EQ(serial.totals, parallel.totals);
        // This is 48 infected plus 48 unrepairable from WriteMixedTree. The count expects the
        // copied real programs to add none.
        EXPECT_EQ(serial.totals.virusesFound, 96u);
        EXPECT_EQ(serial.totals.errors, 0u);
    }
}

TEST(TreeScanParallel, RealProgramsAreCleanAndUnchanged)
{
    TempDir dir;
    // Up to 200 files are taken from each folder that exists. The test is skipped when there are
    // none to take.
    const size_t copied = CopyRealPrograms(dir.Path(), 200);
    if (copied == 0)
        GTEST_SKIP() << "no real programs on this machine";
    // Every file's bytes are kept in listing order and compared afterwards as one list.
    std::vector<std::vector<uint8_t>> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        if (entry.is_regular_file())
            before.push_back(ReadFileBytes(entry.path()));

    ScanRun run;
    ScanTree(run, {.mode = ScanMode::DetectAndRepair, .jobs = 3}, {dir.Path()});

    // With no findings, none of the copies was judged infected. Every copy must still have been
    // counted as scanned, with no errors.
    EXPECT_TRUE(run.report.findings.empty());
    EXPECT_EQ(run.totals.filesScanned, copied);
    EXPECT_EQ(run.totals.errors, 0u);
    std::vector<std::vector<uint8_t>> after;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        if (entry.is_regular_file())
            after.push_back(ReadFileBytes(entry.path()));
    EXPECT_TRUE(before == after);
}

// a.exe, one/b.exe, one/two/c.exe and one/two/three/d.exe, all infected.
class TreeScanSelection : public testing::Test {
protected:
    TreeScanSelection()
    {
        // Besides the four files named above, other/e.exe is written one level down, beside the
        // "one" branch.
        for (const char* name : {"a.exe", "one/b.exe", "one/two/c.exe", "one/two/three/d.exe", "other/e.exe"})
            WriteFileBytes(m_dir / name, MakeInfectedImage());
    }

    // Every file in the fixture is infected, so the names in the findings, in report order, are
    // exactly the files the walk visited.
    std::vector<std::string> Visited(ScanOptions options)
    {
        ScanRun run;
        ScanTree(run, std::move(options), {m_dir.Path()});
        std::vector<std::string> names;
        for (const Finding& finding : run.report.findings)
            names.push_back(fs::path(finding.path).filename().string());
        return names;
    }

    TempDir m_dir;
};

TEST_F(TreeScanSelection, MaximumDepthCountsLevelsBelowTheNamedDirectory)
{
    struct Case {
        int depth;
        std::vector<std::string> visited;
    };
    // -1 sets no limit and 0 visits nothing. Depth 1 means only files directly in the named
    // directory. Depth 2 adds one/b.exe and other/e.exe, and depth 3 adds one/two/c.exe. d.exe
    // lies at level 4.
    const Case cases[] = {
        {-1, {"a.exe", "b.exe", "c.exe", "d.exe", "e.exe"}},
        {0, {}},
        {1, {"a.exe"}},
        {2, {"a.exe", "b.exe", "e.exe"}},
        {3, {"a.exe", "b.exe", "c.exe", "e.exe"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Visited({.maxDepth = c.depth}), c.visited) << c.depth;

    // A file named on the command line is checked whatever the depth.
    ScanRun run;
    // The depth limit applies only to a walk into a directory, not to a file named directly.
    ScanTree(run, {.maxDepth = 0}, {m_dir / "a.exe"});
    EXPECT_EQ(run.report.findings.size(), 1u);
}

TEST_F(TreeScanSelection, ExcludedNamesAndPathsAreNeitherVisitedNorCounted)
{
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> visited;
    };
    // "two" matches that directory's name, so c.exe and d.exe below it go too. "[bc].exe" drops
    // b.exe and c.exe but not d.exe. "o*" matches both "one" and "other". "three/d.exe" would
    // match only a path starting at the named root, where the real path is one/two/three/d.exe.
    const Case cases[] = {
        {{"two"}, {"a.exe", "b.exe", "e.exe"}},
        {{"[bc].exe"}, {"a.exe", "d.exe", "e.exe"}},
        {{"one/two/*"}, {"a.exe", "b.exe", "e.exe"}},
        {{"*/b.exe", "o*"}, {"a.exe"}},
        {{"three/d.exe"}, {"a.exe", "b.exe", "c.exe", "d.exe", "e.exe"}}, // a path pattern is anchored
    };
    for (const Case& c : cases) {
        // Each case gets a fresh list. Add returns false and fills in `reason` when it rejects a
        // pattern. The scan receives the list by pointer, so the list must outlive ScanTree.
        ExcludeList exclude;
        for (const std::string& pattern : c.patterns) {
            std::string reason;
            ASSERT_TRUE(exclude.Add(pattern, reason)) << pattern << ": " << reason;
        }
        ScanRun run;
        ScanTree(run, {.exclude = &exclude}, {m_dir.Path()});
        std::vector<std::string> names;
        for (const Finding& finding : run.report.findings)
            names.push_back(fs::path(finding.path).filename().string());
        EXPECT_EQ(names, c.visited) << c.patterns[0];
        // An excluded file is not counted as scanned either, so the count equals the number of
        // files visited.
        EXPECT_EQ(run.totals.filesScanned, c.visited.size()) << c.patterns[0];
    }
}

TEST(TreeScanKeeping, BackupHoldsTheInfectedBytesAndIsNotScanned)
{
    TempDir dir;
    WriteFileBytes(dir / "tree/sub/infected.exe", MakeInfectedImage());
    // Because "backups" comes before "sub", the walk enters the backup folder before the repair
    // writes there. In the second run the folder already holds an infected copy when it is
    // reached.
    const fs::path backups = dir / "tree/backups"; // inside the tree, and sorted before "sub"
    fs::create_directories(backups);

    ScanRun run;
    ScanTree(run, {.mode = ScanMode::DetectAndRepair, .backupFolder = Native(backups)}, {dir / "tree"});

    // The backup keeps the file's path below the scanned root: tree/sub/infected.exe becomes
    // backups/sub/infected.exe.
    const fs::path copy = backups / "sub/infected.exe";
    EXPECT_EQ(run.report.findings,
              std::vector<Finding>{Found(dir / "tree/sub/infected.exe", InfectedFileResult::Repaired, copy)});
    EXPECT_EQ(ReadFileBytes(copy), MakeInfectedImage());
    // The original no longer holds the infected bytes, so the repair was written after the backup.
    EXPECT_NE(ReadFileBytes(dir / "tree/sub/infected.exe"), MakeInfectedImage());
    EXPECT_EQ(run.totals.filesScanned, 1u);

    // A second run keeps the first backup and writes the next one beside it.
    WriteFileBytes(dir / "tree/sub/infected.exe", MakeInfectedImage());
    ScanRun again;
    ScanTree(again, {.mode = ScanMode::DetectAndRepair, .backupFolder = Native(backups)}, {dir / "tree"});
    // A single finding shows that the infected copy in the backup folder, walked before "sub", was
    // not scanned.
    ASSERT_EQ(again.report.findings.size(), 1u);
    // The first name is taken, so the new backup gets ".1" appended and the first copy keeps its
    // infected bytes.
    EXPECT_EQ(again.report.findings[0].backup, Native(backups / "sub/infected.exe.1"));
    EXPECT_EQ(ReadFileBytes(copy), MakeInfectedImage());
}

TEST(TreeScanKeeping, UnrepairableFileIsMovedUnderItsRelativePath)
{
    TempDir dir;
    WriteFileBytes(dir / "tree/sub/bad.exe", MakeUnrepairableImage());
    WriteFileBytes(dir / "tree/good.exe", MakeInfectedImage());
    const fs::path quarantine = dir / "tree/quarantine";
    fs::create_directories(quarantine);

    ScanRun run;
    // Only a quarantine folder is set, so good.exe is repaired with no backup, and bad.exe is
    // moved under its relative path.
    ScanTree(run, {.mode = ScanMode::DetectAndRepair, .quarantineFolder = Native(quarantine)}, {dir / "tree"});

    // good.exe comes before "quarantine" and "sub" in name order, so it is reported first.
    EXPECT_EQ(run.report.findings,
              (std::vector<Finding>{
                  Found(dir / "tree/good.exe", InfectedFileResult::Repaired),
                  Found(dir / "tree/sub/bad.exe", InfectedFileResult::Unrepairable, {}, quarantine / "sub/bad.exe"),
              }));
    EXPECT_FALSE(fs::exists(dir / "tree/sub/bad.exe"));
    EXPECT_EQ(ReadFileBytes(quarantine / "sub/bad.exe"), MakeUnrepairableImage());
    EXPECT_EQ(run.totals.moved, 1u);
    EXPECT_EQ(run.totals.errors, 0u);
}

TEST(TreeScanKeeping, FileThatCannotBeKeptStaysUnchangedAndIsAnError)
{
    TempDir dir;
    WriteFileBytes(dir / "tree/sub/infected.exe", MakeInfectedImage());
    WriteFileBytes(dir / "tree/sub/bad.exe", MakeUnrepairableImage());
    // A file where the folder for the kept files' "sub" must go.
    WriteFileBytes(dir / "kept/sub", {'x'});

    ScanRun run;
    ScanTree(run,
        {.mode = ScanMode::DetectAndRepair,
         .backupFolder = Native(dir / "kept"),
         .quarantineFolder = Native(dir / "kept")},
        {dir / "tree"});

    // Both files stay reported as Infected. The scan claims no result it could not complete, and
    // names both files as errors in name order.
    EXPECT_EQ(run.report.findings, (std::vector<Finding>{
                                       Found(dir / "tree/sub/bad.exe", InfectedFileResult::Infected),
                                       Found(dir / "tree/sub/infected.exe", InfectedFileResult::Infected),
                                   }));
    EXPECT_EQ(run.report.errors,
              (std::vector<NativePath>{Native(dir / "tree/sub/bad.exe"), Native(dir / "tree/sub/infected.exe")}));
    EXPECT_EQ(ReadFileBytes(dir / "tree/sub/infected.exe"), MakeInfectedImage());
    EXPECT_EQ(ReadFileBytes(dir / "tree/sub/bad.exe"), MakeUnrepairableImage());
    // No repair is counted, because keeping the backup came first and failed.
    EXPECT_EQ(run.totals.repaired, 0u);
    EXPECT_EQ(run.totals.errors, 2u);
}

TEST(TreeScanKeeping, MoveThatFailsLeavesTheUnrepairableFileInPlace)
{
    TempDir dir;
    WriteFileBytes(dir / "tree/sub/bad.exe", MakeUnrepairableImage());
    WriteFileBytes(dir / "quarantine/sub", {'x'});

    ScanRun run;
    // As above, quarantine/sub is a file, so the move cannot create its folder.
    ScanTree(run, {.mode = ScanMode::DetectAndRepair, .quarantineFolder = Native(dir / "quarantine")}, {dir / "tree"});

    // The file is still reported Unrepairable and counted under repairFailed. The failed move adds
    // an error and counts nothing as moved.
    EXPECT_EQ(run.report.findings,
              std::vector<Finding>{Found(dir / "tree/sub/bad.exe", InfectedFileResult::Unrepairable)});
    EXPECT_EQ(run.report.errors, std::vector<NativePath>{Native(dir / "tree/sub/bad.exe")});
    EXPECT_EQ(ReadFileBytes(dir / "tree/sub/bad.exe"), MakeUnrepairableImage());
    EXPECT_EQ(run.totals.repairFailed, 1u);
    EXPECT_EQ(run.totals.moved, 0u);
}

TEST(TreeScanParallel, TreeDeeperThanTheOpenFoldersIsWalkedWhole)
{
    // Folders far down a branch are closed while the walk is below them and
    // opened again by their path when it comes back.
    TempDir dir;
    fs::path folder = dir.Path();
    // Each level holds an infected a.exe and a subfolder "d" that holds a clean z.exe. That gives
    // 90 of each, 180 files scanned and 90 findings. The deepest "d" holds only z.exe.
    for (int level = 0; level < 90; ++level) {
        WriteFileBytes(folder / "a.exe", MakeInfectedImage());
        folder /= "d";
        WriteFileBytes(folder / "z.exe", MakeCleanImage());
    }

    for (const unsigned jobs : {1u, 2u}) {
        ScanRun run;
        ScanTree(run, {.jobs = jobs}, {dir.Path()});
        EXPECT_EQ(run.totals.filesScanned, 180u);
        EXPECT_EQ(run.totals.virusesFound, 90u);
        EXPECT_EQ(run.totals.errors, 0u);
        ASSERT_EQ(run.report.findings.size(), 90u);
        // a.exe sorts before "d", so every a.exe is reported before the walk goes down. The last
        // finding is the a.exe one level above the deepest folder.
        EXPECT_EQ(run.report.findings.back().path, Native(folder.parent_path() / "a.exe"));
    }
}

// A path the system's calls take, also past the classic Windows limit.
fs::path SystemPath(const fs::path& path)
{
    // SystemPathOf turns the path into the form the system calls take, which also works past the
    // classic Windows length.
    return fs::path(SystemPathOf(path.native()));
}

TEST(TreeScanPaths, PathsLongerThanTheClassicLimitAreScannedAndRepaired)
{
    TempDir dir;
    fs::path relative;
    // Six names of 60 letters each (a..., b..., ...f...) add 366 characters with their separators,
    // which the length check needs.
    for (int level = 0; level < 6; ++level)
        relative /= std::string(60, static_cast<char>('a' + level));
    // Creating and writing go through SystemPath, while the scan is given only the plain root.
    fs::create_directories(SystemPath(dir / relative));
    WriteFileBytes(SystemPath(dir / relative / "infected.exe"), MakeInfectedImage());
    ASSERT_GT((dir / relative / "infected.exe").native().size(), 300u);

    ScanRun run;
    ScanTree(run, {.mode = ScanMode::DetectAndRepair, .jobs = 2}, {dir.Path()});

    // Reported under the path as it was given.
    EXPECT_EQ(run.report.findings,
              std::vector<Finding>{Found(dir / relative / "infected.exe", InfectedFileResult::Repaired)});
    EXPECT_TRUE(run.report.errors.empty());
    EXPECT_NE(ReadFileBytes(SystemPath(dir / relative / "infected.exe")), MakeInfectedImage());
}

// Counts calls to the stop check and is reset before each run. The check answers true from the
// sixth call on.
int g_stopChecks = 0;
bool StopAfterFiveChecks()
{
    return ++g_stopChecks > 5;
}

TEST(TreeScanStop, StopsBetweenFilesAndSaysSo)
{
    TempDir dir;
    for (int n = 0; n < 20; ++n)
        WriteFileBytes(dir / ("f" + std::to_string(n + 10) + ".exe"), MakeInfectedImage());

    for (const unsigned jobs : {1u, 3u}) {
        g_stopChecks = 0;
        ScanRun run;
        TreeScan scan({.mode = ScanMode::DetectAndRepair, .jobs = jobs, .stopRequested = StopAfterFiveChecks},
                      run.report);
        // Scanning the folder twice after the stop shows that a stopped scan does no more files.
        scan.ScanPath(dir.Path().native());
        scan.ScanPath(dir.Path().native());

        EXPECT_TRUE(scan.Stopped());
        // What was reported was handled whole: every file named was repaired.
        EXPECT_LT(scan.Counters().filesScanned, 20u);
        // Each counted repair matches one reported finding, so no file was left half done when the
        // scan stopped.
        EXPECT_EQ(scan.Counters().repaired, run.report.findings.size());
        for (size_t n = 0; n < run.report.findings.size(); ++n)
            EXPECT_EQ(run.report.findings[n], Found(dir / ("f" + std::to_string(n + 10) + ".exe"),
                                                    InfectedFileResult::Repaired));
        // The tree is made infected again so the next thread count starts from the same files.
        for (int n = 0; n < 20; ++n)
            WriteFileBytes(dir / ("f" + std::to_string(n + 10) + ".exe"), MakeInfectedImage());
    }
}

TEST(TreeScanErrors, FileThatVanishedAfterTheListingIsAnError)
{
    TempDir dir;
    WriteFileBytes(dir / "a.exe", MakeInfectedImage());
    WriteFileBytes(dir / "b.exe", MakeInfectedImage());
    WriteFileBytes(dir / "c.exe", MakeInfectedImage());
    ScanRun run;
    // On one thread b.exe is opened only after a.exe has been reported.
    run.report.afterFinding = [&] { fs::remove(dir / "b.exe"); };

    ScanTree(run, {.jobs = 1}, {dir.Path()});

    // The vanished file is an error, and the scan goes on to c.exe, so two findings remain.
    EXPECT_EQ(run.report.errors, std::vector<NativePath>{Native(dir / "b.exe")});
    EXPECT_EQ(run.report.findings.size(), 2u);
    EXPECT_EQ(run.totals.errors, 1u);
}

#if !defined(_WIN32)
TEST(TreeScanErrors, UnreadableFileIsAnError)
{
    // Skipped where the process can read a file even with no permission bits.
    if (!PermissionsApply())
        GTEST_SKIP() << "this process reads files without read permission";
    TempDir dir;
    WriteFileBytes(dir / "a.exe", MakeInfectedImage());
    WriteFileBytes(dir / "locked.exe", MakeInfectedImage());
    fs::permissions(dir / "locked.exe", fs::perms::none);

    ScanRun run;
    ScanTree(run, {.jobs = 2}, {dir.Path()});

    EXPECT_EQ(run.report.errors, std::vector<NativePath>{Native(dir / "locked.exe")});
    // The reason recorded is the system's text for the refused open, and a.exe is still found.
    EXPECT_EQ(run.report.reasons, std::vector<std::string>{"Permission denied"});
    EXPECT_EQ(run.report.findings.size(), 1u);
}
#endif

} // namespace
