// The window program's walk of folders, drive roots and single files on real
// Wine drives, with real files, a real recycle bin and a report that records
// everything it is told.

#include "filecheck/file_check.h"
#include "platform/recycle_bin.h"
#include "platform/win_handles.h"
#include "scan/drives.h"
#include "scan/recycle_bin.h"
#include "tests/support/pe_builder.h"
#include "tests/support/never_stop.h"
#include "tests/support/scripted_check.h"
#include "tests/support/test_files.h"
#include "tests/support/wine_drives.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One call the sink received, kept in the order it came; kind says which of the other fields were
// filled.
struct Report {
    enum Kind { Path, Counts, Row } kind = Path;
    std::wstring text{};     // the path, or the row's file name
    std::wstring rowPath{};  // Row only
    InfectedFile row{};      // Row only
    ScanCounters counters{}; // Counts only
};

class RecordingSink final : public ScanReportSink {
public:
    // The view is copied into text, so the report stays valid after the walk has moved on.
    void ShowCurrentPath(NativePathView path) override { reports.push_back({Report::Path, NativePath(path)}); }
    void ShowScanCounts(const ScanCounters& counters) override
    {
        Report report{Report::Counts};
        report.counters = counters;
        reports.push_back(report);
    }
    void AddResultRow(const InfectedFile& file) override
    {
        // text holds only the file's name and rowPath the full path, so a test can check each on
        // its own.
        reports.push_back({Report::Row, NativePath(file.Name()), file.path, file});
    }

    // Filters by kind and keeps the order of the calls.
    std::vector<Report> Of(Report::Kind kind) const
    {
        std::vector<Report> result;
        std::copy_if(reports.begin(), reports.end(), std::back_inserter(result),
                     [kind](const Report& r) { return r.kind == kind; });
        return result;
    }
    std::vector<std::wstring> Paths() const
    {
        std::vector<std::wstring> result;
        for (const Report& r : Of(Report::Path))
            result.push_back(r.text);
        return result;
    }

    std::vector<Report> reports;
};

// Sink, counters and check outlive each Scan, so calls within one test add up unless the test
// clears sink.reports or resets counters itself.
class Walk : public ::testing::Test {
protected:
    // The context is built anew on every call, so pointing check at another FileCheck between
    // calls takes effect. A path that WindowWalkRoot turns down gives an empty root list, and the
    // walk then reports nothing.
    void Scan(const std::wstring& path, unsigned threads = 1)
    {
        ScanContext context{control, sink, counters, *check, disposal, true};
        Walker walker(files, WindowWalkPolicy(threads), context);
        std::vector<WalkRoot> roots;
        if (std::optional<WalkRoot> root = WindowWalkRoot(path))
            roots.push_back(*root);
        walker.Walk(roots);
    }

    RecordingSink sink;
    ScanCounters counters;
    NeverStop control;
    DiskFileSystem files;
    RecycleBinDisposal disposal;
    DiskFileCheck diskCheck;
    // Points at the disk check until a test swaps in a scripted one.
    FileCheck* check = &diskCheck;
};

struct RootCase {
    const wchar_t* path;
    // What the sink's first ShowCurrentPath must be for that path.
    const wchar_t* shown; // the first path shown
};

// Shown in test listings instead of the bytes of the case.
void PrintTo(const RootCase& c, std::ostream* os)
{
    *os << fs::path(c.path).string();
}

class Roots : public Walk, public ::testing::WithParamInterface<RootCase> {};

// Folders and roots are walked by their entries, a file by itself; every
// path shown is the user's form of it.
TEST_P(Roots, FoldersAndRootsAreWalkedByTheirEntriesAFileByItself)
{
    DriveFolder folder(L'F', L"data");
    WriteFileBytes(fs::path(folder / L"one.exe"), MakeCleanImage());

    Scan(GetParam().path);

    ASSERT_FALSE(sink.Paths().empty());
    // A folder is shown first by its "." entry, and a file by its own path. Every later path must
    // begin with the exact form given, including a "\\?\" prefix, so the walk keeps the user's
    // spelling.
    EXPECT_EQ(sink.Paths().front(), GetParam().shown);
    for (const std::wstring& shown : sink.Paths())
        EXPECT_TRUE(shown.starts_with(GetParam().path)) << fs::path(shown).string();
}

