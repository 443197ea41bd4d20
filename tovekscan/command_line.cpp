#include "tovekscan/command_line.h"

#include "tovekscan/path_text.h"
#include "tovekscan/scan_report.h"
#include "tovekscan/tree_scan.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

namespace {

constexpr const char* kDescription =
    "Scans files for the Tovek virus and, with --repair, repairs infected executables in place.\n"
    "Directories are walked recursively; links to directories inside them are not followed.";

constexpr const char* kFooter =
    "Exit status: 0 nothing infected found, 1 infected files found, 2 an error occurred.";

} // namespace

int RunTovekscan(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    CLI::App app(kDescription, "tovekscan");
    app.footer(kFooter);
    app.set_version_flag("--version", "tovekscan " TOVEKSCAN_VERSION, "Print the version and exit");

    bool repair = false;
    bool json = false;
    std::vector<std::string> paths;
    app.add_flag("--repair", repair, "Repair infected files in place; without it nothing is written");
    app.add_flag("--json", json, "Write JSON Lines to stdout: one object per infected file, then a summary");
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

    std::unique_ptr<ScanReport> report;
    if (json)
        report = std::make_unique<JsonScanReport>(out, err);
    else
        report = std::make_unique<HumanScanReport>(out, err);

    TreeScan scan(repair ? ScanMode::DetectAndRepair : ScanMode::DetectOnly, *report);
    for (const std::string& path : paths)
        scan.ScanPath(PathFromArgument(path));
    report->ReportSummary(scan.Totals());

    if (scan.ErrorSeen())
        return kExitError;
    return scan.Totals().infected != 0 ? kExitInfected : kExitClean;
}
