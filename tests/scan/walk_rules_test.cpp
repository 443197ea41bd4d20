// The walk's rules over a file system held by the test, one table of cases
// run against the window program's policy and the command-line scanner's
// (with and without -L), on one thread and on several: listing order,
// single files, paths that cannot be reached, recycle bins, links, loops,
// roots that overlap, depth of paths, and stops between files.

#include "scan/walk.h"
#include "tests/support/ascii_path.h"
#include "tests/support/never_stop.h"
#include "tests/support/scripted_check.h"
#include "tovekscan/tree_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Test paths are written with '/', which stands for the system's separator.
NativePath P(const std::string& text)
{
    // AsciiPath gives the text as a NativePath; each '/' is then swapped for kSeparator, so
    // "D:/data" reaches the walker in the system's own form.
    NativePath path = AsciiPath(text);
    for (PathChar& c : path)
        if (c == '/')
            c = kSeparator;
    return path;
}

// The reverse of P. FakeFiles keys its nodes by '/' text, so every path the walker hands in passes
// through T before a lookup, and every reported path is compared in '/' form.
std::string T(NativePathView path)
{
    std::string text = AsciiText(path);
    for (char& c : text)
        if (c == static_cast<char>(kSeparator))
            c = '/';
    return text;
}

// Folders, files and links by their paths. A tree is written one path a
// line, each listed in its folder in the order given, folders made as
// needed: "D:/data/" a folder, "D:/data/a.exe" a file, "D:/l -> D:/x" a link,
// "D:/locked/ !" a folder that cannot be opened, "D:/half/ ~1" a folder whose
// listing breaks off after one entry. Folders but a drive's root list "."
// and ".." first, as Windows lists them.
class FakeFiles final : public WalkFileSystem {
public:
    // Lines are added in order, and each appends its name to its folder's entries, so the order of
    // the lines is the listing order. A later line naming a folder already made keeps that
    // folder's entries.
    explicit FakeFiles(const std::vector<std::string>& tree)
    {
        for (const std::string& line : tree)
            Add(line);
    }

    // Links are resolved before the lookup, so a link reports the kind of what it finally points
    // at. A missing target is Unreadable with ENOENT, and so is a loop, for which Resolve gives an
    // empty path.
    EntryKind KindOf(const NativePath& path, int& error) override
    {
        const Node* node = Find(Resolve(T(path)));
        if (node == nullptr) {
            error = ENOENT;
            return EntryKind::Unreadable;
        }
        return node->kind;
    }

    // Every link on the path is followed, so opening "D:/link" opens "D:/real"; the errors are
    // those of OpenResolved.
    std::shared_ptr<WalkFolder> Open(const NativePath& path, int& error) override
    {
        return OpenResolved(Resolve(T(path)), error);
    }

    // The identity is built from the resolved node, with the first field fixed at 1, so two paths
    // reaching one node compare equal. In TwoLinksToOneFolder, D:/tree/a, D:/tree/b and
    // D:/tree/real all share one identity.
    std::optional<FileIdentity> IdentityOf(const NativePath& path) override
    {
        const Node* node = Find(Resolve(T(path)));
        if (node == nullptr)
            return std::nullopt;
        return FileIdentity{1, node->id};
    }

    // For a loop of links Resolve gives an empty string, so this returns an empty path.
    NativePath RealPathOf(const NativePath& path) override { return P(Resolve(T(path))); }

private:
    // One folder, file or link. id is fresh for each Add and each parent made; target holds a
    // link's trimmed target path; locked makes opening fail with EACCES; a breakAfter of -1 never
    // breaks a listing; entries are child names in listing order.
    struct Node {
        EntryKind kind = EntryKind::Folder;
        uint64_t id = 0;
        std::string target; // a link's
        bool locked = false;
        int breakAfter = -1;
        std::vector<std::string> entries;
    };

    // An open folder. It keeps the resolved path it was opened by and a reference to its
    // FakeFiles, so it must not outlive them.
    class Folder final : public WalkFolder {
    public:
        Folder(FakeFiles& files, std::string path) : m_files(files), m_path(std::move(path)) {}

