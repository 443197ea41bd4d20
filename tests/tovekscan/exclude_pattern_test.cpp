// --exclude patterns: what they match, what they refuse, and that no
// pattern can make matching slow.

#include "tovekscan/exclude_pattern.h"
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A name or relative path as the walk gives it: UTF-16 with '\' on Windows.
NativePath Native(const std::string& utf8)
{
    NativePath path = PathFromArgument(utf8);
#if defined(_WIN32)
    // The cases write every path with '/', so on Windows it becomes '\' here and one table of
    // cases serves both platforms.
    std::replace(path.begin(), path.end(), L'/', L'\\');
#endif
    return path;
}

// The entry's name is the last name of its relative path.
bool Excludes(const ExcludeList& list, const std::string& relative)
{
    // The name is everything after the last '/': "a/b/sub" gives "sub", and a path with no '/' is
    // its own name.
    const size_t slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    // Both the name and the whole relative path go in native form, because a pattern without a
    // separator is checked against the name and one with a separator against the path.
    return list.Excludes(Native(name), Native(relative));
}

// One row of a table: `excluded` is what Excludes must answer for `relative` once `pattern` alone
// is in the list.
struct MatchCase {
    const char* pattern;
    const char* relative; // '/'-separated; the name is its last part
    bool excluded;
};

// googletest uses this overload when it prints a parameter, so a failure shows the pattern and the
// path as text.
void PrintTo(const MatchCase& c, std::ostream* out)
{
    *out << '"' << c.pattern << "\" on \"" << c.relative << '"';
}

class ExcludeMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(ExcludeMatch, MatchesAsExpected)
{
    ExcludeList list;
    std::string reason;
    // ASSERT ends the case when the pattern is refused and prints the reason, so a refusal is
    // never taken for a non-match.
    ASSERT_TRUE(list.Add(GetParam().pattern, reason)) << reason;
    EXPECT_EQ(Excludes(list, GetParam().relative), GetParam().excluded);
}

// "a*b*c" on "abbbcbc" matches because the last 'c' ends the name, while "abbbcb" does not: the
// pattern must reach the end of the name, as "exact" against "exactly" and "inexact" also shows.
INSTANTIATE_TEST_SUITE_P(
    Wildcards, ExcludeMatch,
    testing::Values(MatchCase{"*.exe", "setup.exe", true}, MatchCase{"*.exe", "setup.exe.bak", false},
                    MatchCase{"*.exe", ".exe", true}, MatchCase{"*", "anything", true},
                    MatchCase{"a*b*c", "abbbcbc", true}, MatchCase{"a*b*c", "abbbcb", false},
                    MatchCase{"setup.???", "setup.exe", true}, MatchCase{"setup.???", "setup.ex", false},
                    MatchCase{"setup.???", "setup.exec", false}, MatchCase{"**.exe", "a.exe", true},
                    MatchCase{"exact", "exact", true}, MatchCase{"exact", "exactly", false},
                    MatchCase{"exact", "inexact", false}));

// A ']' right after '[' or "[!" is a member, a '-' first or last is literal, and after a range
// "[a-c-e]" takes '-' as a member but not 'd'. Inside a class '*' and '?' stand only for
// themselves.
INSTANTIATE_TEST_SUITE_P(
    Classes, ExcludeMatch,
    testing::Values(MatchCase{"[abc].exe", "b.exe", true}, MatchCase{"[abc].exe", "d.exe", false},
                    MatchCase{"[a-c]x", "bx", true}, MatchCase{"[a-c]x", "dx", false},
                    MatchCase{"[!a-c]x", "dx", true}, MatchCase{"[!a-c]x", "ax", false},
                    MatchCase{"[^a]x", "bx", true}, MatchCase{"[^a]x", "ax", false},
                    MatchCase{"[]a]x", "]x", true}, MatchCase{"[]a]x", "ax", true},
                    MatchCase{"[!]]x", "]x", false}, MatchCase{"[!]]x", "ax", true},
                    MatchCase{"[a-]x", "-x", true}, MatchCase{"[-a]x", "-x", true},
                    MatchCase{"[a-c-e]", "-", true}, MatchCase{"[a-c-e]", "d", false},
                    MatchCase{"[ab]", "ab", false}, MatchCase{"[*]", "*", true}, MatchCase{"[*]", "a", false},
                    MatchCase{"[?]", "a", false}));

