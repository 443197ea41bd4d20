#pragma once

#include "detect/scan_file.h"
#include "tovekscan/ordered_pipeline.h"
#include "tovekscan/scan_directory.h"
#include "tovekscan/scan_report.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class ExcludeList;
class ProgressMeter;

enum class ScanMode { DetectOnly, DetectAndRepair };

// The check of one file by its path, for tests that need to see or steer
// the checks. Left empty, the scanner's own are used: detection reads the
// few windows it needs without mapping the file; the repair maps it.
using FileChecker = std::function<CheckOutcome(const PathChar* path, bool repair, FileAccess access)>;

struct ScanOptions {
    ScanMode mode = ScanMode::DetectOnly;
    unsigned jobs = 1;             // threads checking files; 1 checks on the walking thread
    int maxDepth = -1;             // levels below a named directory to visit; -1: all
    const ExcludeList* exclude = nullptr;
    // Folders that receive files; they exist before the scan starts and are
    // never walked, so that a kept copy is not found, repaired or moved again.
    NativePath backupFolder{};     // empty: no copy before a repair
    NativePath quarantineFolder{}; // empty: unrepairable files stay in place
    // Folders named RECYCLER or $Recycle.Bin directly in a directory named
    // are passed over, as the recycle bins at the root of a Windows drive.
    bool skipRecycleBins = false;
    ProgressMeter* progress = nullptr;
    bool (*stopRequested)() = nullptr; // asked between files; a stop leaves no file half-done
    FileChecker check{};
};

// Walks the paths given on the command line and checks every regular file
// reached, reporting infected files and errors to `report` in walk order.
// Entries of a directory are visited in the byte (UTF-16 code unit) order of
// their names, each subdirectory before the next entry, so that two runs over
// the same tree report the same lines in the same order, whatever the number
// of threads.
class TreeScan {
public:
    TreeScan(ScanOptions options, ScanReport& report);
    TreeScan(ScanMode mode, ScanReport& report, FileChecker check = {});
    ~TreeScan();

    // A directory is walked, a regular file checked; a link given here is
    // followed, since the user named it. Anything else is passed over.
    // Returns once every file reached has been checked and reported.
    void ScanPath(const NativePath& path);

    const ScanTotals& Totals() const { return m_totals; }
    // A stop was asked for and files were left unvisited.
    bool Stopped() const { return m_stopped; }
    bool ErrorSeen() const { return m_totals.errors != 0; }

private:
    struct FileJob {
        NativePath path;
        uint32_t nameStart = 0;     // the file's name within `path`
        uint32_t relativeStart = 0; // its path below the named directory, within `path`
        CheckOutcome outcome = CheckOutcome::Clean;
        int error = 0;
    };
    // Files of one directory, checked on one thread: one hand-over between
    // threads for many files.
    struct FileBatch {
        std::shared_ptr<ScanDirectory> directory; // null for files named on the command line
        std::vector<FileJob> jobs;
    };

    void WalkDirectory(const NativePath& root);
    void Submit(const std::shared_ptr<ScanDirectory>& directory, NativePath path, size_t nameStart,
                size_t relativeStart);
    bool IsOwnFolder(const ScanDirectory& directory) const;
    void SubmitBatch();
    void CheckJob(const ScanDirectory* directory, FileJob& job) const;
    void FinishJob(FileJob& job);
    void HandleInfected(const FileJob& job);
    void ReportError(const NativePath& path, std::string_view reason);
    void ReportInfected(InfectedFile file);
    NativePath DisplayPath(const NativePath& path) const;

    ScanOptions m_options;
    ScanReport& m_report;
    ScanTotals m_totals;
    std::vector<FolderId> m_ownFolders; // where files are kept: never scanned
    NativePath m_systemRoot;  // the path being scanned, as the system calls take it
    NativePath m_displayRoot; // the same, as the user wrote it
    bool m_rootRewritten = false;
    bool m_stopped = false;
    size_t m_batchSize = 1;
    FileBatch m_batch;
    std::unique_ptr<OrderedPipeline<FileBatch>> m_pipeline;
};