        // Lists "." and ".." first except at a drive's root, then each entry with the kind of its
        // own node, so a link is listed as Link, not as its target. With breakAfter n the listing
        // fails with EIO after n entries and returns false, keeping what it added. For "~1" over
        // v1.exe and v2.exe, v1.exe is added, then listed reaches 1 and the listing breaks off.
        bool List(FolderEntries& entries, int& error) override
        {
            // A Folder is made only by OpenResolved after Find succeeded, so the node exists.
            const Node& node = *m_files.Find(m_path);
            if (!IsDriveRoot(m_path)) {
                entries.Add(P("."), EntryKind::Dots);
                entries.Add(P(".."), EntryKind::Dots);
            }
            int listed = 0;
            for (const std::string& name : node.entries) {
                if (listed++ == node.breakAfter) {
                    error = EIO;
                    return false;
                }
                // For a drive root m_path is "D:", so the child key is "D:/name", matching the
                // keys Add made.
                entries.Add(P(name), m_files.Find(m_path + "/" + name)->kind);
            }
            return true;
        }

        // A child that is itself a link is refused with ELOOP unless throughLink is set, as
        // opening without following the last link would be. Otherwise every link is followed. The
        // folder-relative name in the first parameter is ignored.
        std::shared_ptr<WalkFolder> OpenChild(NativePathView, const NativePath& path, bool throughLink,
                                              int& error) override
        {
            const Node* own = m_files.Find(T(path));
            if (own != nullptr && own->kind == EntryKind::Link && !throughLink) {
                error = ELOOP;
                return nullptr;
            }
            return m_files.OpenResolved(m_files.Resolve(T(path)), error);
        }

        // Goes through P and back, so the folder's identity is that of the resolved path it was
        // opened by.
        std::optional<FileIdentity> Identity() override { return m_files.IdentityOf(P(m_path)); }

        std::optional<FileIdentity> IdentityOfEntry(NativePathView, const NativePath& path) override
        {
            return m_files.IdentityOf(path);
        }

        // A target missing after resolution is dangling with ENOENT. A loop of links is too, since
        // its empty path never matches a node. Otherwise the kind is that of the final target,
        // never Link.
        LinkTarget Follow(NativePathView, const NativePath& path) override
        {
            LinkTarget target;
            const Node* node = m_files.Find(m_files.Resolve(T(path)));
            if (node == nullptr) {
                target.dangling = true;
                target.error = ENOENT;
                return target;
            }
            target.kind = node->kind;
            return target;
        }

        NativePath RealPath(const NativePath& path) override { return m_files.RealPathOf(path); }

        // The folder-relative name is ignored; the check gets the full path.
        CheckOutcome Detect(FileCheck& check, const PathChar*, const NativePath& path, FileIdentity& identity,
                            int& error) override
        {
            return check.Detect(path, identity, error);
        }

        ListedFolder Listed() override { return {}; }

    private:
        // "D:/" is trimmed to "D:" both when added and when opened, so a drive root's path here is
        // exactly two characters ending in ':'.
        static bool IsDriveRoot(const std::string& path) { return path.size() == 2 && path[1] == ':'; }

        FakeFiles& m_files;
        std::string m_path;
    };

    // Drops trailing '/' but keeps at least one character: "D:/data/" becomes "D:/data" and "D:/"
    // becomes "D:".
    static std::string Trimmed(std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }

