#include "tovekscan/tree_scan.h"

#include "detect/ascii_case.h"
#include "platform/error_text.h"
#include "platform/file_system_redirection.h"
#include "tovekscan/exclude_pattern.h"
#include "tovekscan/native_paths.h"
#include "tovekscan/progress_meter.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Where a path's last name starts. A drive prefix ("C:") ends like a folder.
bool EndsAName(PathChar c)
{
#if defined(_WIN32)
    return IsSeparator(c) || c == L':';
#else
    return IsSeparator(c);
#endif
}

// Files handed to a checking thread at once, and batches in flight between
// the walk and the report: enough to keep every thread busy, few enough that
// memory and open directories (one a batch) stay bounded.
constexpr size_t kFilesPerBatch = 64;
constexpr size_t kBatchesInFlight = 32;
// Directories kept open down one branch of the walk; deeper ones are opened
// again by their path when the walk comes back to them.
constexpr size_t kOpenLevels = 64;

// The directory the walk is in, with what is left of it to visit.
struct Listing {
    NativePath path;          // with a separator at the end
    std::shared_ptr<ScanDirectory> directory; // null when closed to save descriptors
    DirectoryEntries entries;
    size_t next = 0;
    int depth = 0;            // of the directory: 0 for the one named
};

NativePath WithSeparator(NativePath path)
{
    if (path.empty() || !EndsAName(path.back()))
        path += kSeparator;
    return path;
}

// Windows XP and older keep deleted files in RECYCLER, later ones in
// $Recycle.Bin.
bool IsRecycleBin(std::basic_string_view<PathChar> name)
{
    return EqualsIgnoringAsciiCase(name, "recycler") || EqualsIgnoringAsciiCase(name, "$recycle.bin");
}

size_t NameStart(const NativePath& path)
{
    size_t start = path.size();
    while (start > 0 && !EndsAName(path[start - 1]))
        --start;
    return start;
}

} // namespace

TreeScan::TreeScan(ScanOptions options, ScanReportSink& report)
    : m_options(std::move(options)), m_report(report),
      m_disposal(m_options.backupFolder, m_options.quarantineFolder, m_options.recycleBin),
      m_control(m_options.stopRequested),
      m_context{m_control,
                m_displayReport,
                m_counters,
                m_options.check != nullptr ? *m_options.check : m_diskCheck,
                m_disposal,
                m_options.mode == ScanMode::DetectAndRepair}
{
    if (m_options.recycleBin != nullptr)
        m_counters.recycled = 0;
    for (const NativePath* folder : {&m_options.backupFolder, &m_options.quarantineFolder})
        if (!folder->empty())
            if (const std::optional<FolderId> id = IdOfFolder(*folder))
                m_ownFolders.push_back(*id);
    const unsigned workers = m_options.jobs > 1 ? m_options.jobs : 0;
    // On the walking thread alone each file is reported before the next is
    // opened, as the walk meets them.
    m_batchSize = workers == 0 ? 1 : kFilesPerBatch;
    m_pipeline = std::make_unique<OrderedPipeline<FileBatch>>(
        workers, kBatchesInFlight,
        [this](FileBatch& batch) {
            const FileSystemRedirectionOff onDisk;
            for (FileJob& job : batch.jobs)
                CheckJob(batch.directory.get(), job);
        },
        [this](FileBatch& batch) {
            for (FileJob& job : batch.jobs)
                FinishJob(batch.directory.get(), job);
        });
}

TreeScan::~TreeScan() = default;

void TreeScan::ScanPath(const NativePath& path)
{
    if (m_options.stopRequested != nullptr && m_options.stopRequested()) {
        m_stopped = true;
        return;
    }
    // The walk lists, checks, repairs and keeps the files as they are on
    // disk, whatever a 32-bit program's view of the system folder shows.
    const FileSystemRedirectionOff onDisk;
    // The walk works on the system's form of the path; reports name files
    // by the path as the user wrote it.
    m_systemRoot = PathForSystem(path);
    m_displayRoot = path;
    m_rootRewritten = m_systemRoot != m_displayRoot;
    int error = 0;
    switch (KindOfArgument(m_systemRoot, error)) {
    case EntryKind::Directory:
        WalkDirectory(m_systemRoot);
        break;
    case EntryKind::RegularFile:
        Submit(nullptr, m_systemRoot, NameStart(m_systemRoot), NameStart(m_systemRoot));
        break;
    case EntryKind::Unreadable:
        ReportError(m_systemRoot, error == MissingFileError() ? "No such file or directory" : ErrorText(error));
        break;
    case EntryKind::NotScanned:
        ReportError(m_systemRoot, ErrorText(kNotARegularFile));
        break;
    }
    SubmitBatch();
    m_pipeline->Drain();
    if (m_options.progress != nullptr)
        m_options.progress->Clear();
}