// Non-ASCII names: one '?' or class member is one character, however many
// bytes (UTF-8) or units (UTF-16, a surrogate pair) it takes.
INSTANTIATE_TEST_SUITE_P(
    NonAscii, ExcludeMatch,
    testing::Values(MatchCase{"?.exe", "\xC3\xA9.exe", true}, MatchCase{"?.exe", "\xF0\x9F\x98\x80.exe", true},
                    MatchCase{"??.exe", "\xF0\x9F\x98\x80.exe", false},
                    MatchCase{"[\xC3\xA9\xC3\xA8]x", "\xC3\xA8x", true},
                    MatchCase{"[\xCE\xB1-\xCF\x89]", "\xCE\xBB", true}, MatchCase{"[\xCE\xB1-\xCF\x89]", "a", false},
                    MatchCase{"[!\xC3\xA9]", "\xC3\xA8", true}, MatchCase{"[!\xC3\xA9]", "\xC3\xA9", false},
                    MatchCase{"\xE7\x97\x85*", "\xE7\x97\x85\xE6\xAF\x92.exe", true},
                    MatchCase{"*\xE6\xAF\x92*", "\xE7\x97\x85\xE6\xAF\x92.exe", true},
                    MatchCase{"*\xE6\xAF\x92", "\xE7\x97\x85\xE6\xAF\x92.exe", false}));

// A pattern without a separator names an entry at any depth; one with a
// separator the path from the root, each '*' within one name.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExcludeMatch,
    testing::Values(MatchCase{"sub", "sub", true}, MatchCase{"sub", "a/b/sub", true},
                    MatchCase{"sub", "sub2", false}, MatchCase{"a/sub", "a/sub", true},
                    MatchCase{"a/sub", "b/a/sub", false}, MatchCase{"a/sub", "a/sub/c", false},
                    MatchCase{"/sub", "sub", true}, MatchCase{"/sub", "a/sub", false},
                    MatchCase{"*/x.exe", "a/x.exe", true}, MatchCase{"*/x.exe", "a/b/x.exe", false},
                    MatchCase{"*x.exe", "a/x.exe", true}, MatchCase{"a*/x.exe", "ab/x.exe", true},
                    MatchCase{"a/*", "a/b", true}, MatchCase{"a/*", "a/b/c", false}, MatchCase{"a/*", "a", false},
                    MatchCase{"a/**/b", "a/x/b", true}, MatchCase{"a/**/b", "a/x/y/b", false},
                    MatchCase{"a?b", "a/b", false}, MatchCase{"a//b", "a/b", true},
                    MatchCase{"s?b/[a-c].exe", "sub/b.exe", true}));

#if defined(_WIN32)

// Windows names ignore the case of letters; '\' separates as '/' does.
INSTANTIATE_TEST_SUITE_P(
    Windows, ExcludeMatch,
    testing::Values(MatchCase{"*.EXE", "setup.exe", true}, MatchCase{"Setup.exe", "SETUP.EXE", true},
                    MatchCase{"[A-C].exe", "b.exe", true}, MatchCase{"[a-c].exe", "B.EXE", true},
                    MatchCase{"[!a].exe", "A.exe", false}, MatchCase{"a\\sub", "a/sub", true},
                    MatchCase{"A/SUB", "a/sub", true}, MatchCase{"\\sub", "a/sub", false},
                    MatchCase{"\xC3\x89.exe", "\xC3\xA9.exe", false}));

#else

// Linux names are case-sensitive bytes; '\' escapes, and a byte that is
// not UTF-8 is a character of its own.
INSTANTIATE_TEST_SUITE_P(
    Posix, ExcludeMatch,
    testing::Values(MatchCase{"*.EXE", "setup.exe", false}, MatchCase{"[A-C].exe", "b.exe", false},
                    MatchCase{"\\*.exe", "*.exe", true}, MatchCase{"\\*.exe", "a.exe", false},
                    MatchCase{"\\[a]", "[a]", true}, MatchCase{"\\[a]", "a", false}, MatchCase{"[\\]]", "]", true},
                    MatchCase{"a\\b", "ab", true}, MatchCase{"*", "back\\slash", true},
                    MatchCase{"?.exe", "\xFF.exe", true}, MatchCase{"\xFF*", "\xFF.exe", true},
                    MatchCase{"\xFF*", "\xFE.exe", false}, MatchCase{"?", "\xC3", true},
                    MatchCase{"?", "\xE7\x97", false}));