    // The markers are tried in order: " -> " is a link, a trailing " !" a locked folder, " ~n" a
    // folder that breaks after n entries, otherwise a trailing '/' is a folder and anything else a
    // file. For "D:/data/half/ ~1" the path is "D:/data/half/", trimmed to "D:/data/half", with
    // breakAfter 1.
    void Add(const std::string& line)
    {
        std::string path = line;
        Node node;
        if (const size_t arrow = line.find(" -> "); arrow != std::string::npos) {
            path = line.substr(0, arrow);
            node.kind = EntryKind::Link;
            // " -> " is four characters long; the target is trimmed so that it matches the map's
            // keys.
            node.target = Trimmed(line.substr(arrow + 4));
        } else if (line.ends_with(" !")) {
            path = line.substr(0, line.size() - 2);
            node.locked = true;
        } else if (const size_t half = line.find(" ~"); half != std::string::npos) {
            path = line.substr(0, half);
            node.breakAfter = std::stoi(line.substr(half + 2));
        } else if (!line.ends_with("/")) {
            node.kind = EntryKind::File;
        }
        path = Trimmed(path);
        MakeParents(path);
        // The node may already exist as a parent made by an earlier line. Its entries are kept,
        // while kind, flags and target are replaced and a fresh id is given.
        Node& added = m_nodes[path];
        const std::vector<std::string> entries = std::move(added.entries);
        added = node;
        added.entries = entries;
        added.id = m_nextId++;
    }

    // Makes each missing ancestor from the top down, each with a fresh id, then adds the last name
    // to its parent once. For "D:/data/m/v.exe" on an empty map this makes "D:", "D:/data" and
    // "D:/data/m", adding "data", "m" and "v.exe" in turn. The recursion stops at a name with no
    // '/', such as "D:".
    void MakeParents(const std::string& path)
    {
        const size_t cut = path.find_last_of('/');
        if (cut == std::string::npos)
            return;
        const std::string parent = path.substr(0, cut);
        if (m_nodes.count(parent) == 0) {
            MakeParents(parent);
            m_nodes[parent].id = m_nextId++;
        }
        std::vector<std::string>& entries = m_nodes[parent].entries;
        const std::string name = path.substr(cut + 1);
        // A folder named again, as "D:/data/half/" is by its files' lines, is not listed twice.
        if (std::find(entries.begin(), entries.end(), name) == entries.end())
            entries.push_back(name);
    }

    // Trimmed, so "D:/data/" and "D:/data" find the same node.
    const Node* Find(const std::string& path) const
    {
        const auto found = m_nodes.find(Trimmed(path));
        return found == m_nodes.end() ? nullptr : &found->second;
    }

    // The path with every link on the way followed, as the system would;
    // empty for a loop of links.
    std::string Resolve(const std::string& path) const
    {
        // Splits the path at '/' and appends each name. While the path so far is a link, the whole
        // of it is replaced with the link's target, since targets are full paths. For
        // "D:/tree/out/v.exe" with out -> D:/outside, the steps are "D:", "D:/tree", then
        // "D:/tree/out", which becomes "D:/outside", then "D:/outside/v.exe".
        std::string resolved;
        size_t start = 0;
        int hops = 0;
        while (start <= path.size()) {
            // When no '/' remains, find gives npos, so end becomes the size and start passes it,
            // ending the loop after the last name. Empty names from "//" or a trailing '/' are
            // skipped.
            const size_t end = std::min(path.find('/', start), path.size());
            const std::string name = path.substr(start, end - start);
            start = end + 1;
            if (name.empty())
                continue;
            resolved = resolved.empty() ? name : resolved + "/" + name;
            for (const Node* node = Find(resolved); node != nullptr && node->kind == EntryKind::Link;
                 node = Find(resolved)) {
                // hops count across the whole path, not per link. More than 40 links followed in
                // all, as a link to itself gives, yields the empty path.
                if (++hops > 40)
                    return {};
                resolved = node->target;
            }
        }
        return resolved;
    }

    std::shared_ptr<WalkFolder> OpenResolved(const std::string& path, int& error)
    {
        // A loop's empty path and a missing one give ENOENT, and a file gives ENOTDIR. Resolved
        // paths are never links. A locked folder gets EACCES only after it passes the kind check.
        const Node* node = Find(path);
        if (node == nullptr || node->kind != EntryKind::Folder) {
            error = node == nullptr ? ENOENT : ENOTDIR;
            return nullptr;
        }
        if (node->locked) {
            error = EACCES;
            return nullptr;
        }
        // The Folder holds the resolved path. Names in rows are still those the walker asked for,
        // as LinkToAFolderOutsideTheTree expects D:/tree/out/v.exe.
        return std::make_shared<Folder>(*this, path);
    }

