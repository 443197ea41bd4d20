#include "scan/walk.h"

#include "detect/ascii_case.h"
#include "platform/error_text.h"
#include "platform/file_system_redirection.h"
#include "platform/folder.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {

// Items handed to a checking thread at once, and batches in flight between
// the walk and the report: enough to keep every thread busy, few enough
// that memory and open folders (one a batch) stay bounded.
constexpr size_t kItemsPerBatch = 64;
constexpr size_t kBatchesInFlight = 32;
// Folders kept open down one branch; deeper ones are opened again by their
// path when the walk comes back to them.
constexpr size_t kOpenLevels = 64;
constexpr unsigned kDefaultReadsInFlight = 16;

// Where a path's last name starts. A drive ("C:") ends like a folder.
bool EndsAName(PathChar c)
{
    return IsSeparator(c) || (kWindowsPaths && c == TOVEK_PATH(':'));
}

NativePath WithSeparator(NativePath path)
{
    if (path.empty() || !EndsAName(path.back()))
        path += kSeparator;
    return path;
}

size_t NameStart(NativePathView path)
{
    size_t start = path.size();
    while (start > 0 && !EndsAName(path[start - 1]))
        --start;
    return start;
}

// Windows XP and older keep deleted files in RECYCLER, later ones in
// $Recycle.Bin.
bool IsRecycleBin(NativePathView name)
{
    return EqualsIgnoringAsciiCase(name, "recycler") || EqualsIgnoringAsciiCase(name, "$recycle.bin");
}

std::pair<uint64_t, uint64_t> Key(const FileIdentity& identity)
{
    return {identity.volume, identity.index};
}

// Whether `path` is `folder` or lies below it; both resolved.
bool IsInside(NativePathView path, NativePathView folder)
{
    if (path.empty() || folder.empty() || !path.starts_with(folder))
        return false;
    return path.size() == folder.size() || IsSeparator(folder.back()) || IsSeparator(path[folder.size()]);
}

} // namespace

// Reads in flight pay on a disk that has to fetch what it is asked: on this
// project's bench tree, cold, 16 threads check in about half the time of 2
// and a third of 1; on a warm cache, where the processors are the limit,
// they cost about what as many threads as processors do (bench/README.md).
unsigned DefaultCheckThreads()
{
    return std::max(kDefaultReadsInFlight, std::thread::hardware_concurrency());
}

namespace {

// Whether `path`, as the user named it, lies in RECYCLER or $Recycle.Bin at
// a drive's root.
bool IsInDriveRecycleBin(const NativePath& path)
{
    const NativePath user = UserPathOf(path);
    if (user.size() < 4 || !IsDriveRoot(NativePathView(user).substr(0, 3)))
        return false;
    const NativePathView rest = NativePathView(user).substr(3);
    return IsRecycleBin(rest.substr(0, rest.find_first_of(TOVEK_PATH("\\/"))));
}

} // namespace

std::optional<WalkRoot> WindowWalkRoot(const NativePath& path)
{
    if (IsInDriveRecycleBin(path))
        return std::nullopt;
    WalkRoot root;
    root.path = SystemPathOf(path);
    root.shown = path;
    root.recycleBinsAtTop = IsDriveRoot(root.path);
    return root;
}

WalkPolicy WindowWalkPolicy(unsigned threads)
{
    WalkPolicy policy;
    policy.order = WalkPolicy::Order::AsListed;
    policy.links = WalkPolicy::Links::Followed;
    policy.eachFileOnce = false;
    policy.showEveryEntry = true;
    policy.reportUnreachable = false;
    policy.threads = threads;
    return policy;
}

// One step of the walk, in walk order.
struct Walker::Item {
    enum class Kind : uint8_t {
        Shown,  // an entry only shown: ".", "..", a folder passed over
        Folder, // a folder about to be entered: shown, then the counts
        File,   // a file to check, count and report
        Error,  // a path that could not be reached
    };
    Kind kind = Kind::File;
    uint32_t root = 0;
    uint32_t nameStart = 0;
    uint32_t relativeStart = 0;
    NativePath path;      // as the system calls take it
    NativePath reachedAt; // of a file reached through a link: its own path
    Detection detected;
    bool checked = false;                 // the detection pass ran
    std::optional<FileIdentity> identity; // of a file, when files are tracked
    std::string reason;                   // of an error
};

