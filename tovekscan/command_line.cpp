/*
 * Runs one tovekscan invocation from its arguments and returns its exit status. CLI11 parses and
 * cross-checks the options, then the function works in a fixed order: refuse Windows-only flags,
 * open the log, build the report chain, check the offline Windows, compile the excludes, create
 * the backup and quarantine folders, restore the Delphi library, and only then walk the trees.
 * Every step that can fail before the library restore and the walk returns kExitError before any
 * file is changed. The user's report and, with --log, a JSON log report are fed through one tee
 * and a progress wrapper, so the library restore, the scan and the summary all reach both.
 */
#include "tovekscan/command_line.h"

#include "platform/computer_name.h"
#include "platform/error_text.h"
#include "platform/interrupt.h"
#include "platform/path_text.h"
#include "scan/walk.h"
#include "tovekscan/exclude_pattern.h"
#include "tovekscan/offline_library.h"
#include "tovekscan/progress_meter.h"
#include "tovekscan/run_log.h"
#include "tovekscan/running_windows.h"
#include "tovekscan/scan_report.h"
#include "tovekscan/tree_scan.h"
#include "tovek_commit.h"
#include "tovek_version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <iostream>
#include <ostream>
#include <string>

namespace {

constexpr const char* kDescription =
    "Scans files for the Tovek virus and, with --repair, repairs infected executables in place.\n"
    "Directories are walked recursively. Links met inside them, to files or to directories, are not followed\n"
    "unless -L is given; a PATH that is itself a link is followed. Each file is checked once.\n"
    "Findings are reported in the same order whatever the number of threads.";

// The three statuses named here are the kExitClean, kExitInfected and kExitError values returned
// at the end of RunTovekscan.
constexpr const char* kFooter =
    "Exit status: 0 nothing infected found, 1 infected files (or a tampered Delphi library) found, 2 an error "
    "occurred.";

// CLI11's message quotes the argument it refuses, escaped as every line for
// people is; its hint that follows is its own.
std::string FailureMessage(const CLI::App* app, const CLI::Error& error)
{
    // Only what() is escaped. If CLI11's full message begins with it, the rest (its hint) is
    // appended as is; otherwise only a newline follows. For example, what "bad x" and message "bad
    // x\nRun with --help" give the escaped "bad x" followed by "\nRun with --help".
    const std::string what = error.what();
    const std::string message = CLI::FailureMessage::simple(app, error);
    return EscapeForTerminal(what) + (message.starts_with(what) ? message.substr(what.size()) : "\n");
}

} // namespace

