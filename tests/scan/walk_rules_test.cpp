// The window program's walk rules over a file system held by the test:
// listing order as the file system gives it, "." and ".." shown, the
// recycle-bin rule, the pattern limit, links followed, and stops between
// entries.

#include "scan/directory_walk.h"
#include "tests/support/ascii_path.h"
#include "tests/support/scripted_check.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Folders and files by their Windows paths. A folder lists its entries in
// the order the test gives them; a link is a folder entry that leads to
// another folder.
class FakeFiles final : public WalkFileSystem {
public:
    void Folder(const std::string& path, std::vector<std::pair<std::string, bool>> entries)
    {
        for (const auto& [name, directory] : entries)
            if (!directory)
                m_files.insert(path + "\\" + name);
        m_folders[path] = std::move(entries);
    }
    void Link(const std::string& path, const std::string& target) { m_links[path] = target; }

    bool IsFolderOrUnknown(const NativePath& path) override { return m_files.count(Resolve(AsciiText(path))) == 0; }

    std::unique_ptr<Listing> List(const NativePath& pattern) override
    {
        const std::string text = AsciiText(pattern);
        listed.push_back(text);
        auto listing = std::make_unique<FakeListing>();
        if (text.ends_with("\\*.*")) {
            const auto folder = m_folders.find(Resolve(text.substr(0, text.size() - 4)));
            if (folder == m_folders.end())
                return nullptr;
            for (const auto& [name, directory] : folder->second)
                listing->entries.push_back({AsciiPath(name), directory});
        } else {
            if (m_files.count(Resolve(text)) == 0)
                return nullptr;
            listing->entries.push_back({AsciiPath(text.substr(text.find_last_of('\\') + 1)), false});
        }
        return listing;
    }

    std::vector<std::string> listed; // the patterns asked for

private:
    struct FakeListing final : Listing {
        bool Next(Entry& entry) override
        {
            if (next == entries.size())
                return false;
            entry = entries[next++];
            return true;
        }
        std::vector<Entry> entries;
        size_t next = 0;
    };

    // A path through links, as the file system would follow them.
    std::string Resolve(std::string path) const
    {
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& [link, target] : m_links)
                if (path == link || path.starts_with(link + "\\")) {
                    path = target + path.substr(link.size());
                    changed = true;
                }
        }
        return path;
    }

    std::map<std::string, std::vector<std::pair<std::string, bool>>> m_folders;
    std::set<std::string> m_files;
    std::map<std::string, std::string> m_links;
};

class Reports final : public ScanReportSink {
public:
    void ShowCurrentPath(NativePathView path) override { lines.push_back("path " + AsciiText(path)); }
    void ShowScanCounts(const ScanCounters& counters) override
    {
        lines.push_back("counts " + std::to_string(counters.filesScanned));
    }
    void AddResultRow(const InfectedFile& file) override { lines.push_back("row " + AsciiText(file.Name())); }

    std::vector<std::string> lines;
};

// Stops once it has been asked `limit` times.
class StopAfter final : public ScanControl {
public:
    explicit StopAfter(int limit) : m_left(limit) {}
    bool ContinueScan() override { return m_left-- > 0; }

private:
    int m_left;
};

// Every file whose name begins with "v" is infected, and its repair works.
CheckOutcome Answer(const NativePath& path, bool repair, int&)
{
    const std::string name = AsciiText(path).substr(AsciiText(path).find_last_of('\\') + 1);
    if (!name.starts_with("v"))
        return CheckOutcome::Clean;
    return repair ? CheckOutcome::Repaired : CheckOutcome::Infected;
}

struct Walked {
    std::vector<std::string> reports;
    std::vector<std::string> checked; // detections, in order
    ScanCounters counters;
};

Walked Walk(FakeFiles& files, const std::string& path, int stopAfter = 1 << 30)
{
    Walked walked;
    Reports reports;
    ScriptedCheck check(Answer);
    LeaveInPlace disposal;
    StopAfter control(stopAfter);
    ScanContext context{control, reports, walked.counters, check, disposal, true};
    ScanDirectory(AsciiPath(path), files, context);
    walked.reports = reports.lines;
    for (const ScriptedCheck::Call& call : check.Calls())
        if (!call.repair)
            walked.checked.push_back(AsciiText(call.path));
    return walked;
}

TEST(WalkRules, EntriesComeInListingOrderDotsShownFoldersFirstDepth)
{
    FakeFiles files;
    // Not sorted: the walk keeps the file system's order.
    files.Folder("D:\\data", {{".", true}, {"..", true}, {"z.exe", false}, {"m", true}, {"a.exe", false}});
    files.Folder("D:\\data\\m", {{".", true}, {"..", true}, {"v.exe", false}});

    const Walked walked = Walk(files, "D:\\data\\");

    EXPECT_EQ(walked.reports, (std::vector<std::string>{
                                  "path D:\\data\\.",
                                  "path D:\\data\\..",
                                  "path D:\\data\\z.exe",
                                  "counts 1",
                                  "path D:\\data\\m",
                                  "counts 1",
                                  "path D:\\data\\m\\.",
                                  "path D:\\data\\m\\..",
                                  "path D:\\data\\m\\v.exe",
                                  "row v.exe",
                                  "counts 2",
                                  "path D:\\data\\a.exe",
                                  "counts 3",
                              }));
    EXPECT_EQ(files.listed, (std::vector<std::string>{"D:\\data\\*.*", "D:\\data\\m\\*.*"}));
    EXPECT_EQ(walked.counters.virusesFound, 1u);
    EXPECT_EQ(walked.counters.repaired, 1u);
}

