// The progress line: when it is drawn, what it says, how it fits the
// terminal, and that it goes away.

#include "tovekscan/progress_meter.h"
#include "platform/path_text.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"
#include "tovekscan/scan_report.h"
#include "tovekscan/tree_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

// Drives ProgressMeter with a clock moved by hand and a fixed terminal width, and checks the exact
// bytes it writes. Each redraw is a carriage return, the text and kErase, the terminal sequence
// that erases to the end of the line. The tests cover the redraw interval, the rate (files divided
// by the time since the meter was made), fitting the folder to the width, escaping, and erasing by
// Clear, Finish and destruction. The last test puts the meter behind ProgressReport in a real
// TreeScan and checks that findings never share a line with it.
constexpr const char* kErase = "\x1b[K";

// A clock the test moves by hand.
struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // The returned function reads now through this, so the FakeClock must outlive any meter that
    // holds it; every test here declares it before the meter.
    ProgressMeter::Clock Clock()
    {
        return [this] { return now; };
    }
};

// The bytes one redraw writes for text: back to the start of the line, the text, then an erase of
// whatever an earlier, longer line left there.
std::string Line(const std::string& text)
{
    return "\r" + text + kErase;
}

NativePath Folder(const std::string& utf8)
{
    return PathFromArgument(utf8);
}

TEST(ProgressMeter, RedrawsAtMostFiveTimesASecond)
{
    FakeClock clock;
    std::ostringstream out;
    ProgressMeter meter(true, out, clock.Clock(), [] { return 80; });

    // Nothing before the first interval: a short scan leaves no trace.
    meter.Update(1, Folder("/a"));
    clock.now += 199ms;
    meter.Update(2, Folder("/a"));
    EXPECT_EQ(out.str(), "");

    // 200 ms after the meter was made, the first draw comes: 3 files in 0.2 s gives 15 files/s.
    clock.now += 1ms;
    meter.Update(3, Folder("/a"));
    const std::string first = Line("3 files checked, 15 files/s: /a");
    EXPECT_EQ(out.str(), first);

    // Only 150 ms since the last draw, so the change of folder is not shown yet.
    clock.now += 150ms;
    meter.Update(4, Folder("/b"));
    EXPECT_EQ(out.str(), first);

    // 200 ms since the last draw: 8 files in 0.4 s since the start gives 20 files/s, so the rate
    // covers the whole run, not only the time since the last draw.
    clock.now += 50ms;
    meter.Update(8, Folder("/b"));
    EXPECT_EQ(out.str(), first + Line("8 files checked, 20 files/s: /b"));
}

