#pragma once

#include "filecheck/file_check.h"
#include "scan/found_file.h"
#include "scan/scan_counters.h"
#include "scan/scan_report_sink.h"
#include "tovekscan/file_keeping.h"
#include "tovekscan/ordered_pipeline.h"
#include "tovekscan/scan_directory.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class ExcludeList;
class ProgressMeter;

enum class ScanMode { DetectOnly, DetectAndRepair };

struct ScanOptions {
    ScanMode mode = ScanMode::DetectOnly;
    unsigned jobs = 1;             // threads checking files; 1 checks on the walking thread
    int maxDepth = -1;             // levels below a named directory to visit; -1: all
    const ExcludeList* exclude = nullptr;
    // Folders that receive files; they exist before the scan starts and are
    // never walked, so that a kept copy is not found, repaired or moved again.
    NativePath backupFolder{};     // empty: no copy before a repair
    NativePath quarantineFolder{}; // empty: unrepairable files stay in place
    // Where unrepairable files go instead, when they may: the recycle bin.
    InfectedFileDisposal* recycleBin = nullptr;
    // Folders named RECYCLER or $Recycle.Bin directly in a directory named
    // are passed over, as the recycle bins at the root of a Windows drive.
    bool skipRecycleBins = false;
    ProgressMeter* progress = nullptr;
    bool (*stopRequested)() = nullptr; // asked between files; a stop leaves no file half-done
    // The check of a file by its path, for tests that need to see or steer
    // it. Left null, detection reads the few windows it needs through the
    // open directory, without mapping the file; the repair maps it.
    FileCheck* check = nullptr;
};

// Walks the paths given on the command line and checks every regular file
// reached, reporting infected files and errors to `report` in walk order.
// Entries of a directory are visited in the byte (UTF-16 code unit) order of
// their names, each subdirectory before the next entry, so that two runs over
// the same tree report the same lines in the same order, whatever the number
// of threads.
class TreeScan {
public:
    TreeScan(ScanOptions options, ScanReportSink& report);
    ~TreeScan();

    // A directory is walked, a regular file checked; a link given here is
    // followed, since the user named it. Anything else (a FIFO, a device, a
    // socket) is an error, and is not opened.
    // Returns once every file reached has been checked and reported.
    void ScanPath(const NativePath& path);

    const ScanCounters& Counters() const { return m_counters; }
    // A stop was asked for and files were left unvisited.
    bool Stopped() const { return m_stopped; }
    bool ErrorSeen() const { return m_counters.errors != 0; }

private:
    struct FileJob {
        NativePath path;
        uint32_t nameStart = 0;     // the file's name within `path`
        uint32_t relativeStart = 0; // its path below the named directory, within `path`
        Detection detected;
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
    void FinishJob(const ScanDirectory* directory, FileJob& job);
    void ReportError(const NativePath& path, std::string_view reason);
    NativePath DisplayPath(NativePathView path) const;

    // The user's report, seeing paths as the user wrote them, with the
    // progress line out of the way of every line written.
    class DisplayReport final : public ScanReportSink {
    public:
        explicit DisplayReport(TreeScan& scan) : m_scan(scan) {}
        void AddResultRow(const InfectedFile& file) override;
        void ReportError(NativePathView path, std::string_view reason) override;

    private:
        TreeScan& m_scan;
    };
    // Asks the options' stop request.
    class StopControl final : public ScanControl {
    public:
        explicit StopControl(bool (*stopRequested)()) : m_stopRequested(stopRequested) {}
        bool ContinueScan() override { return m_stopRequested == nullptr || !m_stopRequested(); }

    private:
        bool (*m_stopRequested)();
    };

    ScanOptions m_options;
    ScanReportSink& m_report;
    ScanCounters m_counters;
    DiskFileCheck m_diskCheck;
    KeepingDisposal m_disposal;
    DisplayReport m_displayReport{*this};
    StopControl m_control;
    ScanContext m_context;
    std::vector<FolderId> m_ownFolders; // where files are kept: never scanned
    NativePath m_systemRoot;  // the path being scanned, as the system calls take it
    NativePath m_displayRoot; // the same, as the user wrote it
    bool m_rootRewritten = false;
    bool m_stopped = false;
    size_t m_batchSize = 1;
    FileBatch m_batch;
    std::unique_ptr<OrderedPipeline<FileBatch>> m_pipeline;
};