#endif

// `name` becomes the googletest name of the case, so it must be unique and made only of letters,
// digits and underscores.
struct MalformedCase {
    const char* name;
    const char* pattern;
};

void PrintTo(const MalformedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExcludeMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ExcludeMalformed, IsRefusedWithAReason)
{
    ExcludeList list;
    std::string reason;
    // A refusal must come with a reason and must leave the list as it was, here still empty.
    EXPECT_FALSE(list.Add(GetParam().pattern, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(list.Empty());
}

// '\' separates on Windows, so inside a class or at the end it is refused as '/' is. On other
// systems it escapes the next character, so an escape with nothing after it is refused.
const MalformedCase kMalformed[] = {
    {"Empty", ""},
    {"OnlySeparator", "/"},
    {"TrailingSeparator", "build/"},
    {"UnterminatedClass", "[abc"},
    {"LoneBracket", "a["},
    {"BracketFirstNeverCloses", "[]"},
    {"NegatedBracketFirstNeverCloses", "[!]"},
    {"ReversedRange", "[z-a]"},
    {"SeparatorInClass", "[a/b]"},
#if defined(_WIN32)
    {"BackslashInClass", "[a\\b]"},
    {"TrailingBackslash", "build\\"},
#else
    {"LoneEscapeAtEnd", "abc\\"},
    {"EscapeEndsClass", "[a\\"},
#endif
};

// The lambda names each instance after its row rather than after its index.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ExcludeMalformed, testing::ValuesIn(kMalformed),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// Several patterns in one list exclude an entry when any one of them matches.
TEST(ExcludeList, AnyOfSeveralPatternsExcludes)
{
    ExcludeList list;
    std::string reason;
    EXPECT_TRUE(list.Empty());
    ASSERT_TRUE(list.Add("*.bak", reason));
    // A refused pattern between two accepted ones must not stop the later Add or leave anything
    // behind.
    ASSERT_FALSE(list.Add("[bad", reason));
    ASSERT_TRUE(list.Add("cache/*", reason));

    EXPECT_FALSE(list.Empty());
    EXPECT_TRUE(Excludes(list, "a/b.bak"));
    EXPECT_TRUE(Excludes(list, "cache/x.exe"));
    EXPECT_FALSE(Excludes(list, "a/x.exe"));
    // "bad" stays unexcluded, so nothing of "[bad" took effect, not even as a literal name.
    EXPECT_FALSE(Excludes(list, "bad"));
}

// A backtracking matcher that tries every split takes exponential time on
// these; the one here finishes at once.
TEST(ExcludeList, PathologicalPatternsFinishAtOnce)
{
    ExcludeList list;
    std::string reason;
    // Every '*' has to be tried at many places in a name of 4000 'a' characters with no 'b', which
    // is where a matcher that tries every split would take exponential time.
    ASSERT_TRUE(list.Add("*a*a*a*a*a*a*a*b", reason));
    // The same shape anchored at the root with a second name, so that matching a whole path is
    // held to the same bound as matching a single name.
    ASSERT_TRUE(list.Add("/*a*a*a*a*a*a*a*b/x", reason));
    const std::string name(4000, 'a');

    const auto start = std::chrono::steady_clock::now();
    // No 'b' appears anywhere, so both patterns must fail, and only after the whole name has been
    // read.
    EXPECT_FALSE(Excludes(list, name));
    EXPECT_FALSE(Excludes(list, name + "/x"));
    // Adding one 'b' lets the first pattern match, which shows the time bound is not met by giving
    // up early.
    EXPECT_TRUE(Excludes(list, name + "b"));
    EXPECT_TRUE(Excludes(list, name + "b/x"));
    // The four calls together must take less than two seconds, a bound far above linear work on
    // 4000 characters and far below what a backtracking matcher would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