void TreeScan::WalkDirectory(const NativePath& root)
{
    const size_t relativeStart = WithSeparator(root).size();
    // An explicit stack rather than recursion: the depth of a tree is not ours to choose.
    std::vector<Listing> pending;
    auto list = [&](NativePath path, std::shared_ptr<ScanDirectory> directory, int depth) {
        Listing listing{WithSeparator(path), std::move(directory), {}, 0, depth};
        int error = 0;
        // What was listed before a failure is still scanned.
        if (!listing.directory->List(listing.entries, error))
            ReportError(path, ErrorText(error));
        listing.entries.Sort();
        pending.push_back(std::move(listing));
        if (pending.size() > kOpenLevels)
            pending[pending.size() - 1 - kOpenLevels].directory.reset();
    };

    int error = 0;
    std::shared_ptr<ScanDirectory> top = ScanDirectory::Open(root, error);
    if (!top) {
        ReportError(root, ErrorText(error));
        return;
    }
    if (IsOwnFolder(*top))
        return;
    if (m_options.maxDepth == 0)
        return;
    list(root, std::move(top), 0);

    while (!pending.empty()) {
        if (m_options.stopRequested != nullptr && m_options.stopRequested()) {
            m_stopped = true;
            break;
        }
        Listing& listing = pending.back();
        if (listing.next == listing.entries.Count()) {
            pending.pop_back();
            continue;
        }
        const DirectoryEntries::Entry& entry = listing.entries.At(listing.next++);
        const auto name = listing.entries.Name(entry);
        NativePath path = listing.path;
        path.append(name);
        if (m_options.exclude != nullptr && !m_options.exclude->Empty() &&
            m_options.exclude->Excludes(name, std::basic_string_view<PathChar>(path).substr(relativeStart)))
            continue;

        if (!listing.directory) {
            listing.directory = ScanDirectory::Open(listing.path, error);
            if (!listing.directory) {
                ReportError(listing.path, ErrorText(error));
                listing.next = listing.entries.Count();
                continue;
            }
        }
        switch (entry.kind) {
        case EntryKind::Directory: {
            const int depth = listing.depth + 1;
            if (m_options.maxDepth >= 0 && depth >= m_options.maxDepth)
                break;
            if (m_options.skipRecycleBins && listing.depth == 0 && IsRecycleBin(name))
                break;
            std::shared_ptr<ScanDirectory> child = listing.directory->OpenChild(name, path, error);
            if (!child) {
                ReportError(path, ErrorText(error));
                break;
            }
            if (IsOwnFolder(*child))
                break;
            list(std::move(path), std::move(child), depth); // invalidates `listing`
            break;
        }
        case EntryKind::RegularFile: {
            const size_t nameStart = path.size() - name.size();
            Submit(listing.directory, std::move(path), nameStart, relativeStart);
            break;
        }
        case EntryKind::Unreadable:
            ReportError(path, ErrorText(entry.error));
            break;
        case EntryKind::NotScanned:
            break;
        }
    }
}

bool TreeScan::IsOwnFolder(const ScanDirectory& directory) const
{
    if (m_ownFolders.empty())
        return false;
    const std::optional<FolderId> id = directory.Id();
    return id && std::find(m_ownFolders.begin(), m_ownFolders.end(), *id) != m_ownFolders.end();
}

void TreeScan::Submit(const std::shared_ptr<ScanDirectory>& directory, NativePath path, size_t nameStart,
                      size_t relativeStart)
{
    if (m_batch.directory != directory)
        SubmitBatch();
    if (m_batch.jobs.empty())
        m_batch.directory = directory;
    FileJob& job = m_batch.jobs.emplace_back();
    job.path = std::move(path);
    job.nameStart = static_cast<uint32_t>(nameStart);
    job.relativeStart = static_cast<uint32_t>(relativeStart);
    if (m_batch.jobs.size() == m_batchSize)
        SubmitBatch();
}

void TreeScan::SubmitBatch()
{
    if (m_batch.jobs.empty())
        return;
    m_pipeline->Submit(std::move(m_batch));
    m_batch = FileBatch{};
}

// Runs on a checking thread: reads the file and nothing else.
void TreeScan::CheckJob(const ScanDirectory* directory, FileJob& job) const
{
    // Archives and disk images are counted but never opened.
    if (IsSkippedExtension(job.path))
        return;
    Detection& detected = job.detected;
    if (m_options.check != nullptr) {
        detected.outcome = m_options.check->Detect(job.path, detected.identity, detected.error);
        return;
    }
    ReadOnlyFile file;
    const bool opened = directory != nullptr ? directory->OpenFile(file, job.path.c_str() + job.nameStart, job.path)
                                             : file.Open(job.path.c_str());
    if (opened)
        detected.outcome = DetectInOpenFile(file, detected.identity, detected.error);
    else
        detected.error = file.Error();
}

// Runs on the walking thread, in walk order, while the batch holds the
// directory open: a repair reaches the file by its name in it.
void TreeScan::FinishJob(const ScanDirectory* directory, FileJob& job)
{
    FoundFile found{std::move(job.path), job.nameStart, job.relativeStart, {}};
    if (directory != nullptr)
        found.folder = directory->Listed();
    ProcessCheckedFile(found, job.detected, m_context);
    if (m_options.progress != nullptr) {
        const auto folder = NativePathView(found.path).substr(0, found.nameStart);
        if (!m_rootRewritten)
            m_options.progress->Update(m_counters.filesScanned, folder);
        else
            m_options.progress->Update(m_counters.filesScanned, DisplayPath(folder));
    }
}

NativePath TreeScan::DisplayPath(NativePathView path) const
{
    if (!m_rootRewritten || !path.starts_with(m_systemRoot))
        return NativePath(path);
    return m_displayRoot + NativePath(path.substr(m_systemRoot.size()));
}

void TreeScan::ReportError(const NativePath& path, std::string_view reason)
{
    ++m_counters.errors;
    m_displayReport.ReportError(path, reason);
}

void TreeScan::DisplayReport::AddResultRow(const InfectedFile& file)
{
    if (m_scan.m_options.progress != nullptr)
        m_scan.m_options.progress->Clear();
    InfectedFile shown = file;
    if (m_scan.m_rootRewritten) {
        shown.path = m_scan.DisplayPath(file.path);
        shown.nameStart = shown.path.size() - file.Name().size();
    }
    m_scan.m_report.AddResultRow(shown);
}

void TreeScan::DisplayReport::ReportError(NativePathView path, std::string_view reason)
{
    if (m_scan.m_options.progress != nullptr)
        m_scan.m_options.progress->Clear();
    m_scan.m_report.ReportError(m_scan.DisplayPath(path), reason);
}
