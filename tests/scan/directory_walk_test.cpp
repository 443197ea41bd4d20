// The walk of folders, drive roots and single files on real Wine drives,
// with real files, a real recycle bin and a sink that records every report.

#include "detect/scan_file.h"
#include "scan/directory_walk.h"
#include "scan/scan_state.h"
#include "tests/support/pe_builder.h"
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

struct Report {
    enum Kind { Path, Counts, Status, Row } kind;
    std::wstring text;       // the path, status text or row name
    std::wstring rowPath;    // Row only
    std::wstring resultText; // Row only: column 1
    ScanCounts counters;     // as they stood when the report was made
};

class RecordingSink final : public ScanReportSink {
public:
    void ShowCurrentPath(const wchar_t* path) override { Add(Report::Path, path); }
    void ShowScanCounts() override { Add(Report::Counts, FormatScanCounts(g_scanCounters.Snapshot())); }
    void ShowStatusText(const wchar_t* text) override { Add(Report::Status, text); }
    void AddResultRow(const wchar_t* name, const wchar_t* path) override
    {
        Add(Report::Row, name);
        reports.back().rowPath = path;
        reports.back().resultText = ResultText(g_lastRepairResult);
    }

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

private:
    void Add(Report::Kind kind, const std::wstring& text)
    {
        reports.push_back(Report{kind, text, {}, {}, g_scanCounters.Snapshot()});
    }
};

class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_scanCounters.Reset();
        g_lastRepairResult = kRepairResultNone;
        g_reportSink = &sink;
    }
    void TearDown() override { g_reportSink = nullptr; }

    RecordingSink sink;
};

struct PatternCase {
    const wchar_t* path;
    const wchar_t* pattern;
};

// Shown in test listings instead of the bytes of the case.
void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << fs::path(c.path).string();
}

class Pattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, ListsFoldersAndRootsByTheirEntriesAndFilesByThemselves)
{
    DriveFolder folder(L'F', L"data");
    WriteFileBytes(fs::path(folder / L"one.exe"), MakeCleanImage());
    EXPECT_EQ(ListingPattern(GetParam().path), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Pattern,
    ::testing::Values(PatternCase{L"C:\\", L"C:\\*.*"}, PatternCase{L"F:\\data", L"F:\\data\\*.*"},
                      PatternCase{L"F:\\data\\", L"F:\\data\\*.*"},
                      PatternCase{L"F:\\data\\one.exe", L"F:\\data\\one.exe"},
                      // Attributes that cannot be read count as a folder's.
                      PatternCase{L"F:\\missing", L"F:\\missing\\*.*"}));

TEST(RecycleBinTest, ComparesCharactersFourToElevenInUpperCase)
{
    struct Case {
        const wchar_t* path;
        bool skipped;
    } cases[] = {
        {L"C:\\RECYCLER\\S-1-5\\Dc1.exe", true},
        {L"C:\\Recycler2\\a.exe", true},
        {L"C:\\recycler.exe", true},
        {L"C:\\RECYCLED\\a.exe", false},
        {L"E:\\x.exe", false},
        {L"D:\\data\\RECYCLER\\x.exe", false},
        {L"RECYCLER", true},
        {L"CYCLER", false},
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInRecycleBinFolder(c.path), c.skipped) << fs::path(c.path).string();
}

TEST_F(Walk, RepairedUnrepairableAndCleanFilesAreCountedAndReported)
{
    DriveFolder folder(L'F', L"mixed");
    Put(folder / L"a-repairable.exe", MakeInfectedImage());
    Put(folder / L"b-unrepairable.exe", MakeUnrepairableImage());
    Put(folder / L"c-clean.exe", MakeCleanImage());
    Put(folder / L"d-notes.txt", {'n', 'o', 't', 'e'});

    ScanDirectory(folder.Path().c_str());

    EXPECT_EQ(g_scanCounters.filesScanned, 4u);
    EXPECT_EQ(g_scanCounters.virusesFound, 2u);
    EXPECT_EQ(g_scanCounters.repaired, 1u);
    EXPECT_EQ(g_scanCounters.repairFailed, 1u);

    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, L"a-repairable.exe");
    EXPECT_EQ(rows[0].resultText, L"清除成功");
    EXPECT_EQ(rows[0].rowPath, folder / L"a-repairable.exe");
    EXPECT_EQ(rows[1].text, L"b-unrepairable.exe");
    EXPECT_EQ(rows[1].resultText, L"清除失败已删至回收站");
    EXPECT_EQ(rows[1].rowPath, folder / L"b-unrepairable.exe");
    EXPECT_EQ(sink.Of(Report::Counts).back().counters.filesScanned, 4u);
    EXPECT_EQ(FormatScanCounts(g_scanCounters.Snapshot()), L"扫描4个文件.发现2个病毒");

