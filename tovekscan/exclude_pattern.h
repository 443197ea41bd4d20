#pragma once

#include "platform/path.h"
#include "scan/walk.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The entries --exclude leaves out of a scan, named by glob patterns:
//   *      any run of characters within one name
//   ?      one character
//   [abc]  one of a, b, c; [a-z] a range; [!a] or [^a] any character but a;
//          "]" first in a class stands for itself
//   \x     x itself (not on Windows, where '\' is a separator)
// "**" is "*". A pattern without a separator is matched against an entry's
// name, at any depth. A pattern with one is matched against the whole path
// below the scanned root, '/' separating the names on every platform (and
// '\' too on Windows); a leading separator only marks it as such a pattern,
// so "/build" is the "build" at the top of the root and nowhere else.
//
// Characters are compared as code points (UTF-8 on Linux, where a byte that
// is not UTF-8 stands for itself; UTF-16 on Windows), case-sensitively on
// Linux and with ASCII letters in either case on Windows, whose file names
// are. Matching takes time proportional to the lengths of name and pattern
// multiplied, never more.
class ExcludeList final : public WalkExclusion {
public:
    // Adds a pattern; false, with a one-line `reason`, for a malformed one:
    // empty, ending in a separator or in a lone '\', an unterminated class,
    // a reversed range or a separator in a class.
    bool Add(std::string_view patternUtf8, std::string& reason);

    bool Empty() const { return m_patterns.empty(); }

    // Whether an entry is excluded. `name` is its name; `relative` its path
    // below the scanned root, in native separators. An excluded directory
    // is not to be descended into.
    bool Excludes(NativePathView name, NativePathView relative) const override;

private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Element {
        enum class Kind : uint8_t { Literal, AnyCharacter, AnyRun, Class };
        Kind kind = Kind::Literal;
        bool negated = false;     // a class: matches what it does not list
        char32_t character = 0;   // a literal, folded on Windows
        std::vector<Range> ranges; // a class
    };
    using Segment = std::vector<Element>; // one name's worth of pattern
    struct Pattern {
        std::vector<Segment> segments;
        bool onPath = false; // matched against the path, not the name
    };

    static bool MatchSegment(const Segment& segment, std::basic_string_view<PathChar> text);
    static bool MatchesCharacter(const Element& element, char32_t character);
    static bool MatchPath(const Pattern& pattern, std::basic_string_view<PathChar> relative);

    std::vector<Pattern> m_patterns;
};
