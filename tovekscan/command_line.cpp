#include "tovekscan/command_line.h"

#include "platform/error_text.h"
#include "tovekscan/exclude_pattern.h"
#include "tovekscan/interrupt.h"
#include "platform/path_text.h"
#include "tovekscan/progress_meter.h"
#include "tovekscan/scan_report.h"
#include "tovekscan/tree_scan.h"
#include "tovek_version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <iostream>
#include <ostream>
#include <thread>

namespace {

constexpr const char* kDescription =
    "Scans files for the Tovek virus and, with --repair, repairs infected executables in place.\n"
    "Directories are walked recursively; links to directories inside them are not followed.\n"
    "Findings are reported in the same order whatever the number of threads.";

constexpr const char* kFooter =
    "Exit status: 0 nothing infected found, 1 infected files found, 2 an error occurred.";

} // namespace

int RunTovekscan(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    CLI::App app(kDescription, "tovekscan");
    app.footer(kFooter);
    app.set_version_flag("--version", "tovekscan " TOVEK_VERSION_TEXT, "Print the version and exit");

    bool repair = false;
    bool json = false;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::string moveFolder;
    std::string backupFolder;
    std::vector<std::string> excludes;
    std::optional<int> maxDepth;
    std::vector<std::string> paths;
    CLI::Option* repairFlag =
        app.add_flag("--repair", repair, "Repair infected files in place; without it nothing is written");
    app.add_flag("--json", json, "Write JSON Lines to stdout: one object per infected file, then a summary");
    app.add_option("-j,--jobs", jobs, "Threads checking files (default: the number of processors)")
        ->check(CLI::Range(1u, 256u))
        ->capture_default_str();
    app.add_option("--backup", backupFolder,
                   "Copy each infected file into DIR, under its path below the PATH named, before repairing it; "
                   "a file that cannot be copied is not repaired")
        ->type_name("DIR")
        ->needs(repairFlag);
    app.add_option("--move", moveFolder,
                   "Move files that cannot be repaired into the quarantine folder DIR, under their path below "
                   "the PATH named; nothing there is ever replaced")
        ->type_name("DIR")
        ->needs(repairFlag);
    app.add_option("--exclude", excludes,
                   "Skip files and directories whose name matches PATTERN (* ? [...]); a PATTERN with a / is "
                   "matched against the path below the PATH named. Repeatable")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_option("--max-depth", maxDepth,
                   "Visit at most N levels below a directory named: 1 scans only the files directly in it")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    app.add_option("PATH", paths, "Files or directories to scan")->required();

    // CLI11 takes argv-style input: the program name first.
    std::vector<const char*> argv{"tovekscan"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error, out, err);
        return status == 0 ? kExitClean : kExitError;
    }

    std::unique_ptr<ScanReportSink> report;
    if (json)
        report = std::make_unique<JsonScanReport>(out, err);
    else
        report = std::make_unique<HumanScanReport>(out, err);

    ExcludeList exclude;
    for (const std::string& pattern : excludes) {
        std::string reason;
        if (!exclude.Add(pattern, reason)) {
            err << "tovekscan: --exclude " << pattern << ": " << reason << '\n';
            return kExitError;
        }
    }

    ScanOptions options;
    options.mode = repair ? ScanMode::DetectAndRepair : ScanMode::DetectOnly;
    options.jobs = jobs;
    options.maxDepth = maxDepth.value_or(-1);
    options.exclude = &exclude;
    options.backupFolder = backupFolder.empty() ? NativePath() : PathFromArgument(backupFolder);
    options.quarantineFolder = moveFolder.empty() ? NativePath() : PathFromArgument(moveFolder);
    // The folders that receive files exist before the walk, so that it can
    // pass over them; one that cannot be made stops the scan before any change.
    for (const NativePath* folder : {&options.backupFolder, &options.quarantineFolder}) {
        if (folder->empty())
            continue;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(*folder), error);
        if (error) {
            err << "tovekscan: " << PathForDisplay(*folder) << ": cannot create the folder: "
                << ErrorText(error.value()) << '\n';
            return kExitError;
        }
    }
    // Progress only on the process's own standard error, and only when a
    // person watches it there.
    ProgressMeter progress(&err == &std::cerr && StandardErrorIsTerminal(), err);
    options.progress = &progress;
    options.stopRequested = InterruptRequested;

    TreeScan scan(std::move(options), *report);
    for (const std::string& path : paths)
        scan.ScanPath(PathFromArgument(path));
    report->ReportSummary(scan.Counters());
    if (scan.Stopped()) {
        err << "tovekscan: interrupted: the scan is incomplete\n";
        return kExitError;
    }

    if (scan.ErrorSeen())
        return kExitError;
    return scan.Counters().virusesFound != 0 ? kExitInfected : kExitClean;
}
