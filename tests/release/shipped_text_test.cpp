// The texts in the Windows zip as Notepad shows them. Notepad does not
// reflow a paragraph, and unless asked it does not wrap a long line either,
// so the texts are wrapped by hand: no line is wider than kColumns, each
// line of a paragraph holds as much as fits (a short line in the middle of
// a paragraph is a wrap that an edit broke), and a title's underline is as
// wide as the title. A Chinese character takes two columns.

#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kColumns = 76;

// The code points of valid UTF-8; empty for anything else.
std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string decoded;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<uint8_t>(text[at]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || text.size() - at < length)
            return {};
        char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t n = 1; n < length; ++n) {
            const auto next = static_cast<uint8_t>(text[at + n]);
            if ((next >> 6) != 0x2)
                return {};
            code = (code << 6) | (next & 0x3Fu);
        }
        decoded.push_back(code);
        at += length;
    }
    return decoded;
}

// Two columns for what East Asian fonts draw wide: the CJK blocks, the full
// forms, and the quotation marks, dashes and ellipsis that a Chinese font
// draws at full width.
bool IsWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

size_t Columns(std::u32string_view text)
{
    size_t columns = 0;
    for (const char32_t c : text)
        columns += IsWide(c) ? 2u : 1u;
    return columns;
}

// Chinese punctuation that may not begin a line, and that may not end one.
bool IsClosing(char32_t c)
{
    return std::u32string_view(U"，。、；：？！）」』”’》〉…").find(c) != std::u32string_view::npos;
}

bool IsOpening(char32_t c)
{
    return std::u32string_view(U"（「『“‘《〈").find(c) != std::u32string_view::npos;
}

// Where a line may break between `before` and `after`: at a space, and
// beside a Chinese character unless that puts closing punctuation at the
// start of a line or opening punctuation at its end.
bool MayBreakBetween(char32_t before, char32_t after)
{
    if (before == U' ' || after == U' ')
        return true;
    return (IsWide(before) || IsWide(after)) && !IsClosing(after) && !IsOpening(before);
}

size_t Indent(std::u32string_view line)
{
    const size_t text = line.find_first_not_of(U' ');
    return text == std::u32string_view::npos ? line.size() : text;
}

bool IsUnderline(std::u32string_view line)
{
    return line.size() >= 3 && (line.find_first_not_of(U'=') == std::u32string_view::npos ||
                                line.find_first_not_of(U'-') == std::u32string_view::npos);
}

// Where an item's text starts: after "- " or "1. ", or after the gap of two
// or more spaces that ends the first column of a table row ("  0  no
// infected file", "  LICENSE.txt       the licence."). Its wrapped lines are
// indented that far.
size_t HangingIndent(std::u32string_view line)
{
    const size_t indent = Indent(line);
    const std::u32string_view text = line.substr(indent);
    if (text.substr(0, 2) == U"- ")
        return indent + 2;
    const size_t digits = text.find_first_not_of(U"0123456789");
    if (digits != 0 && digits != std::u32string_view::npos && text.substr(digits, 2) == U". ")
        return indent + digits + 2;
    const size_t gap = text.find(U"  ");
    if (gap != std::u32string_view::npos) {
        const size_t column = text.find_first_not_of(U' ', gap);
        if (column != std::u32string_view::npos)
            return indent + column;
    }
    return indent;
}

bool StartsItem(std::u32string_view line)
{
    return HangingIndent(line) != Indent(line);
}

bool IsIdeograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The first piece of `line`'s text that a line break could not split. A
// Chinese term set off by spaces, as a word quoted in an English sentence
// ("click 同意 (Agree)"), is not split.
std::u32string_view FirstUnbreakable(std::u32string_view line)
{
    const std::u32string_view text = line.substr(Indent(line));
    size_t term = 0;
    while (term < text.size() && IsIdeograph(text[term]))
        ++term;
    if (term != 0 && (term == text.size() || text[term] == U' '))
        return text.substr(0, term);
    size_t end = 1;
    while (end < text.size() && !MayBreakBetween(text[end - 1], text[end]))
        ++end;
    return text.substr(0, end);
}

