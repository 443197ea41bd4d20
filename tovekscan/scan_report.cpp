#include "tovekscan/scan_report.h"

#include "platform/path_text.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace {

const char* HumanResultText(InfectedFileResult result, bool moved)
{
    switch (result) {
    case InfectedFileResult::Repaired:
        return "Tovek repaired";
    case InfectedFileResult::Unrepairable:
        return moved ? "Tovek unrepairable, moved to" : "Tovek unrepairable, left in place";
    case InfectedFileResult::Infected:
        break;
    }
    return "Tovek infected";
}

const char* JsonResultText(InfectedFileResult result)
{
    switch (result) {
    case InfectedFileResult::Repaired:
        return "repaired";
    case InfectedFileResult::Unrepairable:
        return "unrepairable";
    case InfectedFileResult::Infected:
        break;
    }
    return "infected";
}

// Both reports write errors alike: scripts read stdout, people read stderr.
void WriteErrorLine(std::ostream& err, NativePathView path, std::string_view reason)
{
    err << "tovekscan: " << PathForDisplay(path) << ": " << reason << '\n';
    err.flush();
}

// Keys keep the order in which they are set, so the lines read as documented.
// Bytes that are not UTF-8 (a Linux file name can hold any) become U+FFFD
// instead of making the dump throw.
void WriteJsonLine(std::ostream& out, const nlohmann::ordered_json& line)
{
    out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    out.flush();
}

} // namespace

void HumanScanReport::AddResultRow(const InfectedFile& file)
{
    m_out << PathForDisplay(file.path) << ": " << HumanResultText(file.result, !file.movedTo.empty());
    if (!file.movedTo.empty())
        m_out << " " << PathForDisplay(file.movedTo);
    if (!file.backup.empty())
        m_out << " (backup: " << PathForDisplay(file.backup) << ")";
    // Flushed per line: a long scan shows its findings as they come.
    m_out << '\n';
    m_out.flush();
}

void HumanScanReport::ReportError(NativePathView path, std::string_view reason)
{
    WriteErrorLine(m_err, path, reason);
}

void HumanScanReport::ReportSummary(const ScanCounters& counters)
{
    m_out << '\n'
          << "----------- SCAN SUMMARY -----------\n"
          << "Scanned files: " << counters.filesScanned << '\n'
          << "Infected files: " << counters.virusesFound << '\n'
          << "Repaired files: " << counters.repaired << '\n'
          << "Failed repairs: " << counters.repairFailed << '\n'
          << "Moved files: " << counters.moved << '\n'
          << "Errors: " << counters.errors << '\n';
    m_out.flush();
}

void JsonScanReport::AddResultRow(const InfectedFile& file)
{
    nlohmann::ordered_json line;
    line["path"] = PathForDisplay(file.path);
    line["result"] = JsonResultText(file.result);
    if (!file.backup.empty())
        line["backup"] = PathForDisplay(file.backup);
    if (!file.movedTo.empty())
        line["moved_to"] = PathForDisplay(file.movedTo);
    if (!file.error.empty())
        line["error"] = file.error;
    WriteJsonLine(m_out, line);
}

void JsonScanReport::ReportError(NativePathView path, std::string_view reason)
{
    WriteErrorLine(m_err, path, reason);
}

void JsonScanReport::ReportSummary(const ScanCounters& counters)
{
    nlohmann::ordered_json summary;
    summary["scanned"] = counters.filesScanned;
    summary["infected"] = counters.virusesFound;
    summary["repaired"] = counters.repaired;
    summary["failed"] = counters.repairFailed;
    summary["moved"] = counters.moved;
    summary["errors"] = counters.errors;
    nlohmann::ordered_json line;
    line["summary"] = std::move(summary);
    WriteJsonLine(m_out, line);
}