    // Ordered by '/' path with no trailing '/'. This order has no bearing on listings, which
    // follow each node's entries.
    std::map<std::string, Node> m_nodes;
    uint64_t m_nextId = 1;
};

// Every file is infected, and its repair works: the rows are the files the
// walk counted, in its order.
CheckOutcome AllInfected(const NativePath&, bool repair, int&)
{
    // Every check says Infected and every repair Repaired, so each file the walk counts gives one
    // row and one repair, which the stop test counts.
    return repair ? CheckOutcome::Repaired : CheckOutcome::Infected;
}

// Records each report in the order it arrives. lines interleaves path, row and counts events; rows
// keeps each row's full path; errors keeps only the path and drops the message.
class WalkReports final : public ScanReportSink {
public:
    void ShowCurrentPath(NativePathView path) override { lines.push_back("path " + T(path)); }
    void ShowScanCounts(const ScanCounters& counters) override
    {
        lines.push_back("counts " + std::to_string(counters.filesScanned));
    }
    void AddResultRow(const InfectedFile& file) override
    {
        rows.push_back(T(file.path));
        // The row line shows only the file's name, while rows keeps the full path.
        lines.push_back("row " + T(file.Name()));
    }
    void ReportError(NativePathView path, std::string_view) override { errors.push_back(T(path)); }

    std::vector<std::string> lines;
    std::vector<std::string> rows;
    std::vector<std::string> errors;
};

// What one walk left behind, copied out so the fakes can go when Walk returns.
struct Walked {
    std::vector<std::string> rows;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    ScanCounters counters;
    bool stopped = false;
};

// A root written with a leading '*' is a drive's root, whose recycle bins
// are passed over; "shown=path" names it as the user knows it.
std::vector<WalkRoot> Roots(const std::vector<std::string>& texts)
{
    // A leading '*' is taken off first, then " shown=" (seven characters) splits the rest.
    // "S:/long/D/data shown=D:/data" gives the path S:/long/D/data, shown as D:/data. A '*' after
    // the path would stay in it.
    std::vector<WalkRoot> roots;
    for (std::string text : texts) {
        WalkRoot root;
        if (text.starts_with("*")) {
            root.recycleBinsAtTop = true;
            text.erase(0, 1);
        }
        if (const size_t shown = text.find(" shown="); shown != std::string::npos) {
            root.shown = P(text.substr(shown + 7));
            text.erase(shown);
        }
        root.path = P(text);
        roots.push_back(root);
    }
    return roots;
}

// Builds fresh fakes, reports and counters for each call, so no policy's walk sees another's
// state. Without a control, the walk never stops.
Walked Walk(const std::vector<std::string>& tree, const std::vector<std::string>& roots, const WalkPolicy& policy,
            ScanControl* control = nullptr)
{
    FakeFiles files(tree);
    WalkReports reports;
    ScriptedCheck check(AllInfected);
    LeaveInPlace disposal;
    NeverStop neverStop;
    Walked walked;
    ScanContext context{control != nullptr ? *control : neverStop, reports, walked.counters, check, disposal, true};
    Walker walker(files, policy, context);
    walker.Walk(Roots(roots));
    walked.rows = reports.rows;
    walked.lines = reports.lines;
    walked.errors = reports.errors;
    walked.stopped = walker.Stopped();
    return walked;
}

WalkPolicy Scanner(bool followLinks, unsigned threads, bool insideRoots = false)
{
    // followLinks is -L; insideRoots sets linksInsideRoots, which only
    // ConfinedLinksLeadOnlyInsideTheRoots uses.
    return ScanPolicy(ScanOptions{.jobs = threads, .followLinks = followLinks, .linksInsideRoots = insideRoots});
}

