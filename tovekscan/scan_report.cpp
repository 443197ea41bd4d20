#include "tovekscan/scan_report.h"

#include "tovekscan/path_text.h"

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

const char* JsonLibraryResultText(LibraryResult result)
{
    switch (result) {
    case LibraryResult::Restored:
        return "restored";
    case LibraryResult::WouldRestore:
        return "would_restore";
    case LibraryResult::Failed:
        break;
    }
    return "failed";
}

// Both reports write errors alike: scripts read stdout, people read stderr.
void WriteErrorLine(std::ostream& err, const NativePath& path, std::string_view reason)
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

void HumanScanReport::ReportLibrary(const LibraryRestore& library)
{
    m_out << PathForDisplay(library.library) << ": ";
    switch (library.result) {
    case LibraryResult::Restored:
        m_out << "Delphi library restored from " << PathForDisplay(library.from);
        break;
    case LibraryResult::WouldRestore:
        m_out << "Delphi library tampered, to be restored from " << PathForDisplay(library.from);
        break;
    case LibraryResult::Failed:
        m_out << "Delphi library not restored: " << library.reason;
        break;
    }
    if (!library.backup.empty())
        m_out << " (backup: " << PathForDisplay(library.backup) << ")";
    m_out << '\n';
    m_out.flush();
}

void HumanScanReport::ReportInfected(const InfectedFile& file)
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

void HumanScanReport::ReportError(const NativePath& path, std::string_view reason)
{
    WriteErrorLine(m_err, path, reason);
}

void HumanScanReport::ReportSummary(const ScanTotals& totals)
{
    m_out << '\n'
          << "----------- SCAN SUMMARY -----------\n"
          << "Scanned files: " << totals.scanned << '\n'
          << "Infected files: " << totals.infected << '\n'
          << "Repaired files: " << totals.repaired << '\n'
          << "Failed repairs: " << totals.failed << '\n'
          << "Moved files: " << totals.moved << '\n'
          << "Errors: " << totals.errors << '\n';
    if (totals.librariesRestored)
        m_out << "Restored libraries: " << *totals.librariesRestored << '\n';
    m_out.flush();
}

void JsonScanReport::ReportLibrary(const LibraryRestore& library)
{
    nlohmann::ordered_json line;
    line["library"] = PathForDisplay(library.library);
    line["result"] = JsonLibraryResultText(library.result);
    if (!library.from.empty())
        line["from"] = PathForDisplay(library.from);
    if (!library.backup.empty())
        line["backup"] = PathForDisplay(library.backup);
    if (!library.reason.empty())
        line["reason"] = library.reason;
    WriteJsonLine(m_out, line);
}

void JsonScanReport::ReportInfected(const InfectedFile& file)
{
    nlohmann::ordered_json line;
    line["path"] = PathForDisplay(file.path);
    line["result"] = JsonResultText(file.result);
    if (!file.backup.empty())
        line["backup"] = PathForDisplay(file.backup);
    if (!file.movedTo.empty())
        line["moved_to"] = PathForDisplay(file.movedTo);
    WriteJsonLine(m_out, line);
}

void JsonScanReport::ReportError(const NativePath& path, std::string_view reason)
{
    WriteErrorLine(m_err, path, reason);
}

void JsonScanReport::ReportSummary(const ScanTotals& totals)
{
    nlohmann::ordered_json summary;
    summary["scanned"] = totals.scanned;
    summary["infected"] = totals.infected;
    summary["repaired"] = totals.repaired;
    summary["failed"] = totals.failed;
    summary["moved"] = totals.moved;
    summary["errors"] = totals.errors;
    if (totals.librariesRestored)
        summary["libraries_restored"] = *totals.librariesRestored;
    nlohmann::ordered_json line;
    line["summary"] = std::move(summary);
    WriteJsonLine(m_out, line);
}