// With or without a trailing backslash the folder shows as "F:\data\.", with no doubled separator.
INSTANTIATE_TEST_SUITE_P(Paths, Roots,
                         ::testing::Values(RootCase{L"F:\\data", L"F:\\data\\."},
                                           RootCase{L"F:\\data\\", L"F:\\data\\."},
                                           RootCase{L"F:\\data\\one.exe", L"F:\\data\\one.exe"},
                                           RootCase{L"\\\\?\\F:\\data", L"\\\\?\\F:\\data\\."}));

TEST_F(Walk, MissingPathIsPassedOverWithoutAWord)
{
    // No report at all, and the missing path is not counted as an error either.
    Scan(L"F:\\missing");
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_EQ(counters.errors, 0u);
}

TEST_F(Walk, RepairedUnrepairableAndCleanFilesAreCountedAndReported)
{
    DriveFolder folder(L'F', L"mixed");
    // The letter prefixes set the order in which the rows below are expected.
    Put(folder / L"a-repairable.exe", MakeInfectedImage());
    Put(folder / L"b-unrepairable.exe", MakeUnrepairableImage());
    Put(folder / L"c-clean.exe", MakeCleanImage());
    Put(folder / L"d-notes.txt", {'n', 'o', 't', 'e'});

    Scan(folder.Path());

    // All four files count as scanned, the text file included; only the repairable and the
    // unrepairable image count as viruses.
    EXPECT_EQ(counters.filesScanned, 4u);
    EXPECT_EQ(counters.virusesFound, 2u);
    EXPECT_EQ(counters.repaired, 1u);
    EXPECT_EQ(counters.repairFailed, 1u);

    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, L"a-repairable.exe");
    EXPECT_EQ(rows[0].row.result, InfectedFileResult::Repaired);
    EXPECT_EQ(rows[0].rowPath, folder / L"a-repairable.exe");
    EXPECT_EQ(rows[1].text, L"b-unrepairable.exe");
    EXPECT_EQ(rows[1].row.result, InfectedFileResult::Unrepairable);
    EXPECT_EQ(rows[1].row.place, DisposalPlace::RecycleBin);
    EXPECT_EQ(rows[1].rowPath, folder / L"b-unrepairable.exe");
    // The sink's last counts must equal the final totals.
    EXPECT_EQ(sink.Of(Report::Counts).back().counters, counters);

    // Repaired in place; the unrepairable file is in the recycle bin.
    EXPECT_EQ(ReadFileBytes(fs::path(folder / L"a-repairable.exe")).size(), MakeInfectedImage().size());
    // The repaired file keeps the infected image's size, and a check pass without repair (false)
    // now finds it clean.
    EXPECT_EQ(ScanFileForVirus((folder / L"a-repairable.exe").c_str(), false), CheckOutcome::Clean);
    EXPECT_FALSE(Exists(folder / L"b-unrepairable.exe"));
    // The bin entry is matched by a name that starts with the file's name, and by the origin the
    // trash recorded against the file's host path.
    const std::string origin = HostPath(folder / L"b-unrepairable.exe");
    const auto trashed = TrashedFileNames();
    const auto inBin = std::find_if(trashed.begin(), trashed.end(), [&](const std::string& name) {
        return name.rfind("b-unrepairable.exe", 0) == 0 && TrashedFrom(name) == origin;
    });
    ASSERT_NE(inBin, trashed.end()) << "not in the recycle bin: " << origin;
    EXPECT_EQ(ReadFileBytes(TrashedFilePath(*inBin)), MakeUnrepairableImage()) << "the bin holds the file whole";
    EXPECT_EQ(ReadFileBytes(fs::path(folder / L"c-clean.exe")), MakeCleanImage());
}