// Items from one folder at a time: the folder stays open while its files are
// checked, on whichever thread.
struct Walker::Batch {
    std::shared_ptr<WalkFolder> folder; // of the files; null for a file named as a root
    std::vector<Item> items;
};

// One folder of the walk, with what is left of it to visit.
struct Walker::Frame {
    NativePath path;                    // with a separator at the end
    std::shared_ptr<WalkFolder> folder; // null when closed to save descriptors
    FolderEntries entries;
    size_t next = 0;
    int depth = 0; // 0 for a root
    std::optional<FileIdentity> identity;
    bool identityKnown = false;
};

// The report under the paths as the user knows them.
class Walker::ShownSink final : public ScanReportSink {
public:
    explicit ShownSink(Walker& walker) : m_walker(walker) {}

    void ShowCurrentPath(NativePathView path) override { Sink().ShowCurrentPath(m_walker.Shown(path)); }
    void ShowScanCounts(const ScanCounters& counters) override { Sink().ShowScanCounts(counters); }
    void AddResultRow(const InfectedFile& file) override
    {
        InfectedFile shown = file;
        shown.path = m_walker.Shown(file.path);
        shown.nameStart = shown.path.size() - file.Name().size();
        Sink().AddResultRow(shown);
    }
    void ReportLibrary(const LibraryRestore& library) override { Sink().ReportLibrary(library); }
    void ReportError(NativePathView path, std::string_view reason) override
    {
        Sink().ReportError(m_walker.Shown(path), reason);
    }
    void ReportSummary(const ScanCounters& counters) override { Sink().ReportSummary(counters); }

private:
    ScanReportSink& Sink() { return m_walker.m_outer.sink; }
    Walker& m_walker;
};

Walker::Walker(WalkFileSystem& files, WalkPolicy policy, ScanContext& context)
    : m_files(files), m_policy(std::move(policy)), m_outer(context), m_shownSink(std::make_unique<ShownSink>(*this)),
      m_context(std::make_unique<ScanContext>(ScanContext{context.control, *m_shownSink, context.counters,
                                                          context.check, context.disposal, context.repair})),
      m_batch(std::make_unique<Batch>())
{
    const unsigned workers = m_policy.threads > 1 ? m_policy.threads : 0;
    // On the walk's thread alone each file is reported before the next is
    // opened, as the walk meets them.
    m_fullBatch = workers == 0 ? 1 : kItemsPerBatch;
    m_pipeline = std::make_unique<OrderedPipeline<Batch>>(
        workers, kBatchesInFlight, [this](Batch& batch) { Check(batch); },
        [this](Batch& batch) { return Finish(batch); });
}

Walker::~Walker() = default;

void Walker::Walk(const std::vector<WalkRoot>& roots)
{
    m_roots = roots;
    m_rewritten.clear();
    for (WalkRoot& root : m_roots) {
        if (root.shown.empty())
            root.shown = root.path;
        m_rewritten.push_back(root.shown != root.path);
    }
    const bool follow = m_policy.links == WalkPolicy::Links::Followed;
    m_trackFolders = m_policy.eachFileOnce && (m_roots.size() > 1 || follow);
    m_trackFiles = false;
    if (m_policy.eachFileOnce) {
        m_trackFiles = follow;
        for (const WalkRoot& root : m_roots) {
            int error = 0;
            if (m_roots.size() > 1 && m_files.KindOf(root.path, error) == EntryKind::File)
                m_trackFiles = true;
        }
    }
    m_realRoots.clear();
    if (follow && m_policy.linksInsideRoots)
        for (const WalkRoot& root : m_roots)
            m_realRoots.push_back(m_files.RealPathOf(root.path));
    m_ownFolders.clear();
    m_realOwnFolders.clear();
    for (const NativePath& folder : m_policy.ownFolders) {
        int error = 0;
        if (m_files.KindOf(folder, error) != EntryKind::Folder)
            continue;
        if (const std::optional<FileIdentity> identity = m_files.IdentityOf(folder))
            m_ownFolders.push_back(*identity);
        if (follow)
            m_realOwnFolders.push_back(m_files.RealPathOf(folder));
    }
    m_checkLinkTargets = !m_realRoots.empty() || !m_realOwnFolders.empty();

    // The walk lists, checks and repairs the folders as they are on disk,
    // whatever a 32-bit program's view of the system folder shows.
    const FileSystemRedirectionOff onDisk;
    for (uint32_t index = 0; index < m_roots.size(); ++index) {
        if (!Continue())
            break;
        WalkRootAt(index);
    }
    SubmitBatch();
    if (!m_pipeline->Drain())
        m_stopped = true;
}

