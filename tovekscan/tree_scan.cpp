/*
 * Builds the command-line scan from ScanOptions: ScanPolicy turns options into walk rules, the
 * constructor wires stop control, counters, check and disposal into one ScanContext, and ScanPaths
 * makes walk roots and hands them to the Walker.
 */
#include "tovekscan/tree_scan.h"

#include "scan/drives.h"
#include "tovekscan/exclude_pattern.h"

#include <utility>

WalkPolicy ScanPolicy(const ScanOptions& options)
{
    WalkPolicy policy;
    policy.order = WalkPolicy::Order::ByName;
    policy.links = options.followLinks ? WalkPolicy::Links::Followed : WalkPolicy::Links::NotFollowed;
    policy.eachFileOnce = true;
    policy.linksInsideRoots = options.linksInsideRoots;
    policy.showEveryEntry = false;
    policy.reportUnreachable = true;
    policy.maxDepth = options.maxDepth;
    // An exclude list with no patterns is left unset.
    if (options.exclude != nullptr && !options.exclude->Empty())
        policy.exclude = options.exclude;
    // Backup and quarantine folders, in system form, go into the policy's ownFolders; empty ones
    // are skipped.
    for (const NativePath* folder : {&options.backupFolder, &options.quarantineFolder})
        if (!folder->empty())
            policy.ownFolders.push_back(SystemPathOf(*folder));
    policy.threads = options.jobs;
    return policy;
}

// m_context refers to m_control, m_counters and m_disposal, which the class declares before it, so
// they exist first.
TreeScan::TreeScan(ScanOptions options, ScanReportSink& report)
    : m_options(std::move(options)),
      m_disposal(m_options.backupFolder, m_options.quarantineFolder, m_options.recycleBin),
      m_control(m_options.stopRequested),
      m_context{m_control,
                report,
                m_counters,
                m_options.check != nullptr ? *m_options.check : m_diskCheck,
                m_disposal,
                m_options.mode == ScanMode::DetectAndRepair}
{
    // Only a configured recycle bin gives the counter a value, and only then does the summary show
    // it.
    if (m_options.recycleBin != nullptr)
        m_counters.recycled = 0;
    m_walker = std::make_unique<Walker>(m_files, ScanPolicy(m_options), m_context);
}

TreeScan::~TreeScan() = default;

void TreeScan::ScanPaths(const std::vector<NativePath>& paths, bool allDrivesFirst)
{
    std::vector<WalkRoot> roots;
    // Drive roots come first, then the paths in the order given.
    if (allDrivesFirst)
        roots = DriveWalkRoots(m_options.skipRecycleBins);
    for (const NativePath& path : paths) {
        WalkRoot& root = roots.emplace_back();
        // The walk works on the system's form of the path; reports name
        // files by the path as the user wrote it.
        root.path = SystemPathOf(path);
        root.shown = path;
        root.recycleBinsAtTop = m_options.skipRecycleBins;
    }
    m_walker->Walk(roots);
}