TEST_F(Walk, UnrepairableFileThatCannotBeDeletedStaysAndIsNotClaimedMoved)
{
    DriveFolder folder(L'F', L"held");
    // The holder shares read and write but not delete, so deleting the file fails until the handle
    // is closed after the scan.
    const std::wstring path = folder / L"held.exe";
    Put(path, MakeUnrepairableImage());
    // Another program holds the file open without letting it be deleted.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Scan(folder.Path());
    CloseHandle(holder);

    EXPECT_EQ(counters.repairFailed, 1u);
    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 1u);
    // The file could not be moved, so its row says it is still in place, not in the bin.
    EXPECT_EQ(rows[0].row.place, DisposalPlace::InPlace);
    EXPECT_EQ(Content(path), MakeUnrepairableImage());
}

// A removable drive has no recycle bin: the shell would destroy the file.
TEST_F(Walk, UnrepairableFileOnADriveWithoutABinStaysUnchanged)
{
    DriveFolder folder(L'E', L"nobin");
    const std::wstring path = folder / L"bad.exe";
    Put(path, MakeUnrepairableImage());
    // Drive E must have no bin for the test to mean anything; this catches a setup that gave it
    // one.
    ASSERT_FALSE(HasRecycleBinFor(path));

    Scan(folder.Path());

    EXPECT_EQ(counters.virusesFound, 1u);
    EXPECT_EQ(counters.repairFailed, 1u);
    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row.result, InfectedFileResult::Unrepairable);
    EXPECT_EQ(rows[0].row.place, DisposalPlace::InPlace);
    EXPECT_EQ(Content(path), MakeUnrepairableImage());
}

// Found wherever it can be read; only the repair needs to write, and a
// repair that cannot open the file leaves it whole and in place.
TEST_F(Walk, InfectedFileHeldWithoutWriteSharingIsFoundAndLeftUnchanged)
{
    DriveFolder folder(L'F', L"running");
    const std::wstring path = folder / L"running.exe";
    Put(path, MakeInfectedImage());
    // As a running program's file is held.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Scan(folder.Path());
    CloseHandle(holder);

    EXPECT_EQ(counters.virusesFound, 1u);
    EXPECT_EQ(counters.repaired, 0u);
    EXPECT_EQ(counters.repairFailed, 1u);
    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row.result, InfectedFileResult::Infected);
    EXPECT_EQ(rows[0].row.place, DisposalPlace::InPlace);
    EXPECT_FALSE(rows[0].row.error.empty());
    EXPECT_EQ(Content(path), MakeInfectedImage());
}

TEST_F(Walk, ReadOnlyInfectedFileIsFoundAndItsFailedRepairCounted)
{
    DriveFolder folder(L'F', L"readonly");
    const std::wstring path = folder / L"ro.exe";
    Put(path, MakeInfectedImage());
    // If a read-write open still works on the read-only file, this user bypasses permissions; the
    // attribute is cleared and the test is skipped.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const UniqueHandle probe(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe.IsValid()) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this user writes read-only files (run under scripts/without-root-bypass.sh)";
    }

    Scan(folder.Path());
    // Cleared right after the scan, so the file is writable again for the checks and whatever
    // follows.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(counters.virusesFound, 1u);
    EXPECT_EQ(counters.repairFailed, 1u);
    ASSERT_EQ(sink.Of(Report::Row).size(), 1u);
    EXPECT_EQ(sink.Of(Report::Row)[0].row.place, DisposalPlace::InPlace);
    EXPECT_EQ(Content(path), MakeInfectedImage());
}

TEST_F(Walk, FileThatChangesBetweenThePassesDoesNotInheritAnEarlierResult)
{
    DriveFolder folder(L'F', L"changing");
    Put(folder / L"a.exe", MakeInfectedImage());
    Put(folder / L"b.exe", MakeInfectedImage());

    Scan(folder / L"a.exe");
    // The first scan uses the disk check and repairs a.exe, which puts a Repaired row in the sink
    // first.
    ASSERT_EQ(sink.Of(Report::Row).back().row.result, InfectedFileResult::Repaired);

    // The repair pass of a file that changed after it was found infected.
    ScriptedCheck cutShort({}, [](const NativePath& path, bool repair) {
        // During the detection pass the file is cut down to "MZ", so the repair pass meets a file
        // that no longer matches what was found.
        if (!repair)
            WriteFileBytes(fs::path(path), {'M', 'Z'});
    });
    // The next Scan builds its context from check, so only the second scan uses the scripted
    // check.
    check = &cutShort;
    Scan(folder / L"b.exe");

    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].row.result, InfectedFileResult::Infected);
    EXPECT_EQ(rows[1].row.place, DisposalPlace::InPlace);
    // Counters were not reset, so the totals include the first scan: two found, one repaired. The
    // changed file counts as neither repaired nor a failed repair.
    EXPECT_EQ(counters.virusesFound, 2u);
    EXPECT_EQ(counters.repaired, 1u);
    EXPECT_EQ(counters.repairFailed, 0u);
}