bool Walker::Continue()
{
    if (m_stopped)
        return false;
    if (!m_outer.control.ContinueScan())
        m_stopped = true;
    return !m_stopped;
}

void Walker::WalkRootAt(uint32_t index)
{
    const WalkRoot& root = m_roots[index];
    if (root.walkWhenReached != nullptr && !root.walkWhenReached(root.shown))
        return;
    const NativePath& path = root.path;
    int error = 0;
    switch (m_files.KindOf(path, error)) {
    case EntryKind::File: {
        std::optional<FileIdentity> identity;
        if (m_trackFiles)
            identity = m_files.IdentityOf(path);
        const size_t nameStart = NameStart(path);
        AddFile(nullptr, path, nameStart, nameStart, index, identity);
        return;
    }
    case EntryKind::Folder: {
        if (m_policy.maxDepth == 0)
            return;
        std::shared_ptr<WalkFolder> folder = m_files.Open(path, error);
        if (!folder) {
            if (m_policy.reportUnreachable)
                AddError(path, ErrorText(error), index);
            return;
        }
        std::vector<Frame> stack;
        if (Enter(std::move(folder), path, 0, false, index, stack))
            WalkFolders(index, stack);
        return;
    }
    case EntryKind::Unreadable:
        if (m_policy.reportUnreachable)
            AddError(path, error == MissingFileError() ? "No such file or directory" : ErrorText(error), index);
        return;
    default:
        // A FIFO, a device or a socket named is an error, never opened.
        if (m_policy.reportUnreachable)
            AddError(path, ErrorText(kNotARegularFile), index);
        return;
    }
}

bool Walker::Enter(std::shared_ptr<WalkFolder> folder, NativePath path, int depth, bool throughLink, uint32_t root,
                   std::vector<Frame>& stack)
{
    if (IsOwnFolder(*folder) || ReachedBefore(*folder, throughLink, stack))
        return false;
    Frame frame;
    frame.depth = depth;
    int error = 0;
    // What was listed before a failure is still walked.
    if (!folder->List(frame.entries, error) && m_policy.reportUnreachable)
        AddError(path, ErrorText(error), root);
    frame.path = WithSeparator(std::move(path));
    if (m_policy.order == WalkPolicy::Order::ByName)
        frame.entries.SortByName();
    frame.folder = std::move(folder);
    stack.push_back(std::move(frame));
    if (stack.size() > kOpenLevels)
        stack[stack.size() - 1 - kOpenLevels].folder.reset();
    return true;
}

// Whether the folder was walked before in this run, or, through a link,
// is one of the folders the walk is in.
bool Walker::ReachedBefore(WalkFolder& folder, bool throughLink, std::vector<Frame>& stack)
{
    if (m_trackFolders) {
        const std::optional<FileIdentity> identity = folder.Identity();
        return identity && !m_walkedFolders.insert(Key(*identity)).second;
    }
    if (!throughLink)
        return false;
    const std::optional<FileIdentity> identity = folder.Identity();
    if (!identity)
        return false;
    for (Frame& frame : stack) {
        if (!frame.identityKnown) {
            frame.identity = frame.folder ? frame.folder->Identity() : m_files.IdentityOf(frame.path);
            frame.identityKnown = true;
        }
        if (frame.identity == identity)
            return true;
    }
    return false;
}

bool Walker::IsOwnFolder(WalkFolder& folder) const
{
    if (m_ownFolders.empty())
        return false;
    const std::optional<FileIdentity> identity = folder.Identity();
    return identity && std::find(m_ownFolders.begin(), m_ownFolders.end(), *identity) != m_ownFolders.end();
}

bool Walker::MayLeadTo(const NativePath& realPath) const
{
    const auto inside = [&](const NativePath& folder) { return IsInside(realPath, folder); };
    if (std::any_of(m_realOwnFolders.begin(), m_realOwnFolders.end(), inside))
        return false;
    return m_realRoots.empty() || std::any_of(m_realRoots.begin(), m_realRoots.end(), inside);
}