struct PatternCase {
    const char* path;
    const char* pattern;
};

class WalkPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(WalkPattern, FoldersAndRootsAreListedByTheirEntriesAFileByItself)
{
    FakeFiles files;
    files.Folder("C:", {});
    files.Folder("D:\\data", {{"one.exe", false}});
    Walk(files, GetParam().path);
    ASSERT_FALSE(files.listed.empty());
    EXPECT_EQ(files.listed.front(), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(Paths, WalkPattern,
                         ::testing::Values(PatternCase{"C:\\", "C:\\*.*"}, PatternCase{"D:\\data", "D:\\data\\*.*"},
                                           PatternCase{"D:\\data\\", "D:\\data\\*.*"},
                                           PatternCase{"D:\\data\\one.exe", "D:\\data\\one.exe"},
                                           // Attributes that cannot be read count as a folder's.
                                           PatternCase{"D:\\missing", "D:\\missing\\*.*"}));

TEST(WalkRules, SingleFileIsTheOnlyFileChecked)
{
    FakeFiles files;
    files.Folder("D:\\data", {{"v1.exe", false}, {"v2.exe", false}});
    const Walked walked = Walk(files, "D:\\data\\v2.exe");
    EXPECT_EQ(walked.checked, std::vector<std::string>{"D:\\data\\v2.exe"});
    EXPECT_EQ(walked.reports, (std::vector<std::string>{"path D:\\data\\v2.exe", "row v2.exe", "counts 1"}));
}

TEST(WalkRules, RecycleBinFolderOfADriveRootIsShownButNeitherCountedNorChecked)
{
    FakeFiles files;
    files.Folder("C:", {{"RECYCLER", true}, {"Recycler2", true}, {"RECYCLED", true}, {"recycler.exe", false},
                        {"data", true}});
    files.Folder("C:\\RECYCLER", {{"v1.exe", false}});
    files.Folder("C:\\Recycler2", {{"v2.exe", false}});
    files.Folder("C:\\RECYCLED", {{"v3.exe", false}});
    files.Folder("C:\\data", {{"RECYCLER", true}});
    files.Folder("C:\\data\\RECYCLER", {{"v4.exe", false}});

    const Walked walked = Walk(files, "C:\\");

    EXPECT_EQ(walked.checked, (std::vector<std::string>{"C:\\RECYCLED\\v3.exe", "C:\\data\\RECYCLER\\v4.exe"}));
    EXPECT_EQ(walked.counters.filesScanned, 2u);
    for (const char* shown : {"path C:\\RECYCLER\\v1.exe", "path C:\\Recycler2\\v2.exe", "path C:\\recycler.exe"})
        EXPECT_NE(std::find(walked.reports.begin(), walked.reports.end(), shown), walked.reports.end()) << shown;
}

TEST(WalkRules, FolderWhosePatternReachesTheLimitIsNotListed)
{
    // "D:\" + name + "\*.*": 259 units for the first folder, 260 for the second.
    const std::string fits = "D:\\" + std::string(259 - 3 - 4, 'a');
    const std::string tooLong = "D:\\" + std::string(260 - 3 - 4, 'b');
    FakeFiles files;
    files.Folder("D:", {{fits.substr(3), true}, {tooLong.substr(3), true}});
    files.Folder(fits, {{"v1.exe", false}});
    files.Folder(tooLong, {{"v2.exe", false}});

    const Walked walked = Walk(files, "D:\\");

    EXPECT_EQ(walked.checked, std::vector<std::string>{fits + "\\v1.exe"});
    EXPECT_EQ(files.listed, (std::vector<std::string>{"D:\\*.*", fits + "\\*.*"}));
}

TEST(WalkRules, LinkBackToAnAncestorIsFollowedUntilThePatternLimit)
{
    FakeFiles files;
    files.Folder("D:\\loop", {{"x.exe", false}, {"link-back-to-loop-0", true}});
    files.Link("D:\\loop\\link-back-to-loop-0", "D:\\loop");

    const Walked walked = Walk(files, "D:\\loop");

    // "D:\loop" + n * 20 units + "\*.*" stays below 260 units for n = 0 .. 12.
    EXPECT_EQ(walked.counters.filesScanned, 13u);
    EXPECT_EQ(files.listed.size(), 13u);
}

TEST(WalkRules, FolderThatCannotBeListedIsSkippedAndItsSiblingsWalked)
{
    FakeFiles files;
    files.Folder("D:\\data", {{"a", true}, {"locked", true}, {"c", true}});
    files.Folder("D:\\data\\a", {{"v1.exe", false}});
    files.Folder("D:\\data\\c", {{"v3.exe", false}});

    const Walked walked = Walk(files, "D:\\data");

    EXPECT_EQ(walked.checked, (std::vector<std::string>{"D:\\data\\a\\v1.exe", "D:\\data\\c\\v3.exe"}));
}

TEST(WalkRules, StopComesBetweenEntriesAndNothingAfterIt)
{
    FakeFiles files;
    files.Folder("D:\\data", {{"v1.exe", false}, {"v2.exe", false}, {"sub", true}, {"v3.exe", false}});
    files.Folder("D:\\data\\sub", {{"v4.exe", false}});

    const Walked walked = Walk(files, "D:\\data", 2);

    EXPECT_EQ(walked.checked, (std::vector<std::string>{"D:\\data\\v1.exe", "D:\\data\\v2.exe"}));
    EXPECT_EQ(walked.reports.back(), "counts 2");
}

} // namespace