struct FormatCase {
    const char* name;
    uint64_t files;
    std::chrono::milliseconds elapsed;
    int width;
    std::string folder; // UTF-8
    std::string line;   // the text between "\r" and the erase
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgressMeterFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(ProgressMeterFormat, FitsTheLineToTheWidth)
{
    const FormatCase& param = GetParam();
    FakeClock clock;
    std::ostringstream out;
    ProgressMeter meter(true, out, clock.Clock(), [&] { return param.width; });

    clock.now += param.elapsed;
    meter.Update(param.files, Folder(param.folder));

    // From the table: FolderShortenedInTheMiddle has 13 columns of folder and room for 12, so it
    // keeps 5 columns at the start and 6 at the end around the one-column ellipsis.
    // WideCharactersTakeTwoColumns keeps only 4 at the start, because the next two-column
    // character would make 6, so its line ends one column short. With width 30 only 2 columns are
    // left, and the folder is dropped along with its ": ". With width 12 the text itself is cut to
    // 11 columns, and width 0 leaves the line whole.
    EXPECT_EQ(out.str(), Line(param.line));
}

// "é" is two bytes and one column, "病" three bytes and two columns; the
// line keeps the last column free, so width 40 leaves 39 for the text,
// 12 of them for the folder after "1 file checked, 5 files/s: ".
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressMeterFormat,
    testing::Values(
        FormatCase{"OneFile", 1, 200ms, 80, "/srv", "1 file checked, 5 files/s: /srv"},
        FormatCase{"Rate", 123456, 2000ms, 80, "/srv/share", "123456 files checked, 61728 files/s: /srv/share"},
        FormatCase{"NoFolderYet", 7, 1000ms, 80, "", "7 files checked, 7 files/s"},
        FormatCase{"FolderJustFits", 1, 200ms, 40, "/abcdefghijk", "1 file checked, 5 files/s: /abcdefghijk"},
        FormatCase{"FolderShortenedInTheMiddle", 1, 200ms, 40, "/abcdefghijkl",
                   "1 file checked, 5 files/s: /abcd\xE2\x80\xA6ghijkl"},
        FormatCase{"MultiByteNeverCut", 1, 200ms, 40,
                   "/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz",
                   "1 file checked, 5 files/s: /\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6"
                   "\xC3\xA9\xC3\xA9\xC3\xA9xyz"},
        FormatCase{"WideCharactersTakeTwoColumns", 1, 200ms, 40,
                   "/a\xE7\x97\x85\xE7\x97\x85\xE7\x97\x85\xE7\x97\x85\xE7\x97\x85\xE7\x97\x85",
                   "1 file checked, 5 files/s: /a\xE7\x97\x85\xE2\x80\xA6\xE7\x97\x85\xE7\x97\x85\xE7\x97\x85"},
        FormatCase{"ControlCharactersEscapedAsOnEveryLine", 1, 200ms, 80, "/a\nb\x1b[2Jc",
                   "1 file checked, 5 files/s: /a\\nb\\x1B[2Jc"},
        FormatCase{"TooNarrowForTheFolder", 1, 200ms, 30, "/srv", "1 file checked, 5 files/s"},
        FormatCase{"TooNarrowForTheCount", 123456, 2000ms, 12, "/srv", "123456 file"},
        FormatCase{"UnknownWidth", 1, 200ms, 0, "/srv", "1 file checked, 5 files/s: /srv"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

#if !defined(_WIN32)

// A Linux name need not be UTF-8: each stray byte shows escaped, never as
// the raw byte.
TEST(ProgressMeter, BytesThatAreNotUtf8ShowEscaped)
{
    FakeClock clock;
    std::ostringstream out;
    ProgressMeter meter(true, out, clock.Clock(), [] { return 80; });

    clock.now += 200ms;
    // The raw bytes go in without conversion, and 0xFF and the lone 0xC3 each come out as a
    // backslash-x escape.
    meter.Update(1, "/a\xFF\xC3");

    EXPECT_EQ(out.str(), Line("1 file checked, 5 files/s: /a\\xFF\\xC3"));
}

#endif

TEST(ProgressMeter, ClearErasesTheLineUntilTheNextRedraw)
{
    FakeClock clock;
    std::ostringstream out;
    ProgressMeter meter(true, out, clock.Clock(), [] { return 80; });

    // Clear before any draw writes nothing.
    meter.Clear();
    EXPECT_EQ(out.str(), "") << "nothing shown, nothing to erase";

    clock.now += 200ms;
    meter.Update(1, Folder("/a"));
    out.str("");
    meter.Clear();
    EXPECT_EQ(out.str(), std::string("\r") + kErase);
    // The second Clear adds nothing, because the buffer still holds just the one erase. Only a
    // line that is on screen gets erased.
    meter.Clear();
    EXPECT_EQ(out.str(), std::string("\r") + kErase);

    out.str("");
    // A later Update still draws: 2 files in 0.4 s gives 5 files/s.
    clock.now += 200ms;
    meter.Update(2, Folder("/a"));
    EXPECT_EQ(out.str(), Line("2 files checked, 5 files/s: /a"));
}

TEST(ProgressMeter, FinishErasesTheLineForGood)
{
    FakeClock clock;
    std::ostringstream out;
    {
        ProgressMeter meter(true, out, clock.Clock(), [] { return 80; });
        clock.now += 200ms;
        meter.Update(1, Folder("/a"));
        out.str("");
        meter.Finish();
        EXPECT_EQ(out.str(), std::string("\r") + kErase);

        // After Finish, the Update, the Clear and the destructor all write nothing; the buffer
        // holds only Finish's erase.
        clock.now += 1s;
        meter.Update(2, Folder("/a"));
        meter.Clear();
    }
    EXPECT_EQ(out.str(), std::string("\r") + kErase);
}

TEST(ProgressMeter, DestructionErasesAShownLine)
{
    FakeClock clock;
    std::ostringstream out;
    {
        ProgressMeter meter(true, out, clock.Clock(), [] { return 80; });
        clock.now += 200ms;
        meter.Update(1, Folder("/a"));
        // The buffer is emptied so that only what the destructor writes is left to compare.
        out.str("");
    }
    EXPECT_EQ(out.str(), std::string("\r") + kErase);
}

TEST(ProgressMeter, DisabledWritesNothing)
{
    FakeClock clock;
    std::ostringstream out;
    {
        // Ten updates one second apart, each past the interval, and every Clear and the Finish
        // must still write nothing.
        ProgressMeter meter(false, out, clock.Clock(), [] { return 80; });
        for (int n = 0; n < 10; ++n) {
            clock.now += 1s;
            meter.Update(static_cast<uint64_t>(n), Folder("/a"));
            meter.Clear();
        }
        meter.Finish();
    }
    EXPECT_EQ(out.str(), "");
}

// The scan's report with the line on the same terminal: the line names the
// folder of the files reached, and every finding starts a line of its own.
TEST(ProgressReport, FollowsTheFilesReachedAndStepsAsideForEveryLine)
{
    TempDir dir;
    for (const char* name : {"sub/a.exe", "sub/b.exe", "sub/c.exe"})
        WriteFileBytes(dir / name, MakeInfectedImage());
    std::ostringstream terminal;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    ProgressMeter meter(
        true, terminal, [&] { return now += 150ms; }, [] { return 400; });
    HumanScanReport human(terminal, terminal);
    ProgressReport report(meter, human);

    TreeScan scan(ScanOptions{}, report);
    scan.ScanPath(dir.Path().native());
    report.ReportSummary(scan.Counters());

    const std::string text = terminal.str();
    EXPECT_NE(text.find("files checked, "), std::string::npos) << text;
    // The folder of the three files must appear on a drawn line, in the form PathForDisplay gives
    // it.
    EXPECT_NE(text.find(PathForDisplay((dir / "sub").native())), std::string::npos) << text;
    std::istringstream lines(text);
    int findings = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Tovek infected") == std::string::npos)
            continue;
        ++findings;
        // A finding line can hold earlier progress text, because getline splits only at newlines.
        // After its last return there must be the erase and no count, which shows the progress
        // line was cleared before the finding was written.
        const size_t last = line.rfind('\r');
        EXPECT_TRUE(last == std::string::npos || line.compare(last, 4, std::string("\r") + kErase) == 0) << line;
        EXPECT_EQ(line.find("files checked", last == std::string::npos ? 0 : last), std::string::npos) << line;
    }
    EXPECT_EQ(findings, 3);
    // Nothing is drawn after the summary header.
    EXPECT_EQ(text.find("files checked", text.find("SCAN SUMMARY")), std::string::npos);
}

} // namespace