TEST_F(Walk, SingleFileIsTheOnlyFileProcessed)
{
    DriveFolder folder(L'F', L"single");
    Put(folder / L"target.exe", MakeInfectedImage());
    Put(folder / L"sibling.exe", MakeInfectedImage());

    Scan(folder / L"target.exe");

    // The single file is the only path shown; no "." entry and no sibling.
    EXPECT_EQ(sink.Paths(), std::vector<std::wstring>{folder / L"target.exe"});
    EXPECT_EQ(counters.filesScanned, 1u);
    EXPECT_EQ(counters.repaired, 1u);
    EXPECT_EQ(ReadFileBytes(fs::path(folder / L"sibling.exe")), MakeInfectedImage());
}

TEST_F(Walk, ReportsDotsAndDescendsDepthFirstRefreshingCountsOnlyForFilesAndFolders)
{
    DriveFolder folder(L'F', L"order");
    Put(folder / L"a.exe", MakeCleanImage());
    fs::create_directory(fs::path(folder / L"m"));
    Put(folder / L"m\\b.exe", MakeCleanImage());
    Put(folder / L"z.exe", MakeCleanImage());

    // The trailing backslash must still give "." without a doubled separator.
    Scan(folder.Path() + L"\\");

    using K = Report::Kind;
    // Each folder shows "." and ".." first, and counts follow each file and each folder entered,
    // never a dot entry. Entering m refreshes the count at 1 because no new file was scanned. m is
    // walked fully before z.exe.
    const std::vector<std::pair<K, std::wstring>> expected = {
        {K::Path, folder / L"."},      {K::Path, folder / L".."},
        {K::Path, folder / L"a.exe"},  {K::Counts, L"1"},
        {K::Path, folder / L"m"},      {K::Counts, L"1"},
        {K::Path, folder / L"m\\."},   {K::Path, folder / L"m\\.."},
        {K::Path, folder / L"m\\b.exe"}, {K::Counts, L"2"},
        {K::Path, folder / L"z.exe"},  {K::Counts, L"3"},
    };
    std::vector<std::pair<K, std::wstring>> actual;
    for (const Report& r : sink.reports)
        actual.emplace_back(r.kind, r.kind == K::Counts ? std::to_wstring(r.counters.filesScanned) : r.text);
    EXPECT_EQ(actual, expected);
}