void Walker::WalkFolders(uint32_t root, std::vector<Frame>& stack)
{
    const size_t relativeStart = stack.front().path.size();
    const bool follow = m_policy.links == WalkPolicy::Links::Followed;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.Count()) {
            stack.pop_back();
            continue;
        }
        // Asked between two entries, and only when there is one to visit:
        // a run paused after its last file completes.
        if (!Continue())
            break;
        const FolderEntries::Entry& entry = frame.entries.At(frame.next++);
        const NativePathView name = frame.entries.Name(entry);
        NativePath path = frame.path;
        path.append(name);
        if (entry.kind == EntryKind::Dots) {
            if (m_policy.showEveryEntry)
                AddShown(std::move(path), root, false);
            continue;
        }
        if (m_policy.exclude != nullptr && m_policy.exclude->Excludes(name, NativePathView(path).substr(relativeStart)))
            continue;
        if (!frame.folder) {
            int error = 0;
            frame.folder = m_files.Open(frame.path, error);
            if (!frame.folder) {
                if (m_policy.reportUnreachable)
                    AddError(frame.path, ErrorText(error), root);
                frame.next = frame.entries.Count();
                continue;
            }
        }

        EntryKind kind = entry.kind;
        const bool throughLink = kind == EntryKind::Link;
        if (throughLink) {
            if (!follow) {
                ++m_outer.counters.linksSkipped;
                if (m_policy.showEveryEntry)
                    AddShown(std::move(path), root, false);
                continue;
            }
            const LinkTarget target = frame.folder->Follow(name, path);
            kind = target.kind;
            if (kind == EntryKind::Unreadable) {
                // A link to nothing leads nowhere to scan.
                if (!target.dangling && m_policy.reportUnreachable)
                    AddError(std::move(path), ErrorText(target.error), root);
                else if (m_policy.showEveryEntry)
                    AddShown(std::move(path), root, false);
                continue;
            }
            if (m_checkLinkTargets && kind == EntryKind::File && !MayLeadTo(m_files.RealPathOf(path))) {
                ++m_outer.counters.linksSkipped;
                continue;
            }
        }

        switch (kind) {
        case EntryKind::Folder: {
            const int depth = frame.depth + 1;
            if (m_policy.maxDepth >= 0 && depth >= m_policy.maxDepth)
                break;
            if (frame.depth == 0 && m_roots[root].recycleBinsAtTop && IsRecycleBin(name)) {
                if (m_policy.showEveryEntry)
                    AddShown(std::move(path), root, false);
                break;
            }
            int error = 0;
            std::shared_ptr<WalkFolder> child = frame.folder->OpenChild(name, path, throughLink, error);
            if (!child) {
                if (m_policy.showEveryEntry)
                    AddShown(path, root, true);
                if (m_policy.reportUnreachable)
                    AddError(std::move(path), ErrorText(error), root);
                break;
            }
            if (throughLink && m_checkLinkTargets && !MayLeadTo(child->RealPath(path))) {
                ++m_outer.counters.linksSkipped;
                break;
            }
            if (m_policy.showEveryEntry)
                AddShown(path, root, true);
            Enter(std::move(child), std::move(path), depth, throughLink, root, stack); // invalidates `frame`
            break;
        }
        case EntryKind::File: {
            const size_t nameStart = path.size() - name.size();
            NativePath reachedAt;
            if (throughLink) {
                reachedAt = m_files.RealPathOf(path);
                if (reachedAt == path)
                    reachedAt.clear();
            }
            AddFile(frame.folder, std::move(path), nameStart, relativeStart, root, std::nullopt, std::move(reachedAt));
            break;
        }
        case EntryKind::Unreadable:
            if (m_policy.reportUnreachable)
                AddError(std::move(path), ErrorText(entry.error), root);
            break;
        default:
            // A FIFO, a device or a socket is no file to check.
            break;
        }
    }
}

void Walker::AddShown(NativePath path, uint32_t root, bool folder)
{
    Item item;
    item.kind = folder ? Item::Kind::Folder : Item::Kind::Shown;
    item.root = root;
    item.path = std::move(path);
    AddItem(std::move(item), nullptr);
}

void Walker::AddFile(const std::shared_ptr<WalkFolder>& folder, NativePath path, size_t nameStart,
                     size_t relativeStart, uint32_t root, std::optional<FileIdentity> identity, NativePath reachedAt)
{
    Item item;
    item.kind = Item::Kind::File;
    item.root = root;
    item.nameStart = static_cast<uint32_t>(nameStart);
    item.relativeStart = static_cast<uint32_t>(relativeStart);
    item.path = std::move(path);
    item.identity = identity;
    item.reachedAt = std::move(reachedAt);
    AddItem(std::move(item), &folder);
}

