#include "tovekscan/progress_meter.h"

#include "platform/code_points.h"
#include "platform/path_text.h"

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace {

constexpr int kDefaultWidth = 80;

// Fewer columns than this for the folder and it is left out: a few letters
// around "…" say nothing.
constexpr int kLeastFolderColumns = 8;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Columns a terminal gives a character: two for the wide East Asian blocks
// and the wide symbols, one for the rest. Counting a combining mark as one
// only makes the line shorter than it could be; counting a wide character
// as one would make it wrap, and the next "\r" would no longer reach it.
int ColumnsOf(char32_t c)
{
    struct WideBlock {
        char32_t first;
        char32_t last;
    };
    static constexpr WideBlock kWide[] = {
        {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    for (const WideBlock& block : kWide) {
        if (c >= block.first && c <= block.last)
            return 2;
    }
    return 1;
}

// A folder name as the line shows it, escaped as every line for people is,
// split into characters, so that what reaches the terminal takes the
// columns counted for it.
struct DisplayText {
    std::string text;
    std::vector<size_t> ends;    // byte offset after each character
    std::vector<int> columns;    // columns of each character
};

DisplayText ForDisplay(NativePathView folder)
{
    DisplayText display;
    display.text = PathForTerminal(folder);
    const std::string_view text = display.text;
    size_t at = 0;
    while (at < text.size()) {
        display.columns.push_back(ColumnsOf(NextCodePoint(text, at)));
        display.ends.push_back(at);
    }
    return display;
}

// The text in at most `limit` columns: whole, or its start and its end
// around "…", cut between characters only.
std::string Shorten(const DisplayText& display, int limit)
{
    int total = 0;
    for (const int columns : display.columns)
        total += columns;
    if (total <= limit)
        return display.text;

    const int budget = limit - 1; // "…" takes one column
    const size_t count = display.columns.size();
    size_t head = 0; // characters kept from the start
    int used = 0;
    while (head < count && used + display.columns[head] <= budget / 2)
        used += display.columns[head++];
    size_t tail = count; // first character kept at the end
    while (tail > head && used + display.columns[tail - 1] <= budget)
        used += display.columns[--tail];

    const size_t headEnd = head == 0 ? 0 : display.ends[head - 1];
    const size_t tailStart = tail == 0 ? 0 : display.ends[tail - 1];
    return display.text.substr(0, headEnd) + std::string(kEllipsis) + display.text.substr(tailStart);
}

} // namespace

ProgressMeter::ProgressMeter(bool enabled, std::ostream& out, Clock clock, Width width)
    : m_enabled(enabled), m_out(out), m_clock(std::move(clock)), m_width(std::move(width))
{
    if (m_enabled)
        m_start = m_lastDraw = m_clock();
}

void ProgressMeter::Draw(uint64_t filesChecked, std::basic_string_view<PathChar> currentFolder,
                         std::chrono::steady_clock::time_point now)
{
    m_lastDraw = now;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count();
    const uint64_t rate = elapsed > 0 ? filesChecked * 1000 / static_cast<uint64_t>(elapsed) : 0;
    std::string text = std::to_string(filesChecked) + (filesChecked == 1 ? " file" : " files") + " checked, " +
                       std::to_string(rate) + " files/s";

    // The last column is left free: writing it makes some terminals wrap.
    const int width = m_width();
    const int limit = (width > 0 ? width : kDefaultWidth) - 1;
    const int folderLimit = limit - static_cast<int>(text.size()) - 2;
    if (folderLimit >= kLeastFolderColumns && !currentFolder.empty())
        text += ": " + Shorten(ForDisplay(currentFolder), folderLimit);
    else if (static_cast<int>(text.size()) > limit)
        text.resize(static_cast<size_t>(limit > 0 ? limit : 0));

    // One write per line, so that nothing can come between its parts.
    m_out << ("\r" + text + "\x1b[K");
    m_out.flush();
    m_shown = true;
}

void ProgressMeter::Clear()
{
    if (!m_shown)
        return;
    m_out << "\r\x1b[K";
    m_out.flush();
    m_shown = false;
}

void ProgressMeter::Finish()
{
    Clear();
    m_enabled = false;
}

void ProgressReport::ShowCurrentPath(NativePathView path)
{
    size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1]))
        --cut;
    m_folder.assign(path.substr(0, cut));
    m_report.ShowCurrentPath(path);
}

void ProgressReport::ShowScanCounts(const ScanCounters& counters)
{
    m_meter.Update(counters.filesScanned, m_folder);
    m_report.ShowScanCounts(counters);
}

void ProgressReport::AddResultRow(const InfectedFile& file)
{
    m_meter.Clear();
    m_report.AddResultRow(file);
}

void ProgressReport::ReportLibrary(const LibraryRestore& library)
{
    m_meter.Clear();
    m_report.ReportLibrary(library);
}

void ProgressReport::ReportError(NativePathView path, std::string_view reason)
{
    m_meter.Clear();
    m_report.ReportError(path, reason);
}

void ProgressReport::ReportSummary(const ScanCounters& counters)
{
    m_meter.Finish();
    m_report.ReportSummary(counters);
}
