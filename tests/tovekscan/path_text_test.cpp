// UTF-8 and UTF-16 conversions of file names.

#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

// Checks the conversions between wide file names and UTF-8 in both directions, and what decoding
// makes of bytes that are not valid UTF-8. Each table of cases feeds a parameterized test. The
// PrintTo overloads make gtest name a failing case by its name instead of printing its bytes, and
// the last argument of each instantiation turns that name into the test's suffix. The round trips
// include lone surrogates, which are written as the three-byte sequence of their own value, so any
// wide name comes back unit for unit.
struct RoundTripCase {
    const char* name;
    std::wstring units;
    std::string utf8;
};

// Shown in test listings instead of the bytes of the case.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathTextRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PathTextRoundTrip, EncodesAndGivesBackTheSameUnits)
{
    // Both directions on the same case: the UTF-8 must be exactly what encoding gives, and
    // decoding it must give back the original units, surrogates included.
    EXPECT_EQ(WideToUtf8(GetParam().units), GetParam().utf8);
    EXPECT_EQ(Utf8ToWide(GetParam().utf8), GetParam().units);
}

// Units are spelled one by one: a 32-bit wchar_t holds them unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, PathTextRoundTrip,
    testing::Values(RoundTripCase{"Ascii", L"C:\\dir\\a.exe", "C:\\dir\\a.exe"},
                    RoundTripCase{"TwoByteSequence", std::wstring{0x00E9}, "\xC3\xA9"},
                    RoundTripCase{"Chinese", std::wstring{0x75C5, 0x6BD2}, "\xE7\x97\x85\xE6\xAF\x92"},
                    RoundTripCase{"SurrogatePair", std::wstring{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
                    RoundTripCase{"LoneHighSurrogate", std::wstring{L'a', 0xD800, L'b'}, "a\xED\xA0\x80" "b"},
                    RoundTripCase{"LoneLowSurrogate", std::wstring{0xDC00}, "\xED\xB0\x80"},
                    RoundTripCase{"HighSurrogateAtEnd", std::wstring{L'x', 0xDBFF}, "x\xED\xAF\xBF"},
                    RoundTripCase{"Empty", std::wstring{}, ""}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    std::string utf8;
    std::wstring units;
};

// Shown in test listings instead of the bytes of the case.
void PrintTo(const InvalidCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathTextInvalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(PathTextInvalid, ReplacesEachBadByte)
{
    EXPECT_EQ(Utf8ToWide(GetParam().utf8), GetParam().units);
}

// Decoding gives one U+FFFD for each byte that cannot start or continue a valid sequence, not one
// for each broken sequence: the two-byte overlong gives two, and the four bytes above the Unicode
// range give four. In InterruptedSequence, the 'a' that breaks the sequence is kept.
INSTANTIATE_TEST_SUITE_P(
    Bytes, PathTextInvalid,
    testing::Values(InvalidCase{"StrayContinuation", "a\x80" "b", std::wstring{L'a', 0xFFFD, L'b'}},
                    InvalidCase{"InvalidLead", "\xFF", std::wstring{0xFFFD}},
                    InvalidCase{"Overlong", "\xC0\xAF", std::wstring{0xFFFD, 0xFFFD}},
                    InvalidCase{"OverlongThreeBytes", "\xE0\x80\xAF", std::wstring{0xFFFD, 0xFFFD, 0xFFFD}},
                    InvalidCase{"BeyondUnicode", "\xF4\x90\x80\x80", std::wstring{0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
                    InvalidCase{"TruncatedAtEnd", "a\xE7\x97", std::wstring{L'a', 0xFFFD, 0xFFFD}},
                    InvalidCase{"InterruptedSequence", "\xE7" "a", std::wstring{0xFFFD, L'a'}}),
    [](const testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

} // namespace
