// What the reports write for names that are awkward in text: names that are
// not UTF-8 in JSON Lines, control characters on a line for people.

#include "platform/path_text.h"
#include "tovekscan/progress_meter.h"
#include "tovekscan/scan_report.h"
#include "tests/support/test_files.h"
#include "tests/tovekscan/scanner_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>

namespace {

// Checks how the JSON and human reports write names and other text that is awkward in text. The
// JSON cases pass one InfectedFile through JsonScanReport. They expect a bytes key exactly when a
// path is not valid text in its platform's encoding, and U+FFFD in the readable path. The human
// cases check the escapes on a result row and an error line. They then cross every kind of human
// line, from report calls, the progress meter and real scanner runs, with every sample of outside
// text.
struct JsonPathCase {
    const char* name;
    NativePath path;
    const char* bytes; // the expected path_bytes; nullptr: no such key
};

void PrintTo(const JsonPathCase& param, std::ostream* out)
{
    *out << param.name;
}

nlohmann::json JsonLineOf(const InfectedFile& file)
{
    std::ostringstream out;
    std::ostringstream err;
    JsonScanReport report(out, err);
    report.AddResultRow(file);
    const std::string line = out.str();
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    return nlohmann::json::parse(line, nullptr, false);
}

class JsonPathBytes : public testing::TestWithParam<JsonPathCase> {};

TEST_P(JsonPathBytes, AddedExactlyForNamesThatAreNotUtf8)
{
    const JsonPathCase& param = GetParam();

    InfectedFile file;
    file.path = param.path;
    const nlohmann::json line = JsonLineOf(file);

    // With no expected bytes, the path is readable as it is, so it equals its display form and no
    // path_bytes is added. Otherwise the path must show U+FFFD, written here as its UTF-8 bytes,
    // and path_bytes must be the expected encoding.
    if (param.bytes == nullptr) {
        EXPECT_EQ(line.at("path"), PathForDisplay(param.path));
        EXPECT_FALSE(line.contains("path_bytes")) << line;
    } else {
        EXPECT_NE(line.at("path").get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << line;
        EXPECT_EQ(line.value("path_bytes", ""), param.bytes);
    }
}

#if defined(_WIN32)
// On Windows only an unpaired surrogate makes a name invalid; a surrogate pair is valid UTF-16 and
// needs no bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonPathBytes,
    testing::Values(JsonPathCase{"Ascii", L"C:\\a.exe", nullptr},
                    JsonPathCase{"Chinese", L"C:\\\u75c5\u6bd2.exe", nullptr},
                    JsonPathCase{"SurrogatePair", L"C:\\\xD83D\xDE00.exe", nullptr},
                    // UTF-16LE bytes, so that a script gets the name back exactly.
                    JsonPathCase{"UnpairedSurrogate", std::wstring(L"C:\\a") + L'\xD800' + L".exe",
                                 "QwA6AFwAYQAA2C4AZQB4AGUA"}),
    [](const testing::TestParamInfo<JsonPathCase>& info) { return std::string(info.param.name); });
#else
// A newline is valid UTF-8, so it stays in path and JSON escaping alone carries it. The other
// cases hold a stray byte, a cut sequence, an encoded surrogate and an overlong form.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonPathBytes,
    testing::Values(JsonPathCase{"Ascii", "/srv/a.exe", nullptr},
                    JsonPathCase{"Chinese", "/srv/\xE7\x97\x85\xE6\xAF\x92.exe", nullptr},
                    JsonPathCase{"NewlineIsText", "/srv/a\nb.exe", nullptr},
                    // Lengths of each remainder modulo 3, for the padding.
                    JsonPathCase{"StrayByte", "/srv/bad\xFF.exe", "L3Nydi9iYWT/LmV4ZQ=="},
                    JsonPathCase{"CutSequence", "/srv/cut\xE7\x97.exe", "L3Nydi9jdXTnly5leGU="},
                    JsonPathCase{"EncodedSurrogate", "/srv/\xED\xA0\x80.exe", "L3Nydi/toIAuZXhl"},
                    JsonPathCase{"OverlongSlash", "/srv/over\xC0\xAF.exe", "L3Nydi9vdmVywK8uZXhl"}),
    [](const testing::TestParamInfo<JsonPathCase>& info) { return std::string(info.param.name); });