// arguments holds the words after the program name; out receives reports, help and version text,
// and err receives errors and progress.
int RunTovekscan(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    CLI::App app(kDescription, "tovekscan");
    app.footer(kFooter);
    app.failure_message(FailureMessage);
    // The commit tells a verifier which source to rebuild the program from.
    app.set_version_flag("--version", "tovekscan " TOVEK_VERSION_TEXT " (commit " TOVEK_SOURCE_COMMIT ")",
                         "Print the version and the commit it was built from, and exit");

    bool repair = false;
    bool json = false;
    // The default is printed in the help through capture_default_str, and a given value must lie
    // in 1 to 256.
    unsigned jobs = DefaultCheckThreads();
    std::string moveFolder;
    std::string backupFolder;
    std::vector<std::string> excludes;
    std::optional<int> maxDepth;
    std::vector<std::string> paths;
    OfflineWindowsArguments offline;
    // Preset before parsing so that --system-drive is optional and its help shows C as the
    // default.
    offline.systemDrive = "C";
    bool includeRecycleBins = false;
    bool followLinks = false;
    bool allDrives = false;
    bool restoreDelphi = false;
    bool recycle = false;
    std::string logPath;
    // Kept so that --backup, --move and --recycle can each require --repair.
    CLI::Option* repairFlag =
        app.add_flag("--repair", repair, "Repair infected files in place; without it nothing is written");
    app.add_flag("--json", json, "Write JSON Lines to stdout: one object per infected file, then a summary");
    app.add_option("-j,--jobs", jobs, "Threads checking files (default: 16, or the number of processors if more)")
        ->check(CLI::Range(1u, 256u))
        ->capture_default_str();
    app.add_option("--backup", backupFolder,
                   "Copy each infected file into DIR, under its path below the PATH named, before repairing it; "
                   "a file that cannot be copied is not repaired")
        ->type_name("DIR")
        ->needs(repairFlag);
    // Kept so that --recycle can exclude it: an unrepairable file goes to either the quarantine or
    // the recycle bin, never both.
    CLI::Option* moveOption =
        app.add_option("--move", moveFolder,
                       "Move files that cannot be repaired into the quarantine folder DIR, under their path below "
                       "the PATH named; nothing there is ever replaced")
            ->type_name("DIR")
            ->needs(repairFlag);
    app.add_flag("--recycle", recycle,
                 "Send files that cannot be repaired to the recycle bin, where their drive has one that keeps "
                 "them; others stay in place (Windows only)")
        ->needs(repairFlag)
        ->excludes(moveOption);
    // With extra args disallowed, each --exclude takes exactly one pattern, so the words after it
    // are parsed as PATHs.
    app.add_option("--exclude", excludes,
                   "Skip files and directories whose name matches PATTERN (* ? [...]); a PATTERN with a / is "
                   "matched against the path below the PATH named. Repeatable")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_flag("-L,--follow-links", followLinks,
                 "Follow links met inside the directories, to files and to directories; loops are left, and each "
                 "file is still checked once. With --windows-root only links that stay inside the drives are "
                 "followed");
    app.add_option("--max-depth", maxDepth,
                   "Visit at most N levels below a directory named: 1 scans only the files directly in it")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    // Whether --windows-root was given is read later through count(), since offline.root alone
    // does not say so.
    CLI::Option* windowsRoot =
        app.add_option("--windows-root", offline.root,
                       "DIR is the mounted system drive of a Windows that is not running (Linux only): restore "
                       "its Delphi library, found through the registry hive below DIR, then scan DIR and the "
                       "--drive folders instead of PATHs")
            ->type_name("DIR");
    app.add_option("--system-drive", offline.systemDrive,
                   "The letter of that system drive in the offline Windows's own paths")
        ->type_name("LETTER")
        ->capture_default_str()
        ->needs(windowsRoot);
    app.add_option("--drive", offline.drives,
                   "Where another drive of the offline Windows is mounted; it is scanned too. Repeatable")
        ->type_name("LETTER=DIR")
        ->allow_extra_args(false)
        ->needs(windowsRoot);
    CLI::Option* allDrivesFlag =
        app.add_flag("--all-drives", allDrives,
                     "Scan every drive from B: to Z: but CD-ROM drives, as the window program does, instead of "
                     "PATHs (Windows only)")
            ->excludes(windowsRoot);
    app.add_flag("--restore-delphi", restoreDelphi,
                 "Before the scan, restore the Delphi library found through the registry, as the window program "
                 "does; without --repair, say what would be restored (Windows only; --all-drives implies it)")
        ->excludes(windowsRoot);
    app.add_flag("--include-recycle-bin", includeRecycleBins,
                 "Scan RECYCLER and $Recycle.Bin at the root of every drive too (with --windows-root or "
                 "--all-drives)");
    app.add_option("--log", logPath,
                   "Append the run's JSON Lines to FILE, created if missing and never truncated; its summary line "
                   "names the computer, the start and end times and the version")
        ->type_name("FILE");
    app.add_option("PATH", paths, "Files or directories to scan")->excludes(windowsRoot)->excludes(allDrivesFlag);

    // CLI11 takes argv-style input: the program name first.
    std::vector<const char*> argv{"tovekscan"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        // PATH is optional to CLI11 because three options replace it, so its absence is checked
        // here. A ParseError thrown here goes through the same exit path as CLI11's own.
        if (paths.empty() && windowsRoot->count() == 0 && !allDrives && !restoreDelphi)
            throw CLI::RequiredError("PATH");
        // Recycle bins are only skipped in the drive-wide scans, so the flag means nothing without
        // one of them.
        if (includeRecycleBins && windowsRoot->count() == 0 && !allDrives)
            throw CLI::ValidationError("--include-recycle-bin requires --windows-root or --all-drives");
    } catch (const CLI::ParseError& error) {
        // app.exit returns 0 for --help and --version, which are also ParseErrors; those map to
        // kExitClean and every real parse failure maps to kExitError.
        const int status = app.exit(error, out, err);
        return status == 0 ? kExitClean : kExitError;
    }

    for (const auto& [option, given] : {std::pair{"--all-drives", allDrives}, std::pair{"--restore-delphi", restoreDelphi},
                                        std::pair{"--recycle", recycle}}) {
        // The refusal text is asked for on each pass, but it is only reported for a flag that was
        // given; the first such flag stops the run.
        if (const char* refusal = RefusalOfRunningWindowsOption(); given && refusal != nullptr) {
            err << "tovekscan: " << option << " " << refusal << '\n';
            return kExitError;
        }
    }

    // The log is opened before anything is changed: a run that cannot leave
    // its record does not start.
    SharedLog log;
    std::optional<SharedLogStream> logStream;
    if (!logPath.empty()) {
        int error = 0;
        if (!log.Open(PathFromArgument(logPath), error)) {
            err << "tovekscan: --log " << EscapeForTerminal(logPath) << ": cannot open it for appending: "
                << EscapeForTerminal(ErrorText(error)) << '\n';
            return kExitError;
        }
        logStream.emplace(log);
    }
    // The end time stays empty until the scan is over and is filled in just before the summary is
    // written.
    RunStamp stamp{ComputerName(), UtcTimestamp(std::chrono::system_clock::now()), {}, TOVEK_VERSION_TEXT};

    std::unique_ptr<ScanReportSink> userReport;
    if (json) {
        auto jsonReport = std::make_unique<JsonScanReport>(out, err);
        // The stdout summary carries the stamp only when a log is written too.
        if (logStream)
            jsonReport->StampSummary(&stamp);
        userReport = std::move(jsonReport);
    } else {
        userReport = std::make_unique<HumanScanReport>(out, err);
    }
    // The log gets the JSON Lines; errors reach the user once, on stderr.
    std::ostream noErrors(nullptr);
    std::unique_ptr<JsonScanReport> logReport;
    std::unique_ptr<TeeScanReport> bothReports;
    // Points at the user's report alone, or at the tee that also feeds the log.
    ScanReportSink* report = userReport.get();
    if (logStream) {
        logReport = std::make_unique<JsonScanReport>(*logStream, noErrors);
        logReport->StampSummary(&stamp);
        bothReports = std::make_unique<TeeScanReport>(*userReport, *logReport);
        report = bothReports.get();
    }

    OfflineWindows offlineWindows;
    // Offline drives are checked only when --windows-root was given; any fault stops the run
    // before the library or files are touched.
    if (windowsRoot->count() != 0 && !CheckOfflineWindows(offline, offlineWindows, err))
        return kExitError;

    ExcludeList exclude;
    for (const std::string& pattern : excludes) {
        std::string reason;
        if (!exclude.Add(pattern, reason)) {
            err << "tovekscan: --exclude " << EscapeForTerminal(pattern) << ": " << EscapeForTerminal(reason) << '\n';
            return kExitError;
        }
    }

    ScanOptions options;
    options.mode = repair ? ScanMode::DetectAndRepair : ScanMode::DetectOnly;
    options.jobs = jobs;
    // -1 is the value passed to the scan when --max-depth is absent.
    options.maxDepth = maxDepth.value_or(-1);
    options.exclude = &exclude;
    options.backupFolder = backupFolder.empty() ? NativePath() : PathFromArgument(backupFolder);
    options.quarantineFolder = moveFolder.empty() ? NativePath() : PathFromArgument(moveFolder);
    options.followLinks = followLinks;
    // Nothing outside the offline Windows's drives is ever reached.
    options.linksInsideRoots = windowsRoot->count() != 0;
    // For example, --all-drives without --include-recycle-bin skips them, while a plain PATH scan
    // never skips them.
    options.skipRecycleBins = (windowsRoot->count() != 0 || allDrives) && !includeRecycleBins;
    options.recycleBin = recycle ? RecycleBinForUnrepairableFiles() : nullptr;
    // The folders that receive files exist before the walk, so that it can
    // pass over them; one that cannot be made stops the scan before any change.
    for (const NativePath* folder : {&options.backupFolder, &options.quarantineFolder}) {
        // An empty path means that its option was not given.
        if (folder->empty())
            continue;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(*folder), error);
        if (error) {
            err << "tovekscan: " << PathForTerminal(*folder) << ": cannot create the folder: "
                << EscapeForTerminal(ErrorText(error.value())) << '\n';
            return kExitError;
        }
    }
    // Progress only on the process's own standard error, and only when a
    // person watches it there.
    ProgressMeter progress(&err == &std::cerr && StandardErrorIsTerminal(), err);
    // From here on everything reports through this wrapper, so the library restore and the summary
    // pass through the progress meter too.
    ProgressReport withProgress(progress, *report);
    ScanReportSink& shown = withProgress;
    options.stopRequested = InterruptRequested;

    std::vector<NativePath> roots;
    for (const std::string& path : paths)
        roots.push_back(PathFromArgument(path));
    // The library first, as the window program restores it before its scan.
    std::optional<LibraryOutcome> library;
    if (windowsRoot->count() != 0) {
        // The restore follows --repair and --backup as the file scan does. The mounted drive
        // folders are scanned next; PATHs are excluded with --windows-root, so they are the only
        // roots.
        library = RestoreOfflineLibrary(offlineWindows, repair, options.backupFolder, shown);
        for (const auto& [letter, folder] : offlineWindows.drives)
            roots.push_back(folder);
    } else if (restoreDelphi || allDrives) {
        library = RestoreRunningWindowsLibrary(repair, options.backupFolder, shown);
    }

    TreeScan scan(std::move(options), shown);
    // allDrives tells the scan to add the drives itself.
    scan.ScanPaths(roots, allDrives);
    ScanCounters totals = scan.Counters();
    if (library) {
        totals.librariesRestored = library->restored;
        // The library's errors count with the scan's, so a failed restore alone makes the run end
        // with kExitError.
        totals.errors += library->errors;
    }
    stamp.ended = UtcTimestamp(std::chrono::system_clock::now());
    shown.ReportSummary(totals);
    // Checked after the summary so that the summary line is also covered; a log that lost lines
    // fails the run even when the scan was clean.
    if (logStream && logStream->Error() != 0) {
        err << "tovekscan: --log " << EscapeForTerminal(logPath) << ": cannot write to it: "
            << EscapeForTerminal(ErrorText(logStream->Error())) << '\n';
        return kExitError;
    }
    // An interrupted scan is an error even if it found infections, because files were left
    // unchecked.
    if (scan.Stopped()) {
        err << "tovekscan: interrupted: the scan is incomplete\n";
        return kExitError;
    }

    // Errors outrank findings: 3 infected files and 1 unreadable file return kExitError, not
    // kExitInfected.
    if (totals.errors != 0)
        return kExitError;
    // A tampered library alone, with no infected file, still returns kExitInfected.
    const bool libraryFound = library && library->found != 0;
    return totals.virusesFound != 0 || libraryFound ? kExitInfected : kExitClean;
}