// No links skipped and no errors unless a case says so.
struct Expected {
    std::vector<std::string> rows; // the files counted, in walk order
    uint64_t linksSkipped = 0;
    size_t errors = 0;
};

// Written positionally in the table: name, tree, roots, window, scanner, then following where -L
// differs.
struct WalkCase {
    const char* name;
    std::vector<std::string> tree;
    std::vector<std::string> roots;
    Expected window;
    Expected scanner;
    std::optional<Expected> following = std::nullopt; // the scanner with -L; as `scanner` when none
};

// Lets gtest show a failing case by its name.
void PrintTo(const WalkCase& c, std::ostream* out)
{
    *out << c.name;
}

class WalkRules : public ::testing::TestWithParam<WalkCase> {};

// filesScanned must equal the number of rows, and the error count must match both the reported
// paths and the counter.
void ExpectWalked(const Walked& walked, const Expected& expected, const std::string& policy)
{
    EXPECT_EQ(walked.rows, expected.rows) << policy;
    EXPECT_EQ(walked.counters.filesScanned, expected.rows.size()) << policy;
    EXPECT_EQ(walked.counters.linksSkipped, expected.linksSkipped) << policy;
    EXPECT_EQ(walked.errors.size(), expected.errors) << policy;
    EXPECT_EQ(walked.counters.errors, expected.errors) << policy;
}

// Each case runs six walks, three policies on one thread and on three, against one expectation.
// Rows must therefore come in the same order whatever the thread count.
TEST_P(WalkRules, EachPolicyWalksWhatItsRulesSayOnOneThreadOrSeveral)
{
    const WalkCase& c = GetParam();
    for (const unsigned threads : {1u, 3u}) {
        const std::string on = " on " + std::to_string(threads) + " thread(s)";
        ExpectWalked(Walk(c.tree, c.roots, WindowWalkPolicy(threads)), c.window, "window" + on);
        ExpectWalked(Walk(c.tree, c.roots, Scanner(false, threads)), c.scanner, "scanner" + on);
        ExpectWalked(Walk(c.tree, c.roots, Scanner(true, threads)), c.following.value_or(c.scanner),
                     "scanner -L" + on);
    }
}

// Eight folders of 50 characters each, for 8 + 400 + 7 + 6 = 421 characters in all, longer than
// the 260 of classic Windows paths.
const std::string kDeep = "D:/deep/" + std::string(50, 'a') + "/" + std::string(50, 'b') + "/" +
                          std::string(50, 'c') + "/" + std::string(50, 'd') + "/" + std::string(50, 'e') + "/" +
                          std::string(50, 'f') + "/" + std::string(50, 'g') + "/" + std::string(50, 'h') + "/v.exe";