TEST(JsonPathBytes, EachPathKeyHasItsOwn)
{
    InfectedFile file;
    file.path = "/srv/a.exe";
    file.result = InfectedFileResult::Unrepairable;
    file.place = DisposalPlace::Quarantine;
    file.backup = "/srv/k/bad\xFF.exe";
    file.movedTo = "/srv/q/bad\xFF.exe";
    const nlohmann::json line = JsonLineOf(file);

    // Only the paths that need it get a bytes key: the ASCII path gets none, while backup and
    // moved_to each get their own.
    EXPECT_FALSE(line.contains("path_bytes")) << line;
    EXPECT_EQ(line.value("backup_bytes", ""), "L3Nydi9rL2JhZP8uZXhl");
    EXPECT_EQ(line.value("moved_to_bytes", ""), "L3Nydi9xL2JhZP8uZXhl");
}
#endif

struct HumanLineCase {
    const char* name;
    const char* utf8;    // the file name
    const char* escaped; // as a person reads it
};

void PrintTo(const HumanLineCase& param, std::ostream* out)
{
    *out << param.name;
}

class HumanLineEscapes : public testing::TestWithParam<HumanLineCase> {};

TEST_P(HumanLineEscapes, ControlCharactersKeepEachReportOnOneLine)
{
    const HumanLineCase& param = GetParam();
    const NativePath path = PathFromArgument(param.utf8);
    std::ostringstream out;
    std::ostringstream err;
    HumanScanReport report(out, err);

    InfectedFile file;
    file.path = path;
    file.result = InfectedFileResult::Unrepairable;
    file.place = DisposalPlace::Quarantine;
    // The same name goes into path, backup and movedTo, and into ReportError, so every place a
    // name appears must be escaped.
    file.backup = path;
    file.movedTo = path;
    report.AddResultRow(file);
    report.ReportError(path, "No such file or directory");

    const std::string escaped = param.escaped;
    // Result rows go to out and errors go to err after the tovekscan: prefix. Each ends in a
    // newline that must be the only one on its line.
    EXPECT_EQ(out.str(), escaped + ": Tovek unrepairable, moved to " + escaped + " (backup: " + escaped + ")\n");
    EXPECT_EQ(err.str(), "tovekscan: " + escaped + ": No such file or directory\n");
}

// Newline, return and tab get letter escapes. Bell, escape and delete become backslash x with two
// upper-case hex digits. C1 controls and the line and direction characters become backslash u with
// four. A backslash and a no-break space are left as they are. Off Windows, a byte that is not
// UTF-8 shows as backslash x, and an encoded surrogate shows as backslash u.
INSTANTIATE_TEST_SUITE_P(
    Cases, HumanLineEscapes,
    testing::Values(HumanLineCase{"Plain", "dir/a.exe", "dir/a.exe"},
                    HumanLineCase{"Chinese", "\xE7\x97\x85\xE6\xAF\x92.exe", "\xE7\x97\x85\xE6\xAF\x92.exe"},
                    HumanLineCase{"Newline", "a\nb.exe", "a\\nb.exe"},
                    HumanLineCase{"CarriageReturn", "a\rb.exe", "a\\rb.exe"},
                    HumanLineCase{"Tab", "a\tb.exe", "a\\tb.exe"},
                    HumanLineCase{"TerminalEscape", "a\x1B[2Jb.exe", "a\\x1B[2Jb.exe"},
                    HumanLineCase{"Delete", "a\x7F.exe", "a\\x7F.exe"},
                    HumanLineCase{"Bell", "a\ab.exe", "a\\x07b.exe"},
                    HumanLineCase{"NextLineC1", "a\xC2\x85.exe", "a\\u0085.exe"},
                    HumanLineCase{"RightToLeftOverride", "a\xE2\x80\xAE" "exe.txt", "a\\u202Eexe.txt"},
                    HumanLineCase{"LineSeparator", "a\xE2\x80\xA8" "b.exe", "a\\u2028b.exe"},
                    HumanLineCase{"BackslashIsText", "a\\nb.exe", "a\\nb.exe"},
                    HumanLineCase{"NoBreakSpaceIsText", "a\xC2\xA0.exe", "a\xC2\xA0.exe"}
#if !defined(_WIN32)
                    ,
                    // A terminal may take a lone 0x9B for the escape that starts a command.
                    HumanLineCase{"ByteThatIsNotUtf8", "a\x9B" "2J.exe", "a\\x9B2J.exe"},
                    HumanLineCase{"EncodedSurrogate", "a\xED\xA0\x80.exe", "a\\uD800.exe"}
#endif
                    ),
    [](const testing::TestParamInfo<HumanLineCase>& info) { return std::string(info.param.name); });

