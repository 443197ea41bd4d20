#pragma once

#include "platform/file_identity.h"
#include "platform/path.h"
#include "scan/found_file.h"
#include "scan/ordered_pipeline.h"
#include "scan/walk_file_system.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The one walk of both programs: the folders and files below the roots it
// is given, depth first, each subfolder before the next entry of its
// folder, every file reached checked and handed to ProcessCheckedFile. What
// differs between the programs is the policy: the order of the names, links,
// what a folder that cannot be listed is, depth, excludes, threads.
//
// Files are checked on several threads; everything a file's check leads to
// (its count, its repair, its row, the current path) happens on the walk's
// own thread in walk order, so a run reports exactly what a run on one
// thread reports. The control is asked between two entries and before each
// file is counted: a pause or a stop never falls inside a repair, and after
// a stop no file is counted, repaired or reported that was not before.

// Entries the user left out of the scan.
class WalkExclusion {
public:
    // `name` is the entry's name, `relative` its path below the root.
    virtual bool Excludes(NativePathView name, NativePathView relative) const = 0;

protected:
    ~WalkExclusion() = default;
};

struct WalkPolicy {
    enum class Order : uint8_t {
        AsListed, // as the file system lists them
        ByName,   // by bytes (UTF-16 code units on Windows): the same order on every run
    };
    enum class Links : uint8_t {
        // Links lead on, to files and to folders; a folder reached through
        // a link that is one of its own ancestors is not entered again.
        Followed,
        // Links are passed over and counted (ScanCounters::linksSkipped).
        NotFollowed,
    };

    Order order = Order::ByName;
    Links links = Links::NotFollowed;
    // Each folder and each file is walked once per run, however many roots
    // or links lead to it.
    bool eachFileOnce = true;
    // A link is followed only while what it leads to lies inside one of
    // the roots; others are passed over and counted.
    bool linksInsideRoots = false;
    // Every entry is shown (ScanReportSink::ShowCurrentPath), "." and ".."
    // included where the system lists them, and the counts before each
    // folder is entered; otherwise only files are shown.
    bool showEveryEntry = false;
    // A path, folder or entry that cannot be reached is an error to report;
    // otherwise it is passed over without a word.
    bool reportUnreachable = true;
    int maxDepth = -1; // levels below a root folder to visit; -1: all
    const WalkExclusion* exclude = nullptr;
    // Folders never walked, nor anything in them reached through a link:
    // where the scan keeps files.
    std::vector<NativePath> ownFolders;
    unsigned threads = 1; // threads checking files; 1 checks on the walk's own
};

// How many threads check files unless told otherwise.
unsigned DefaultCheckThreads();

// The window program's walk: entries in the order the file system lists
// them, every one shown; links followed; what cannot be reached passed over
// without a word; files checked on `threads` threads.
WalkPolicy WindowWalkPolicy(unsigned threads);

// One path to walk: a folder, a drive's root or a single file.
struct WalkRoot {
    NativePath path;  // as the system calls take it
    NativePath shown; // as the user knows it, for every report; empty: `path`
    // A drive's root: RECYCLER and $Recycle.Bin directly in it, the
    // recycle bins of Windows, are passed over.
    bool recycleBinsAtTop = false;
    // Asked with `shown` as the walk comes to the root; false passes over
    // it without a word. A drive's type is asked so when its turn comes, and
    // a drive plugged in while another is walked is scanned too.
    bool (*walkWhenReached)(const NativePath& shown) = nullptr;
};

// A path the window program walks, as the user named it: walked in the
// extended-length form, shown as it was named. None for a path inside the
// recycle bin of a drive's root, which holds what the program itself put
// there.
std::optional<WalkRoot> WindowWalkRoot(const NativePath& path);

class Walker {
public:
    // Reports go to `context.sink` under the roots' shown paths.
    Walker(WalkFileSystem& files, WalkPolicy policy, ScanContext& context);
    ~Walker();
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // Walks the roots in order; returns once every file reached has been
    // checked and reported, or the control said stop.
    void Walk(const std::vector<WalkRoot>& roots);

    // A stop came before everything was walked.
    bool Stopped() const { return m_stopped; }

private:
    struct Item;
    struct Batch;
    struct Frame;
    class ShownSink;

    void WalkRootAt(uint32_t index);
    void WalkFolders(uint32_t index, std::vector<Frame>& stack);
    // Opens, checks and lists a folder to descend into; false when it is
    // not to be walked.
    bool Enter(std::shared_ptr<WalkFolder> folder, NativePath path, int depth, bool throughLink, uint32_t root,
               std::vector<Frame>& stack);
    bool ReachedBefore(WalkFolder& folder, bool throughLink, std::vector<Frame>& stack);
    // Whether a link may be followed to `realPath`, where it leads.
    bool MayLeadTo(const NativePath& realPath) const;
    bool IsOwnFolder(WalkFolder& folder) const;
    bool Continue();

    void AddShown(NativePath path, uint32_t root, bool folder);
    void AddFile(const std::shared_ptr<WalkFolder>& folder, NativePath path, size_t nameStart, size_t relativeStart,
                 uint32_t root, std::optional<FileIdentity> identity = std::nullopt, NativePath reachedAt = {});
    void AddError(NativePath path, std::string reason, uint32_t root);
    void AddItem(Item item, const std::shared_ptr<WalkFolder>* folder);
    void SubmitBatch();

    void Check(Batch& batch);
    bool Finish(Batch& batch);
    NativePath Shown(NativePathView path) const;

    WalkFileSystem& m_files;
    WalkPolicy m_policy;
    ScanContext& m_outer;
    std::unique_ptr<ShownSink> m_shownSink;
    std::unique_ptr<ScanContext> m_context; // m_outer's, reporting through m_shownSink
    std::vector<WalkRoot> m_roots;
    std::vector<bool> m_rewritten;        // whether a root is shown under another path
    std::vector<NativePath> m_realRoots; // for linksInsideRoots
    std::vector<FileIdentity> m_ownFolders;
    std::vector<NativePath> m_realOwnFolders; // where no link may lead
    bool m_checkLinkTargets = false;
    uint32_t m_shownRoot = 0;            // the root of the item being finished
    bool m_trackFolders = false;
    bool m_trackFiles = false;
    std::set<std::pair<uint64_t, uint64_t>> m_walkedFolders;
    std::set<std::pair<uint64_t, uint64_t>> m_checkedFiles;
    bool m_stopped = false;
    size_t m_batchSize = 1; // grows to m_fullBatch, batch by batch
    size_t m_fullBatch = 1;
    std::unique_ptr<Batch> m_batch;
    bool m_batchHasFiles = false;
    std::unique_ptr<OrderedPipeline<Batch>> m_pipeline;
};