    // Repaired in place; the unrepairable file is in the recycle bin.
    EXPECT_EQ(ReadFileBytes(fs::path(folder / L"a-repairable.exe")).size(), MakeInfectedImage().size());
    EXPECT_EQ(ScanFileForVirus((folder / L"a-repairable.exe").c_str(), false), CheckOutcome::Clean);
    EXPECT_FALSE(Exists(folder / L"b-unrepairable.exe"));
    const std::string origin = HostPath(folder / L"b-unrepairable.exe");
    const auto trashed = TrashedFileNames();
    EXPECT_TRUE(std::any_of(trashed.begin(), trashed.end(), [&](const std::string& name) {
        return name.rfind("b-unrepairable.exe", 0) == 0 && TrashedFrom(name) == origin;
    })) << "not in the recycle bin: " << origin;
    EXPECT_EQ(ReadFileBytes(fs::path(folder / L"c-clean.exe")), MakeCleanImage());
}

TEST_F(Walk, UnrepairableFileThatCannotBeRecycledIsNotClaimedMoved)
{
    DriveFolder folder(L'F', L"held");
    const std::wstring path = folder / L"held.exe";
    Put(path, MakeUnrepairableImage());
    // Another program holds the file open without letting it be deleted.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ScanDirectory(folder.Path().c_str());
    CloseHandle(holder);

    EXPECT_EQ(g_scanCounters.repairFailed, 1u);
    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].resultText, L"清除失败");
    EXPECT_TRUE(Exists(path));
}

// The repair pass of a file that changed after it was found infected.
CheckOutcome CutShortAfterDetection(const wchar_t* path, bool repair)
{
    const CheckOutcome outcome = ScanFileForVirus(path, repair);
    if (!repair)
        WriteFileBytes(fs::path(path), {'M', 'Z'});
    return outcome;
}

TEST_F(Walk, FileThatChangesBetweenThePassesDoesNotInheritAnEarlierResult)
{
    DriveFolder folder(L'F', L"changing");
    Put(folder / L"a.exe", MakeInfectedImage());
    Put(folder / L"b.exe", MakeInfectedImage());

    ScanDirectory((folder / L"a.exe").c_str());
    ASSERT_EQ(sink.Of(Report::Row).back().resultText, L"清除成功");

    g_fileCheck = CutShortAfterDetection;
    ScanDirectory((folder / L"b.exe").c_str());
    g_fileCheck = ScanFileForVirus;

    const auto rows = sink.Of(Report::Row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].resultText, L"清除失败");
    EXPECT_EQ(g_scanCounters.virusesFound, 2u);
    EXPECT_EQ(g_scanCounters.repaired, 1u);
    EXPECT_EQ(g_scanCounters.repairFailed, 0u);
}

TEST_F(Walk, SingleFileIsTheOnlyFileProcessed)
{
    DriveFolder folder(L'F', L"single");
    Put(folder / L"target.exe", MakeInfectedImage());
    Put(folder / L"sibling.exe", MakeInfectedImage());

    ScanDirectory((folder / L"target.exe").c_str());

    EXPECT_EQ(sink.Paths(), std::vector<std::wstring>{folder / L"target.exe"});
    EXPECT_EQ(g_scanCounters.filesScanned, 1u);
    EXPECT_EQ(g_scanCounters.repaired, 1u);
    EXPECT_EQ(ReadFileBytes(fs::path(folder / L"sibling.exe")), MakeInfectedImage());
}

TEST_F(Walk, ReportsDotsAndDescendsDepthFirstRefreshingCountsOnlyForFilesAndFolders)
{
    DriveFolder folder(L'F', L"order");
    Put(folder / L"a.exe", MakeCleanImage());
    fs::create_directory(fs::path(folder / L"m"));
    Put(folder / L"m\\b.exe", MakeCleanImage());
    Put(folder / L"z.exe", MakeCleanImage());

    ScanDirectory((folder.Path() + L"\\").c_str());

    using K = Report::Kind;
    const std::vector<std::pair<K, std::wstring>> expected = {
        {K::Path, folder / L"."},      {K::Path, folder / L".."},
        {K::Path, folder / L"a.exe"},  {K::Counts, L"扫描1个文件.发现0个病毒"},
        {K::Path, folder / L"m"},      {K::Counts, L"扫描1个文件.发现0个病毒"},
        {K::Path, folder / L"m\\."},   {K::Path, folder / L"m\\.."},
        {K::Path, folder / L"m\\b.exe"}, {K::Counts, L"扫描2个文件.发现0个病毒"},
        {K::Path, folder / L"z.exe"},  {K::Counts, L"扫描3个文件.发现0个病毒"},
    };
    std::vector<std::pair<K, std::wstring>> actual;
    for (const Report& r : sink.reports)
        actual.emplace_back(r.kind, r.text);
    EXPECT_EQ(actual, expected);
}