std::string Utf8(std::u32string_view text)
{
    std::string utf8;
    for (const char32_t c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// What a reader of `text` in Notepad would stumble over, one line each.
std::vector<std::string> LayoutFaults(std::string_view text)
{
    const std::u32string decoded = DecodeUtf8(text);
    if (decoded.empty() && !text.empty())
        return {"the text is not UTF-8"};
    std::vector<std::u32string> lines;
    std::u32string_view rest = decoded;
    while (!rest.empty()) {
        const size_t end = rest.find(U'\n');
        lines.emplace_back(rest.substr(0, end));
        rest = end == std::u32string_view::npos ? std::u32string_view() : rest.substr(end + 1);
    }

    std::vector<std::string> faults;
    const auto fault = [&](size_t index, const std::string& what) {
        faults.push_back("line " + std::to_string(index + 1) + ": " + what + ": " + Utf8(lines[index]));
    };
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::u32string& line = lines[n];
        const size_t columns = Columns(line);
        if (columns > kColumns)
            fault(n, std::to_string(columns) + " columns, more than " + std::to_string(kColumns));
        if (IsUnderline(line)) {
            if (n == 0 || Columns(lines[n - 1]) != line.size())
                fault(n, "an underline not as wide as its title");
            continue;
        }
        if (line.empty())
            continue;
        if (IsClosing(line[Indent(line)]))
            fault(n, "closing punctuation at the start of a line");
        if (IsOpening(line.back()))
            fault(n, "opening punctuation at the end of a line");

        // The next line goes on with this one's paragraph: would its first
        // word have fitted here?
        if (n + 1 >= lines.size())
            continue;
        const std::u32string& next = lines[n + 1];
        if (next.empty() || IsUnderline(next) || StartsItem(next) || Indent(next) != HangingIndent(line))
            continue;
        const std::u32string_view word = FirstUnbreakable(next);
        const bool joinedWithoutSpace = IsWide(line.back()) && IsWide(word.front());
        if (columns + (joinedWithoutSpace ? 0 : 1) + Columns(word) <= kColumns)
            fault(n, "a short line in a paragraph: \"" + Utf8(word) + "\" from the next line fits on it");
    }
    return faults;
}

std::string Listed(const std::vector<std::string>& faults)
{
    std::ostringstream listed;
    for (const std::string& fault : faults)
        listed << "\n  " << fault;
    return listed.str();
}

struct LayoutCase {
    const char* name;
    std::string text;
    const char* fault; // what the one fault found says; nullptr for none
};

void PrintTo(const LayoutCase& param, std::ostream* out)
{
    *out << param.name;
}

class ShippedTextLayout : public testing::TestWithParam<LayoutCase> {};

// The rules themselves, on texts that break one each.
TEST_P(ShippedTextLayout, FindsWhatNotepadWouldShowBadly)
{
    const LayoutCase& param = GetParam();
    const std::vector<std::string> faults = LayoutFaults(param.text);
    if (param.fault == nullptr) {
        EXPECT_TRUE(faults.empty()) << Listed(faults);
        return;
    }
    ASSERT_EQ(faults.size(), 1u) << Listed(faults);
    EXPECT_NE(faults[0].find(param.fault), std::string::npos) << faults[0];
}

const std::string kFull = "Exit codes of tovekscan, with words enough to fill a line of the text up to\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, ShippedTextLayout,
    testing::Values(
        LayoutCase{"FilledParagraph", kFull + "seventy-six columns.\n", nullptr},
        LayoutCase{"ShortLineInParagraph", "an error: a missing path, an interrupted\nscan or a wrong command line\n",
                   "\"scan\" from the next line fits"},
        LayoutCase{"LineTooLong", kFull.substr(0, kFull.size() - 1) + " it\n", "78 columns"},
        LayoutCase{"UnderlineOfTitle", "Tovek病毒专杀工具\n=================\n", nullptr},
        LayoutCase{"UnderlineCountingChineseAsOneColumn", "Tovek病毒专杀工具\n=============\n", "underline"},
        LayoutCase{"TableRowsAndTheirWraps",
                   "  singleclean.exe   the window program.\n"
                   "  tovekscan.exe     the command-line scanner: scans the files and folders\n"
                   "                    you name.\n",
                   nullptr},
        LayoutCase{"ChineseTermInEnglishKeptWhole",
                   "  Cleaning programs under Program Files and Windows needs administrator\n"
                   "  rights: right-click singleclean.exe and choose 以管理员身份运行 (Run as\n"
                   "  administrator).\n",
                   nullptr},
        LayoutCase{"ShortChineseLine", "  本工具查找并修复\n  被感染的可执行文件。\n", "\"被\" from the next line fits"},
        LayoutCase{"ChineseCommaStartingLine",
                   "  双击 singleclean.exe，阅读声明后点击“同意”，再点击“开始”扫描全部的磁盘\n"
                   "  ，也可以把一个文件拖到窗口上。\n",
                   "closing punctuation"}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct ShippedText {
    const char* name;
    const char* path;
};

void PrintTo(const ShippedText& param, std::ostream* out)
{
    *out << param.name;
}

class ShippedTextInZip : public testing::TestWithParam<ShippedText> {};

TEST_P(ShippedTextInZip, ReadsCleanlyInNotepad)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(GetParam().path);
    ASSERT_FALSE(bytes.empty()) << GetParam().path;
    const std::vector<std::string> faults = LayoutFaults(std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(faults.empty()) << GetParam().path << Listed(faults);
}

INSTANTIATE_TEST_SUITE_P(Texts, ShippedTextInZip,
                         testing::Values(ShippedText{"Readme", TOVEK_README_TXT},
                                         ShippedText{"Licence", TOVEK_LICENSE_TXT}),
                         [](const testing::TestParamInfo<ShippedText>& info) { return std::string(info.param.name); });

} // namespace