// The bins of Windows XP (RECYCLER) and of later ones ($Recycle.Bin),
// directly in a drive's root and nowhere else, hold what the program itself
// sent there: neither counted nor touched, walked or dropped.
TEST_F(Walk, RecycleBinsOfADriveRootAreNeitherCountedNorTouched)
{
    // Only RECYCLER and $Recycle.Bin straight under the root are bins; Recycler2, RECYCLED, the
    // folders under deep and the file F:\recycler.exe are near misses.
    DriveFolder recycler(L'F', L"RECYCLER");
    DriveFolder recycleBin(L'F', L"$Recycle.Bin");
    DriveFolder recycler2(L'F', L"Recycler2");
    DriveFolder recycled(L'F', L"RECYCLED");
    DriveFolder deeper(L'F', L"deep");
    Put(recycler / L"S-1-5\\Dc1.exe", MakeInfectedImage());
    Put(recycleBin / L"S-1-5-21\\$RA1B2C3.exe", MakeInfectedImage());
    Put(recycler2 / L"a.exe", MakeInfectedImage());
    Put(L"F:\\recycler.exe", MakeInfectedImage());
    Put(recycled / L"a.exe", MakeInfectedImage());
    Put(deeper / L"RECYCLER\\x.exe", MakeInfectedImage());
    Put(deeper / L"$Recycle.Bin\\x.exe", MakeInfectedImage());

    // Paths inside each bin, and each bin named in another case ("$RECYCLE.BIN", "recycler"), must
    // give no report and no scanned file.
    for (const wchar_t* path : {L"F:\\RECYCLER\\S-1-5\\Dc1.exe", L"F:\\$Recycle.Bin\\S-1-5-21\\$RA1B2C3.exe",
                                L"F:\\$RECYCLE.BIN", L"F:\\recycler"}) {
        sink.reports.clear();
        counters = {};
        Scan(path);
        EXPECT_TRUE(sink.reports.empty()) << fs::path(path).string();
        EXPECT_EQ(counters.filesScanned, 0u);
    }
    EXPECT_EQ(ReadFileBytes(fs::path(recycler / L"S-1-5\\Dc1.exe")), MakeInfectedImage());
    EXPECT_EQ(ReadFileBytes(fs::path(recycleBin / L"S-1-5-21\\$RA1B2C3.exe")), MakeInfectedImage());

    // Each near miss is an ordinary file, scanned and repaired; counters are reset each time so
    // every path is checked alone.
    for (const wchar_t* path : {L"F:\\Recycler2\\a.exe", L"F:\\recycler.exe", L"F:\\RECYCLED\\a.exe",
                                L"F:\\deep\\RECYCLER\\x.exe", L"F:\\deep\\$Recycle.Bin\\x.exe"}) {
        counters = {};
        Scan(path);
        EXPECT_EQ(counters.filesScanned, 1u) << fs::path(path).string();
        EXPECT_EQ(counters.repaired, 1u) << fs::path(path).string();
    }

    // Walking the whole drive: the bins' folders are shown, never entered.
    Put(recycler / L"S-1-5\\Dc2.exe", MakeInfectedImage());
    // Only the reports are cleared; this check looks at the paths shown and the bin's file, not at
    // the counts.
    sink.reports.clear();
    Scan(L"F:\\");
    for (const std::wstring& shown : sink.Paths()) {
        EXPECT_FALSE(shown.starts_with(L"F:\\RECYCLER\\")) << fs::path(shown).string();
        EXPECT_FALSE(shown.starts_with(L"F:\\$Recycle.Bin\\")) << fs::path(shown).string();
    }
    EXPECT_EQ(ReadFileBytes(fs::path(recycler / L"S-1-5\\Dc2.exe")), MakeInfectedImage());
    // The file sits in the drive's root, outside any DriveFolder, so it is removed here.
    DeleteFileW(L"F:\\recycler.exe");
}

// Folders deeper than the classic 260-unit limit are walked, and their
// files checked, repaired and shown under the path as the user knows it.
TEST_F(Walk, FileFourHundredUnitsDeepIsCheckedAndShownAsTheUserKnowsIt)
{
    DriveFolder folder(L'F', L"deep-tree");
    std::wstring path = folder.Path();
    // Each step adds 61 units until the path reaches 400: a 12-unit start gives 12 + 7 × 61 = 439.
    while (path.size() < 400)
        path += L"\\" + std::wstring(60, L'd');
    // The "\\?\" prefix lets these setup calls go past the 260-unit limit.
    ASSERT_TRUE(fs::create_directories(fs::path(L"\\\\?\\" + path)));
    const std::wstring file = path + L"\\deep.exe";
    WriteFileBytes(fs::path(L"\\\\?\\" + file), MakeInfectedImage());

    for (const unsigned threads : {1u, 3u}) {
        sink.reports.clear();
        counters = {};
        // Rewritten infected every round, since the round before repaired it.
        WriteFileBytes(fs::path(L"\\\\?\\" + file), MakeInfectedImage());
        Scan(folder.Path(), threads);

        EXPECT_EQ(counters.filesScanned, 1u);
        EXPECT_EQ(counters.repaired, 1u);
        const auto rows = sink.Of(Report::Row);
        ASSERT_EQ(rows.size(), 1u);
        // The row's path has no "\\?\" prefix: it is the form the user knows.
        EXPECT_EQ(rows[0].rowPath, file);
        EXPECT_EQ(rows[0].text, L"deep.exe");
        EXPECT_NE(ReadFileBytes(fs::path(L"\\\\?\\" + file)), MakeInfectedImage());
    }
}

