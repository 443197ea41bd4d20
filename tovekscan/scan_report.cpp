#include "tovekscan/scan_report.h"

#include "platform/code_points.h"
#include "platform/path_text.h"
#include "tovekscan/run_log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

const char* HumanResultText(InfectedFileResult result, DisposalPlace place)
{
    switch (result) {
    case InfectedFileResult::Repaired:
        return "Tovek repaired";
    case InfectedFileResult::Unrepairable:
        switch (place) {
        case DisposalPlace::Quarantine:
            return "Tovek unrepairable, moved to";
        case DisposalPlace::RecycleBin:
            return "Tovek unrepairable, moved to the recycle bin";
        case DisposalPlace::InPlace:
            break;
        }
        return "Tovek unrepairable, left in place";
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

// The standard base64 of `bytes` (RFC 4648, with padding).
std::string Base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        uint32_t group = 0;
        for (size_t n = 0; n < 3; ++n)
            group = (group << 8) | (n < count ? static_cast<uint8_t>(bytes[at + n]) : 0u);
        for (size_t n = 0; n < 4; ++n)
            text += n <= count ? kDigits[(group >> (18 - 6 * n)) & 0x3F] : '=';
    }
    return text;
}

// Sets `key` to the path. JSON text is UTF-8, a Linux name is any bytes, and
// a Windows name may hold an unpaired surrogate: when the name is not strict
// UTF-8, `key` carries U+FFFD in place of what is not, and `key`_bytes the
// base64 of the name as the system stores it (the bytes on Linux, UTF-16LE
// on Windows), so that a script can still reach the file.
void SetJsonPath(nlohmann::ordered_json& line, const std::string& key, const NativePath& path)
{
    const std::string text = PathForDisplay(path);
    line[key] = text;
    bool strict = true;
    for (size_t at = 0; at < text.size() && strict;) {
        const char32_t code = NextCodePoint(std::string_view(text), at);
        strict = code < 0xD800 || (code > 0xDFFF && code < kNotUtf8);
    }
    if (strict)
        return;
    line[key + "_bytes"] = Base64(NativeNameBytes(path));
}

// Both reports write errors alike: scripts read stdout, people read stderr.
// Everything on a line for people that came from outside is escaped.
void WriteErrorLine(std::ostream& err, NativePathView path, std::string_view reason)
{
    err << "tovekscan: " << PathForTerminal(path) << ": " << EscapeForTerminal(reason) << '\n';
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
    m_out << PathForTerminal(library.library) << ": ";
    switch (library.result) {
    case LibraryResult::Restored:
        m_out << "Delphi library restored from " << PathForTerminal(library.from);
        break;
    case LibraryResult::WouldRestore:
        m_out << "Delphi library tampered, to be restored from " << PathForTerminal(library.from);
        break;
    case LibraryResult::Failed:
        m_out << "Delphi library not restored: " << EscapeForTerminal(library.reason);
        break;
    }
    if (!library.backup.empty())
        m_out << " (backup: " << PathForTerminal(library.backup) << ")";
    m_out << '\n';
    m_out.flush();
}

void HumanScanReport::AddResultRow(const InfectedFile& file)
{
    m_out << PathForTerminal(file.path) << ": " << HumanResultText(file.result, file.place);
    if (!file.movedTo.empty())
        m_out << " " << PathForTerminal(file.movedTo);
    if (!file.backup.empty())
        m_out << " (backup: " << PathForTerminal(file.backup) << ")";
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
          << "Errors: " << counters.errors << '\n'
          << "Links not followed: " << counters.linksSkipped << '\n';
    if (counters.recycled)
        m_out << "Recycled files: " << *counters.recycled << '\n';
    if (counters.librariesRestored)
        m_out << "Restored libraries: " << *counters.librariesRestored << '\n';
    m_out.flush();
}

void JsonScanReport::ReportLibrary(const LibraryRestore& library)
{
    nlohmann::ordered_json line;
    SetJsonPath(line, "library", library.library);
    line["result"] = JsonLibraryResultText(library.result);
    if (!library.from.empty())
        SetJsonPath(line, "from", library.from);
    if (!library.backup.empty())
        SetJsonPath(line, "backup", library.backup);
    if (!library.reason.empty())
        line["reason"] = library.reason;
    WriteJsonLine(m_out, line);
}

void JsonScanReport::AddResultRow(const InfectedFile& file)
{
    nlohmann::ordered_json line;
    SetJsonPath(line, "path", file.path);
    line["result"] = JsonResultText(file.result);
    if (!file.backup.empty())
        SetJsonPath(line, "backup", file.backup);
    if (!file.movedTo.empty())
        SetJsonPath(line, "moved_to", file.movedTo);
    if (file.place == DisposalPlace::RecycleBin)
        line["recycled"] = true;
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
    summary["links_skipped"] = counters.linksSkipped;
    if (counters.librariesRestored)
        summary["libraries_restored"] = *counters.librariesRestored;
    if (counters.recycled)
        summary["recycled"] = *counters.recycled;
    if (m_stamp != nullptr) {
        summary["computer"] = m_stamp->computer;
        summary["started"] = m_stamp->started;
        summary["ended"] = m_stamp->ended;
        summary["version"] = m_stamp->version;
    }
    nlohmann::ordered_json line;
    line["summary"] = std::move(summary);
    WriteJsonLine(m_out, line);
}