// Each case's name becomes its test's name, so names must be unique and valid identifiers. In the
// table, the window walks in listing order and may check a file once for each root that reaches
// it, as in FolderInsideAnotherRootIsWalkedOnce. The scanner goes in name order and checks each
// file once.
INSTANTIATE_TEST_SUITE_P(
    Cases, WalkRules,
    ::testing::Values(
        WalkCase{"ListingOrderForTheWindowNameOrderForTheScanner",
                 {"D:/data/z.exe", "D:/data/m/v.exe", "D:/data/a.exe"},
                 {"D:/data"},
                 {{"D:/data/z.exe", "D:/data/m/v.exe", "D:/data/a.exe"}},
                 {{"D:/data/a.exe", "D:/data/m/v.exe", "D:/data/z.exe"}}},
        WalkCase{"SingleFileIsTheOnlyFileChecked",
                 {"D:/data/v1.exe", "D:/data/v2.exe"},
                 {"D:/data/v2.exe"},
                 {{"D:/data/v2.exe"}},
                 {{"D:/data/v2.exe"}}},
        WalkCase{"MissingPathIsAnErrorOnlyForTheScanner",
                 {"D:/data/a.exe"},
                 {"D:/missing", "D:/data"},
                 {{"D:/data/a.exe"}},
                 {{"D:/data/a.exe"}, 0, 1}},
        WalkCase{"FolderThatCannotBeOpenedIsPassedOverItsSiblingsWalked",
                 {"D:/data/a/v1.exe", "D:/data/locked/ !", "D:/data/c/v3.exe"},
                 {"D:/data"},
                 {{"D:/data/a/v1.exe", "D:/data/c/v3.exe"}},
                 {{"D:/data/a/v1.exe", "D:/data/c/v3.exe"}, 0, 1}},
        WalkCase{"ListingThatBreaksOffKeepsWhatItListed",
                 {"D:/data/half/ ~1", "D:/data/half/v1.exe", "D:/data/half/v2.exe", "D:/data/z.exe"},
                 {"D:/data"},
                 {{"D:/data/half/v1.exe", "D:/data/z.exe"}},
                 {{"D:/data/half/v1.exe", "D:/data/z.exe"}, 0, 1}},
        // Only directly in a drive's root, and in any case; a file whose
        // name begins like one is a file.
        WalkCase{"RecycleBinsOfADriveRootAreNeitherCountedNorChecked",
                 {"D:/RECYCLER/S-1-5/v1.exe", "D:/$Recycle.Bin/S-1-5/v2.exe", "D:/Recycler2/v3.exe",
                  "D:/RECYCLED/v4.exe", "D:/recycler.exe", "D:/data/RECYCLER/v5.exe", "D:/data/$Recycle.Bin/v6.exe",
                  "E:/$RECYCLE.BIN/v7.exe"},
                 {"*D:/", "E:/"},
                 {{"D:/Recycler2/v3.exe", "D:/RECYCLED/v4.exe", "D:/recycler.exe", "D:/data/RECYCLER/v5.exe",
                   "D:/data/$Recycle.Bin/v6.exe", "E:/$RECYCLE.BIN/v7.exe"}},
                 {{"D:/RECYCLED/v4.exe", "D:/Recycler2/v3.exe", "D:/data/$Recycle.Bin/v6.exe",
                   "D:/data/RECYCLER/v5.exe", "D:/recycler.exe", "E:/$RECYCLE.BIN/v7.exe"}}},
        WalkCase{"PathOfAnyLengthIsWalked", {kDeep}, {"D:/deep"}, {{kDeep}}, {{kDeep}}},
        // A link inside the tree to a folder beside it.
        WalkCase{"LinkToAFolderOutsideTheTree",
                 {"D:/tree/a.exe", "D:/tree/out -> D:/outside", "D:/outside/v.exe"},
                 {"D:/tree"},
                 {{"D:/tree/a.exe", "D:/tree/out/v.exe"}},
                 {{"D:/tree/a.exe"}, 1},
                 Expected{{"D:/tree/a.exe", "D:/tree/out/v.exe"}}},
        WalkCase{"LinkToAFileOutsideTheTree",
                 {"D:/tree/virus.exe -> D:/outside/host.exe", "D:/outside/host.exe"},
                 {"D:/tree"},
                 {{"D:/tree/virus.exe"}},
                 {{}, 1},
                 Expected{{"D:/tree/virus.exe"}}},
        WalkCase{"LinkBackToAnAncestorIsNotEnteredAgain",
                 {"D:/loop/x.exe", "D:/loop/back -> D:/loop"},
                 {"D:/loop"},
                 {{"D:/loop/x.exe"}},
                 {{"D:/loop/x.exe"}, 1},
                 Expected{{"D:/loop/x.exe"}}},
        WalkCase{"TwoLinksToOneFolder",
                 {"D:/tree/a -> D:/tree/real", "D:/tree/b -> D:/tree/real", "D:/tree/real/v.exe"},
                 {"D:/tree"},
                 {{"D:/tree/a/v.exe", "D:/tree/b/v.exe", "D:/tree/real/v.exe"}},
                 {{"D:/tree/real/v.exe"}, 2},
                 Expected{{"D:/tree/a/v.exe"}}},
        WalkCase{"LinkToNothing",
                 {"D:/tree/gone -> D:/nowhere", "D:/tree/a.exe"},
                 {"D:/tree"},
                 {{"D:/tree/a.exe"}},
                 {{"D:/tree/a.exe"}, 1},
                 Expected{{"D:/tree/a.exe"}}},
        WalkCase{"LinkGivenAsARootIsFollowed",
                 {"D:/link -> D:/real", "D:/real/v.exe"},
                 {"D:/link"},
                 {{"D:/link/v.exe"}},
                 {{"D:/link/v.exe"}}},
        // --drive D=root --drive E=root/Users, in either order.
        WalkCase{"FolderInsideAnotherRootIsWalkedOnce",
                 {"D:/root/v1.exe", "D:/root/Users/v2.exe"},
                 {"D:/root", "D:/root/Users"},
                 {{"D:/root/v1.exe", "D:/root/Users/v2.exe", "D:/root/Users/v2.exe"}},
                 {{"D:/root/Users/v2.exe", "D:/root/v1.exe"}}},
        WalkCase{"FolderAroundAnotherRootIsWalkedOnce",
                 {"D:/root/v1.exe", "D:/root/Users/v2.exe"},
                 {"D:/root/Users", "D:/root"},
                 {{"D:/root/Users/v2.exe", "D:/root/v1.exe", "D:/root/Users/v2.exe"}},
                 {{"D:/root/Users/v2.exe", "D:/root/v1.exe"}}},
        WalkCase{"FileNamedBesideItsFolderIsCheckedOnce",
                 {"D:/root/v1.exe", "D:/root/v2.exe"},
                 {"D:/root", "D:/root/v2.exe"},
                 {{"D:/root/v1.exe", "D:/root/v2.exe", "D:/root/v2.exe"}},
                 {{"D:/root/v1.exe", "D:/root/v2.exe"}}},
        WalkCase{"FileNamedBeforeItsFolderIsCheckedOnce",
                 {"D:/root/v1.exe", "D:/root/v2.exe"},
                 {"D:/root/v2.exe", "D:/root"},
                 {{"D:/root/v2.exe", "D:/root/v1.exe", "D:/root/v2.exe"}},
                 {{"D:/root/v2.exe", "D:/root/v1.exe"}}},
        // Through a link, a file already checked by its own name is not
        // checked again.
        WalkCase{"LinkToAFileInsideTheTree",
                 {"D:/tree/a.exe -> D:/tree/z.exe", "D:/tree/z.exe"},
                 {"D:/tree"},
                 {{"D:/tree/a.exe", "D:/tree/z.exe"}},
                 {{"D:/tree/z.exe"}, 1},
                 Expected{{"D:/tree/a.exe"}}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(WalkRules, ConfinedLinksLeadOnlyInsideTheRoots)
{
    const std::vector<std::string> tree = {"D:/root/in -> D:/root/real", "D:/root/real/v1.exe",
                                           "D:/root/out -> D:/outside", "D:/outside/v2.exe",
                                           "D:/root/f.exe -> D:/outside/v2.exe", "D:/root/g.exe -> D:/root/real/v1.exe",
                                           "D:/other/v3.exe", "D:/root/o -> D:/other"};
    for (const unsigned threads : {1u, 3u}) {
        const Walked walked = Walk(tree, {"D:/root", "D:/other"}, Scanner(true, threads, true));
        // g.exe comes first by name, and is the file in/v1.exe leads to.
        EXPECT_EQ(walked.rows, (std::vector<std::string>{"D:/root/g.exe", "D:/root/o/v3.exe"}));
        EXPECT_EQ(walked.counters.linksSkipped, 2u); // out and f.exe
        EXPECT_TRUE(walked.errors.empty());
    }
}

// One thread, so the lines come in one fixed order. The root's trailing '/' is not doubled in
// "D:/data/.", and each row is followed by a counts line. Entering m shows its path and the counts
// so far before its own dots.
TEST(WalkRules, WindowShowsEveryEntryDotsIncludedAndTheCountsBeforeEachFolder)
{
    const Walked walked = Walk({"D:/data/z.exe", "D:/data/m/v.exe", "D:/data/a.exe"}, {"D:/data/"},
                               WindowWalkPolicy(1));
    EXPECT_EQ(walked.lines, (std::vector<std::string>{
                                "path D:/data/.",
                                "path D:/data/..",
                                "path D:/data/z.exe",
                                "row z.exe",
                                "counts 1",
                                "path D:/data/m",
                                "counts 1",
                                "path D:/data/m/.",
                                "path D:/data/m/..",
                                "path D:/data/m/v.exe",
                                "row v.exe",
                                "counts 2",
                                "path D:/data/a.exe",
                                "row a.exe",
                                "counts 3",
                            }));
}

// Two threads for both policies. The error loop passes when no error is reported, as with the
// window, and demands the shown form only of errors that are reported.
TEST(WalkRules, ReportsNameFilesAsTheUserKnowsTheRoot)
{
    // S:/long/ stands for the extended-length prefix the system calls take.
    const std::vector<std::string> tree = {"S:/long/D/data/sub/v.exe", "S:/long/D/data/locked/ !"};
    for (const WalkPolicy& policy : {WindowWalkPolicy(2), Scanner(false, 2)}) {
        const Walked walked = Walk(tree, {"S:/long/D/data shown=D:/data"}, policy);
        EXPECT_EQ(walked.rows, std::vector<std::string>{"D:/data/sub/v.exe"});
        // Makes sure the loop below has lines to check.
        EXPECT_NE(walked.lines, std::vector<std::string>{});
        for (const std::string& line : walked.lines)
            EXPECT_EQ(line.find("S:/long"), std::string::npos) << line;
        for (const std::string& error : walked.errors)
            EXPECT_EQ(error, "D:/data/locked");
    }
}

// Stops once `limit` files have been counted.
class StopAfterFiles final : public ScanControl {
public:
    // The counters are held by reference, so each ContinueScan reads the count as it stands.
    StopAfterFiles(const ScanCounters& counters, uint64_t limit) : m_counters(counters), m_limit(limit) {}
    // With a limit of 5, this is true while four or fewer files have been counted and false from
    // the fifth on.
    bool ContinueScan() override { return m_counters.filesScanned < m_limit; }

private:
    const ScanCounters& m_counters;
    uint64_t m_limit;
};

// 40 files: a100.exe to a119.exe in D:/data, and 120.exe to 139.exe in D:/data/b. With a limit of
// 5, the walk must stop after exactly five files with either policy and on either thread count.
TEST(WalkRules, StopComesBetweenFilesAndNothingIsCountedAfterIt)
{
    std::vector<std::string> tree;
    for (int n = 0; n < 40; ++n)
        tree.push_back("D:/data/" + std::string(n < 20 ? "a" : "b/") + std::to_string(100 + n) + ".exe");
    for (const unsigned threads : {1u, 3u}) {
        for (const WalkPolicy& policy : {WindowWalkPolicy(threads), Scanner(false, threads)}) {
            FakeFiles files(tree);
            WalkReports reports;
            ScriptedCheck check(AllInfected);
            LeaveInPlace disposal;
            ScanCounters counters;
            StopAfterFiles control(counters, 5);
            ScanContext context{control, reports, counters, check, disposal, true};
            Walker walker(files, policy, context);
            walker.Walk(Roots({"D:/data"}));

            EXPECT_TRUE(walker.Stopped());
            EXPECT_EQ(counters.filesScanned, 5u);
            EXPECT_EQ(counters.repaired, 5u);
            EXPECT_EQ(reports.rows.size(), 5u);
            size_t repairs = 0;
            // Repairs are counted from the check's own record of calls, apart from the counters
            // the walker keeps.
            for (const ScriptedCheck::Call& call : check.Calls())
                repairs += call.repair ? 1 : 0;
            EXPECT_EQ(repairs, 5u) << "no file is repaired after the stop";
        }
    }
}

} // namespace