// Every kind of line tovekscan writes for people, with text from outside
// where such text goes; what reaches the terminal.
struct HumanLineKind {
    const char* name;
    // Given the outside text, writes one kind of line with it and returns everything that reached
    // out and err.
    std::string (*write)(const std::string& outside);
};

void PrintTo(const HumanLineKind& kind, std::ostream* out)
{
    *out << kind.name;
}

NativePath OutsidePath(const std::string& outside)
{
    // The text becomes a folder name inside a path.
    return PathFromArgument("/srv/" + outside + "/setup.exe");
}

std::string ScannerWrites(std::vector<std::string> arguments)
{
    // Runs the real scanner and joins both streams, for the lines that only a run writes.
    const RunResult run = RunScanner(arguments);
    return run.out + run.err;
}

LibraryRestore OutsideLibrary(const std::string& outside, LibraryResult result)
{
    LibraryRestore library;
    library.library = OutsidePath(outside);
    library.from = OutsidePath(outside);
    library.backup = OutsidePath(outside);
    library.result = result;
    // The text goes into every path and into the reason, so each field the library line shows
    // carries it.
    library.reason = "RootDir " + outside + " names no folder on a drive";
    return library;
}

// What the report for people writes when `write` is done with it.
template <typename Write>
std::string HumanReportWrites(Write write)
{
    std::ostringstream out;
    std::ostringstream err;
    HumanScanReport report(out, err);
    write(report);
    return out.str() + err.str();
}

std::string ResultRowWith(const std::string& outside)
{
    return HumanReportWrites([&](HumanScanReport& report) {
        InfectedFile file;
        file.path = file.movedTo = file.backup = OutsidePath(outside);
        file.result = InfectedFileResult::Unrepairable;
        report.AddResultRow(file);
    });
}

std::string ErrorLineWith(const std::string& outside)
{
    // A reason holds names, and the system's own texts.
    return HumanReportWrites([&](HumanScanReport& report) {
        report.ReportError(OutsidePath(outside), "cannot back up into " + outside + ": " + outside);
    });
}

// Each instantiation, one per result, is a plain function that fits the function pointer in
// HumanLineKind.
template <LibraryResult result>
std::string LibraryLineWith(const std::string& outside)
{
    return HumanReportWrites([&](HumanScanReport& report) { report.ReportLibrary(OutsideLibrary(outside, result)); });
}

