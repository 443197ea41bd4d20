// What the reports write for names that are awkward in text: names that are
// not UTF-8 in JSON Lines, control characters on a line for people.

#include "platform/path_text.h"
#include "tovekscan/scan_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <sstream>
#include <string>

namespace {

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

    if (param.bytes == nullptr) {
        EXPECT_EQ(line.at("path"), PathForDisplay(param.path));
        EXPECT_FALSE(line.contains("path_bytes")) << line;
    } else {
        EXPECT_NE(line.at("path").get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << line;
        EXPECT_EQ(line.value("path_bytes", ""), param.bytes);
    }
}

#if defined(_WIN32)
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
    file.backup = path;
    file.movedTo = path;
    report.AddResultRow(file);
    report.ReportError(path, "No such file or directory");

    const std::string escaped = param.escaped;
    EXPECT_EQ(out.str(), escaped + ": Tovek unrepairable, moved to " + escaped + " (backup: " + escaped + ")\n");
    EXPECT_EQ(err.str(), "tovekscan: " + escaped + ": No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HumanLineEscapes,
    testing::Values(HumanLineCase{"Plain", "dir/a.exe", "dir/a.exe"},
                    HumanLineCase{"Chinese", "\xE7\x97\x85\xE6\xAF\x92.exe", "\xE7\x97\x85\xE6\xAF\x92.exe"},
                    HumanLineCase{"Newline", "a\nb.exe", "a\\nb.exe"},
                    HumanLineCase{"CarriageReturn", "a\rb.exe", "a\\rb.exe"},
                    HumanLineCase{"Tab", "a\tb.exe", "a\\tb.exe"},
                    HumanLineCase{"TerminalEscape", "a\x1B[2Jb.exe", "a\\x1B[2Jb.exe"},
                    HumanLineCase{"Delete", "a\x7F.exe", "a\\x7F.exe"},
                    HumanLineCase{"NextLineC1", "a\xC2\x85.exe", "a\\u0085.exe"},
                    HumanLineCase{"NoBreakSpaceIsText", "a\xC2\xA0.exe", "a\xC2\xA0.exe"}),
    [](const testing::TestParamInfo<HumanLineCase>& info) { return std::string(info.param.name); });

} // namespace