// Takes a void pointer so it can be handed to RunOnHost as the check with its argument; the
// pointer must be a std::wstring naming the folder.
bool CanList(const void* folder)
{
    WIN32_FIND_DATAW data{};
    const FindHandle find(FindFirstFileW((*static_cast<const std::wstring*>(folder) + L"\\*.*").c_str(), &data));
    return find.IsValid();
}

bool CannotList(const void* folder)
{
    return !CanList(folder);
}

// The void-pointer form of the global Exists, for use as a RunOnHost check.
bool Exists(const void* path)
{
    return ::Exists(*static_cast<const std::wstring*>(path));
}

TEST_F(Walk, FolderThatCannotBeListedIsSkippedAndItsSiblingsWalked)
{
    DriveFolder folder(L'F', L"locked");
    Put(folder / L"a\\one.exe", MakeInfectedImage());
    Put(folder / L"b\\secret.exe", MakeInfectedImage());
    Put(folder / L"c\\two.exe", MakeInfectedImage());
    const std::wstring locked = folder / L"b";
    // If the folder can still be listed after chmod 000, the user bypasses permissions; the mode
    // is put back and the test is skipped.
    if (!RunOnHost("/bin/chmod", {"000", HostPath(locked)}, CannotList, &locked)) {
        RunOnHost("/bin/chmod", {"700", HostPath(locked)}, CanList, &locked);
        GTEST_SKIP() << "this user lists any folder (run under scripts/without-root-bypass.sh)";
    }

    Scan(folder.Path());
    // The mode is put back before anything is asserted, so the folder can be listed and cleaned up
    // whatever the results.
    ASSERT_TRUE(RunOnHost("/bin/chmod", {"700", HostPath(locked)}, CanList, &locked));

    // Only a and c are scanned; the unlisted folder's file is left infected.
    EXPECT_EQ(counters.filesScanned, 2u);
    EXPECT_EQ(counters.repaired, 2u);
    EXPECT_EQ(ReadFileBytes(fs::path(folder / L"b\\secret.exe")), MakeInfectedImage());
}

bool Missing(const void* path)
{
    return !Exists(path);
}

TEST_F(Walk, LinkBackToAnAncestorIsNotEnteredAgain)
{
    const std::wstring linkName = L"link-back-to-loop-0";
    DriveFolder folder(L'F', L"loop");
    Put(folder / L"x.exe", MakeCleanImage());
    // Removed from the host before the folder: Wine sees the link as a
    // folder and would follow the loop when removing it.
    struct HostLink {
        std::wstring path;
        std::string hostPath;
        ~HostLink() { RunOnHost("/bin/rm", {"-f", hostPath}, Missing, &path); }
    } link{folder / linkName, HostPath(folder.Path()) + "/" + fs::path(linkName).string()};
    // The link points at the folder it lies in, making a loop.
    ASSERT_TRUE(RunOnHost("/bin/ln", {"-s", HostPath(folder.Path()), link.hostPath}, Exists, &link.path));

    Scan(folder.Path());

    // The link is shown, and leads to the folder the walk is in.
    EXPECT_EQ(counters.filesScanned, 1u);
    size_t deepest = 0;
    for (const std::wstring& path : sink.Paths())
        deepest = std::max(deepest, path.size());
    // The longest path shown is folder, backslash, link name: the link itself is shown but nothing
    // beneath it.
    EXPECT_EQ(deepest, folder.Path().size() + linkName.size() + 1);
}

TEST(Drives, OnlyDrivesFromBToZThatAreNeitherMissingNorCdromAreScanned)
{
    // A: exists but is never scanned; D: is a CD-ROM; G: to Z: have no drive.
    std::vector<std::wstring> walked;
    // Only the roots whose walkWhenReached accepts their shown path count as walked.
    for (const WalkRoot& root : DriveWalkRoots(true))
        if (root.walkWhenReached(root.shown))
            walked.push_back(root.shown);
    EXPECT_EQ(walked, (std::vector<std::wstring>{L"C:\\", L"E:\\", L"F:\\"}));
    EXPECT_EQ(GetDriveTypeW(L"A:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
    EXPECT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_CDROM));
}

