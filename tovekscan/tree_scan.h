#pragma once

#include "filecheck/file_check.h"
#include "scan/found_file.h"
#include "scan/scan_counters.h"
#include "scan/scan_report_sink.h"
#include "scan/walk.h"
#include "tovekscan/file_keeping.h"

#include <memory>
#include <vector>

class ExcludeList;

enum class ScanMode { DetectOnly, DetectAndRepair };

struct ScanOptions {
    ScanMode mode = ScanMode::DetectOnly;
    unsigned jobs = 1; // threads checking files; 1 checks on the walking thread
    int maxDepth = -1; // levels below a named directory to visit; -1: all
    const ExcludeList* exclude = nullptr;
    // Folders that receive files; they exist before the scan starts and are
    // never walked, so that a kept copy is not found, repaired or moved again.
    NativePath backupFolder{};     // empty: no copy before a repair
    NativePath quarantineFolder{}; // empty: unrepairable files stay in place
    // Links met in the walk are followed (-L): loops are left, and each
    // file is still checked once.
    bool followLinks = false;
    // Links are followed only while they lead to somewhere inside the paths
    // named (--windows-root).
    bool linksInsideRoots = false;
    // Where unrepairable files go instead, when they may: the recycle bin.
    InfectedFileDisposal* recycleBin = nullptr;
    // Folders named RECYCLER or $Recycle.Bin directly in a directory named
    // are passed over, as the recycle bins at the root of a Windows drive.
    bool skipRecycleBins = false;
    bool (*stopRequested)() = nullptr; // asked between files; a stop leaves no file half-done
    // The check of a file by its path, for tests that need to see or steer
    // it. Left null, detection reads the few windows it needs through the
    // open directory, without mapping the file; the repair maps it.
    FileCheck* check = nullptr;
};

// The command-line scanner's walk: names in byte order, links passed over
// unless asked for, what cannot be reached an error, each file once.
WalkPolicy ScanPolicy(const ScanOptions& options);

// Walks the paths given on the command line and checks every regular file
// reached, reporting infected files and errors to `report` in walk order.
// Entries of a directory are visited in the byte (UTF-16 code unit) order of
// their names, each subdirectory before the next entry, so that two runs over
// the same tree report the same lines in the same order, whatever the number
// of threads. Each file is checked once, however many of the paths lead to
// it.
class TreeScan {
public:
    TreeScan(ScanOptions options, ScanReportSink& report);
    ~TreeScan();

    // A directory is walked, a regular file checked; a link given here is
    // followed, since the user named it. Anything else (a FIFO, a device, a
    // socket) is an error, and is not opened.
    // Returns once every file reached has been checked and reported.
    // With `allDrivesFirst`, every drive from B: to Z: comes before them,
    // each walked if it is there and no CD-ROM when its turn comes.
    void ScanPaths(const std::vector<NativePath>& paths, bool allDrivesFirst = false);
    void ScanPath(const NativePath& path) { ScanPaths({path}); }

    const ScanCounters& Counters() const { return m_counters; }
    // A stop was asked for and files were left unvisited.
    bool Stopped() const { return m_walker->Stopped(); }
    bool ErrorSeen() const { return m_counters.errors != 0; }

private:
    // Asks the options' stop request.
    class StopControl final : public ScanControl {
    public:
        explicit StopControl(bool (*stopRequested)()) : m_stopRequested(stopRequested) {}
        bool ContinueScan() override { return m_stopRequested == nullptr || !m_stopRequested(); }
        bool ContinueChecking() override { return ContinueScan(); }

    private:
        bool (*m_stopRequested)();
    };

    ScanOptions m_options;
    ScanCounters m_counters;
    DiskFileCheck m_diskCheck;
    KeepingDisposal m_disposal;
    StopControl m_control;
    ScanContext m_context;
    DiskFileSystem m_files;
    std::unique_ptr<Walker> m_walker;
};