void Walker::AddError(NativePath path, std::string reason, uint32_t root)
{
    Item item;
    item.kind = Item::Kind::Error;
    item.root = root;
    item.path = std::move(path);
    item.reason = std::move(reason);
    AddItem(std::move(item), nullptr);
}

// A batch holds the files of one folder: a file of another starts the next.
void Walker::AddItem(Item item, const std::shared_ptr<WalkFolder>* folder)
{
    if (folder != nullptr) {
        if (m_batchHasFiles && m_batch->folder != *folder)
            SubmitBatch();
        m_batch->folder = *folder;
        m_batchHasFiles = true;
    }
    m_batch->items.push_back(std::move(item));
    // When every thread has run out of work they get what there is, and a
    // run's batches grow from one file: the first files of a run, and the
    // files after a slow listing, are reported at once, and a Pause or Stop
    // soon after the start shows where the walk is. Full batches keep the
    // hand-overs few: handed over a file at a time to threads that keep up,
    // files cost more in hand-overs than the threads gain.
    if (m_batch->items.size() >= m_batchSize || (m_batchHasFiles && m_pipeline->AllWorkersWaiting()))
        SubmitBatch();
}

void Walker::SubmitBatch()
{
    if (m_batch->items.empty())
        return;
    Batch batch = std::move(*m_batch);
    *m_batch = Batch{};
    m_batchHasFiles = false;
    m_batchSize = std::min(m_batchSize * 2, m_fullBatch);
    if (!m_pipeline->Submit(std::move(batch)))
        m_stopped = true;
}

// Runs on a checking thread: reads the files and nothing else.
void Walker::Check(Batch& batch)
{
    const FileSystemRedirectionOff onDisk;
    for (Item& item : batch.items) {
        if (item.kind != Item::Kind::File)
            continue;
        // A paused scan reads nothing more; a stopped one leaves the rest.
        if (!m_outer.control.ContinueChecking())
            return;
        item.checked = true;
        const NativePathView name = NativePathView(item.path).substr(item.nameStart);
        if (m_trackFiles && !item.identity && batch.folder)
            item.identity = batch.folder->IdentityOfEntry(name, item.path);
        // Archives and disk images are counted but never opened.
        if (IsSkippedExtension(item.path))
            continue;
        Detection& detected = item.detected;
        detected.outcome = batch.folder ? batch.folder->Detect(m_outer.check, item.path.c_str() + item.nameStart,
                                                               item.path, detected.identity, detected.error)
                                        : m_outer.check.Detect(item.path, detected.identity, detected.error);
    }
}

// Runs on the walk's thread, in walk order.
bool Walker::Finish(Batch& batch)
{
    ScanReportSink& sink = *m_shownSink;
    for (Item& item : batch.items) {
        m_shownRoot = item.root;
        switch (item.kind) {
        case Item::Kind::Shown:
            sink.ShowCurrentPath(item.path);
            break;
        case Item::Kind::Folder:
            sink.ShowCurrentPath(item.path);
            sink.ShowScanCounts(m_outer.counters);
            break;
        case Item::Kind::Error:
            ++m_outer.counters.errors;
            sink.ReportError(item.path, item.reason);
            break;
        case Item::Kind::File:
            // A file met a second time, through another root or a link.
            if (m_trackFiles && item.identity && !m_checkedFiles.insert(Key(*item.identity)).second)
                break;
            if (!m_outer.control.ContinueScan() || !item.checked) {
                m_stopped = true;
                return false;
            }
            sink.ShowCurrentPath(item.path);
            // The batch holds the folder open: a change reaches the file by
            // its name in it.
            ProcessCheckedFile(FoundFile{std::move(item.path), item.nameStart, item.relativeStart,
                                         batch.folder && item.reachedAt.empty() ? batch.folder->Listed()
                                                                                : ListedFolder{},
                                         std::move(item.reachedAt)},
                               item.detected, *m_context);
            break;
        }
    }
    return true;
}

NativePath Walker::Shown(NativePathView path) const
{
    const WalkRoot& root = m_roots[m_shownRoot];
    if (!m_rewritten[m_shownRoot] || !path.starts_with(root.path))
        return NativePath(path);
    return root.shown + NativePath(path.substr(root.path.size()));
}