// Wine's recycle bin is the host's trash. Where the trash cannot be used the
// shell, as on Windows, destroys the file and reports success; the bin is
// asked first, and the file stays. The bin is set up once per process, so
// the walk runs in a second process whose trash is a plain file.
constexpr wchar_t kNoTrashChild[] = L"TOVEK_NO_TRASH_CHILD";

// Runs only in the child that UnrepairableFileWhereTheBinCannotBeUsedStaysUnchanged starts, taking
// the folder from the variable it sets. A skip also exits 0, so the "walked" mark written on
// success tells the parent the walk really ran.
TEST_F(Walk, NoTrashChild)
{
    wchar_t folder[MAX_PATH] = {};
    if (GetEnvironmentVariableW(kNoTrashChild, folder, MAX_PATH) == 0)
        GTEST_SKIP() << "run by UnrepairableFileWhereTheBinCannotBeUsedStaysUnchanged";
    EXPECT_FALSE(HasRecycleBinFor(std::wstring(folder) + L"\\bad.exe"));
    Scan(folder);
    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row.result, InfectedFileResult::Unrepairable);
    EXPECT_EQ(rows[0].row.place, DisposalPlace::InPlace);
    EXPECT_EQ(counters.repairFailed, 1u);
    if (!HasFailure())
        Put(std::wstring(folder) + L"\\walked", {'1'});
}

TEST(NoRecycleBin, UnrepairableFileWhereTheBinCannotBeUsedStaysUnchanged)
{
    DriveFolder home(L'F', L"no-trash-home");
    DriveFolder folder(L'F', L"no-trash");
    // A plain file named Trash in the new data home stops the trash folder from being made there.
    Put(home / L"Trash", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'});
    Put(folder / L"bad.exe", MakeUnrepairableImage());

    // This process's environment, with the trash moved and the child's mark.
    std::wstring environment;
    const wchar_t* block = GetEnvironmentStringsW();
    // The block is a run of null-terminated entries ended by an empty one; every entry is copied
    // except XDG_DATA_HOME, matched without case on its 14 leading characters.
    for (const wchar_t* entry = block; *entry != 0; entry += wcslen(entry) + 1)
        if (_wcsnicmp(entry, L"XDG_DATA_HOME=", 14) != 0)
            environment.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(const_cast<wchar_t*>(block));
    const std::string hostHome = HostPath(home.Path());
    ASSERT_FALSE(hostHome.empty());
    // The host path is widened one char per unit.
    environment += L"XDG_DATA_HOME=" + std::wstring(hostHome.begin(), hostHome.end());
    environment.push_back(L'\0');
    environment += std::wstring(kNoTrashChild) + L"=" + folder.Path();
    // The last entry's null plus the null that std::wstring keeps after its data give the double
    // null that ends an environment block.
    environment.push_back(L'\0');

    const std::wstring self = ThisProgramPath();
    // The filter makes the child run only the NoTrashChild test.
    std::wstring commandLine = QuotedArgument(self) + L" --gtest_filter=Walk.NoTrashChild";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // The block is UTF-16, which CREATE_UNICODE_ENVIRONMENT tells CreateProcessW.
    ASSERT_TRUE(CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               environment.data(), nullptr, &startup, &child))
        << "error " << GetLastError() << " starting " << fs::path(self).string();
    const UniqueHandle childThread(child.hThread);
    const UniqueHandle childProcess(child.hProcess);
    // Waits at most a minute. exitCode starts at 1 and a child still running reads as
    // STILL_ACTIVE, so either way the check below fails rather than passing by default.
    WaitForSingleObject(childProcess.Get(), 60000);
    DWORD exitCode = 1;
    GetExitCodeProcess(childProcess.Get(), &exitCode);

    EXPECT_EQ(exitCode, 0u) << "the walk in the second process failed";
    EXPECT_TRUE(::Exists(folder / L"walked")) << "the second process did not walk";
    // Whatever the child reported, the file itself must still hold the unrepairable image.
    EXPECT_EQ(Content(folder / L"bad.exe"), MakeUnrepairableImage());
}

} // namespace