TEST_F(Walk, RecycleBinFolderOfADriveRootIsSkippedButShown)
{
    DriveFolder recycler(L'F', L"RECYCLER");
    DriveFolder recycler2(L'F', L"Recycler2");
    DriveFolder recycled(L'F', L"RECYCLED");
    DriveFolder deeper(L'F', L"deep");
    Put(recycler / L"S-1-5\\Dc1.exe", MakeInfectedImage());
    Put(recycler2 / L"a.exe", MakeInfectedImage());
    Put(L"F:\\recycler.exe", MakeInfectedImage());
    Put(recycled / L"a.exe", MakeInfectedImage());
    Put(deeper / L"RECYCLER\\x.exe", MakeInfectedImage());
    Put(L"E:\\x.exe", MakeInfectedImage());

    for (const wchar_t* path : {L"F:\\RECYCLER\\S-1-5\\Dc1.exe", L"F:\\Recycler2\\a.exe",
                                L"F:\\recycler.exe"}) {
        sink.reports.clear();
        g_scanCounters.Reset();
        ScanDirectory(path);
        EXPECT_EQ(sink.Paths(), std::vector<std::wstring>{path});
        EXPECT_TRUE(sink.Of(Report::Counts).empty()) << fs::path(path).string();
        EXPECT_EQ(g_scanCounters.filesScanned, 0u);
        EXPECT_EQ(ReadFileBytes(fs::path(path)), MakeInfectedImage()) << "examined";
    }
    for (const wchar_t* path : {L"F:\\RECYCLED\\a.exe", L"F:\\deep\\RECYCLER\\x.exe", L"E:\\x.exe"}) {
        g_scanCounters.Reset();
        ScanDirectory(path);
        EXPECT_EQ(g_scanCounters.filesScanned, 1u) << fs::path(path).string();
        EXPECT_EQ(g_scanCounters.repaired, 1u) << fs::path(path).string();
    }
    DeleteFileW(L"F:\\recycler.exe");
    DeleteFileW(L"E:\\x.exe");
}

bool CanList(const void* folder)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((*static_cast<const std::wstring*>(folder) + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

bool CannotList(const void* folder)
{
    return !CanList(folder);
}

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
    if (!RunOnHost("/bin/chmod", {"000", HostPath(locked)}, CannotList, &locked)) {
        RunOnHost("/bin/chmod", {"700", HostPath(locked)}, CanList, &locked);
        GTEST_SKIP() << "this user lists any folder (run under scripts/without-root-bypass.sh)";
    }

    ScanDirectory(folder.Path().c_str());
    ASSERT_TRUE(RunOnHost("/bin/chmod", {"700", HostPath(locked)}, CanList, &locked));

    EXPECT_EQ(g_scanCounters.filesScanned, 2u);
    EXPECT_EQ(g_scanCounters.repaired, 2u);
    EXPECT_EQ(ReadFileBytes(fs::path(folder / L"b\\secret.exe")), MakeInfectedImage());
}

bool Missing(const void* path)
{
    return !Exists(path);
}

TEST_F(Walk, LinkBackToAnAncestorIsFollowedUntilThePatternLimit)
{
    // A long link name reaches the pattern limit before the host's own limit
    // on links followed in one path does.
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
    ASSERT_TRUE(RunOnHost("/bin/ln", {"-s", HostPath(folder.Path()), link.hostPath}, Exists, &link.path));

    ScanDirectory(folder.Path().c_str());

    // F:\loop, F:\loop\link..., F:\loop\link...\link... while the pattern
    // "F:\loop" + n * 20 units + "\*.*" stays below 260 units: n = 0 .. 12.
    const size_t step = linkName.size() + 1;
    const size_t levels = (kMaxListingPattern - 1 - std::wstring(L"F:\\loop\\*.*").size()) / step + 1;
    EXPECT_EQ(levels, 13u);
    EXPECT_EQ(g_scanCounters.filesScanned, levels);
    size_t deepest = 0;
    for (const std::wstring& path : sink.Paths())
        deepest = std::max(deepest, path.size());
    // The link of the last listed level is still shown, then not listed.
    EXPECT_EQ(deepest, folder.Path().size() + levels * step);
}

std::vector<std::wstring> g_visitedRoots;

TEST(Drives, OnlyDrivesFromBToZThatAreNeitherMissingNorCdromAreScanned)
{
    g_visitedRoots.clear();
    ForEachScannableDrive([](const wchar_t* root) { g_visitedRoots.push_back(root); });
    // A: exists but is never scanned; D: is a CD-ROM; G: to Z: have no drive.
    EXPECT_EQ(g_visitedRoots, (std::vector<std::wstring>{L"C:\\", L"E:\\", L"F:\\"}));
    EXPECT_EQ(GetDriveTypeW(L"A:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
    EXPECT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_CDROM));
}

} // namespace