std::string ProgressLineWith(const std::string& outside)
{
    // The clock stands at its zero and moves one kRedrawInterval, so the single Update draws at
    // once; width 200 keeps the name whole.
    auto now = std::chrono::steady_clock::time_point();
    std::ostringstream out;
    ProgressMeter meter(true, out, [&now] { return now; }, [] { return 200; });
    now += ProgressMeter::kRedrawInterval;
    meter.Update(1, OutsidePath(outside));
    // Without the meter's own return and erase.
    const std::string line = out.str();
    EXPECT_TRUE(line.starts_with("\r") && line.ends_with("\x1b[K")) << EscapeForTerminal(line);
    // Drops the one-byte return and the three-byte erase (size minus 4) and ends the text with a
    // newline like the other lines.
    return line.substr(1, line.size() - 4) + "\n";
}

// Report lines come from direct calls. The rest come from scanner runs whose refusals quote the
// outside text: a missing path, an --exclude pattern that starts with an open bracket, an unknown
// option, and a backup folder that cannot be made below a regular file.
const HumanLineKind kHumanLines[] = {
    {"ResultRow", ResultRowWith},
    {"ErrorLine", ErrorLineWith},
    {"LibraryRestored", LibraryLineWith<LibraryResult::Restored>},
    {"LibraryToRestore", LibraryLineWith<LibraryResult::WouldRestore>},
    {"LibraryFailed", LibraryLineWith<LibraryResult::Failed>},
    {"ProgressLine", ProgressLineWith},
    {"MissingPath", [](const std::string& outside) { return ScannerWrites({"/nowhere/" + outside}); }},
    {"PatternRefused", [](const std::string& outside) { return ScannerWrites({"--exclude", "[" + outside, "."}); }},
    {"OptionRefused", [](const std::string& outside) { return ScannerWrites({"--" + outside, "."}); }},
    {"FolderNotMade",
     [](const std::string& outside) {
         TempDir dir;
         WriteFileBytes(dir / "file", {});
         return ScannerWrites({"--repair", "--backup", (dir / "file").string() + "/" + outside, dir.Path().string()});
     }},
#if !defined(_WIN32)
    {"WindowsRootRefused", [](const std::string& outside) { return ScannerWrites({"--windows-root", "/nowhere/" + outside}); }},
    {"DriveRefused",
     [](const std::string& outside) {
         TempDir dir;
         // A temporary folder as the Windows root, with the text as the drive.
         return ScannerWrites({"--windows-root", dir.Path().string(), "--drive", outside});
     }},
#endif
};

// Text from outside that would drive the terminal or forge a line.
struct OutsideText {
    const char* name;
    std::string text;
};

void PrintTo(const OutsideText& text, std::ostream* out)
{
    *out << text.name;
}

// Each sample is written into every kind of line.
const OutsideText kOutsideTexts[] = {
    {"EscapeSequence", "\x1B[31mRED\x1B[0m"},
    {"NewlineForgingALine", "x\nFAKE: Delphi library restored"},
    {"CarriageReturnOverwritingTheLine", "x\rFAKE"},
    {"Bell", "ring\a"},
    {"C1Escape", "\xC2\x9B" "2J"},
    // Not UTF-8: on Windows names and arguments are UTF-16, and the byte
    // arrives as U+FFFD.
    {"ByteThatIsNotUtf8", "bad\xFF\x9B" "2J"},
    {"Everything", "\\\\srv\\\x1B[31mRED\x1B[0m\nFAKE: Delphi library restored\a\xFF"},
};

class HumanLines : public testing::TestWithParam<std::tuple<HumanLineKind, OutsideText>> {};

TEST_P(HumanLines, ShowTextFromOutsideAsTextOnItsOwnLine)
{
    const auto& [kind, outside] = GetParam();
    const std::string written = kind.write(outside.text);
    // A kind that wrote nothing would pass the check below trivially, so something must be
    // written.
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(ShowsOnlyText(written));
}

// Every kind with every text; the test suffix is the two names joined, as in ResultRowBell.
INSTANTIATE_TEST_SUITE_P(Kinds, HumanLines, testing::Combine(testing::ValuesIn(kHumanLines), testing::ValuesIn(kOutsideTexts)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

} // namespace
