#include "tovekscan/exclude_pattern.h"

#include "platform/code_points.h"
#include "platform/path_text.h"

#include <utility>

namespace {

using NativeView = std::basic_string_view<PathChar>;

bool IsSeparator(char32_t c)
{
    return c == U'/' || (kWindowsPaths && c == U'\\');
}

// Windows compares file names without regard to case; only ASCII letters
// are folded here, which is what the scanner's users type.
char32_t Fold(char32_t c)
{
    if (kWindowsPaths && c >= U'A' && c <= U'Z')
        return c + (U'a' - U'A');
    return c;
}

// The other case of an ASCII letter on Windows; the character itself
// otherwise.
char32_t OtherCase(char32_t c)
{
    if (kWindowsPaths && c >= U'A' && c <= U'Z')
        return c + (U'a' - U'A');
    if (kWindowsPaths && c >= U'a' && c <= U'z')
        return c - (U'a' - U'A');
    return c;
}

// '\\' escapes the character after it, but on Windows, where it separates
// names.
constexpr bool kBackslashEscapes = !kWindowsPaths;

} // namespace

bool ExcludeList::Add(std::string_view patternUtf8, std::string& reason)
{
    const NativePath native = PathFromArgument(patternUtf8);
    const NativeView text = native;
    Pattern pattern;
    Segment segment;
    size_t at = 0;
    bool endsInSeparator = false;
    while (at < text.size()) {
        char32_t c = NextCodePoint(text, at);
        endsInSeparator = IsSeparator(c);
        if (endsInSeparator) {
            // A leading or doubled separator adds no name.
            pattern.onPath = true;
            if (!segment.empty())
                pattern.segments.push_back(std::move(segment));
            segment.clear();
            continue;
        }
        Element element;
        if (c == U'*') {
            if (!segment.empty() && segment.back().kind == Element::Kind::AnyRun)
                continue;
            element.kind = Element::Kind::AnyRun;
        } else if (c == U'?') {
            element.kind = Element::Kind::AnyCharacter;
        } else if (c == U'[') {
            element.kind = Element::Kind::Class;
            if (at < text.size() && (text[at] == '!' || text[at] == '^')) {
                element.negated = true;
                ++at;
            }
            // One class member at a time, ']' closing the class unless first.
            for (bool first = true;; first = false) {
                if (at >= text.size()) {
                    reason = "'[' without a closing ']'";
                    return false;
                }
                char32_t low = NextCodePoint(text, at);
                if (low == U']' && !first)
                    break;
                if (kBackslashEscapes && low == U'\\' && at < text.size())
                    low = NextCodePoint(text, at);
                char32_t high = low;
                if (at + 1 < text.size() && text[at] == '-' && text[at + 1] != ']') {
                    ++at;
                    high = NextCodePoint(text, at);
                    if (kBackslashEscapes && high == U'\\' && at < text.size())
                        high = NextCodePoint(text, at);
                    if (high < low) {
                        reason = "a reversed range in '[ ]'";
                        return false;
                    }
                }
                if (IsSeparator(low) || IsSeparator(high)) {
                    reason = "a separator in '[ ]', which never matches one";
                    return false;
                }
                element.ranges.push_back({low, high});
            }
        } else {
            if (kBackslashEscapes && c == U'\\') {
                if (at >= text.size()) {
                    reason = "a lone '\\' at the end";
                    return false;
                }
                c = NextCodePoint(text, at);
            }
            element.character = Fold(c);
        }
        segment.push_back(std::move(element));
    }
    if (endsInSeparator) {
        reason = pattern.segments.empty() ? "no name in the pattern" : "a separator at the end";
        return false;
    }
    if (segment.empty()) {
        reason = "an empty pattern";
        return false;
    }
    pattern.segments.push_back(std::move(segment));
    m_patterns.push_back(std::move(pattern));
    return true;
}

bool ExcludeList::MatchesCharacter(const Element& element, char32_t character)
{
    switch (element.kind) {
    case Element::Kind::Literal:
        return Fold(character) == element.character;
    case Element::Kind::AnyCharacter:
        return true;
    case Element::Kind::AnyRun:
        break;
    case Element::Kind::Class: {
        // Both cases of an ASCII letter are tried on Windows, so that [A-Z]
        // holds 'q' there.
        bool listed = false;
        for (const Range& range : element.ranges) {
            for (const char32_t c : {character, OtherCase(character)})
                listed = listed || (c >= range.first && c <= range.last);
        }
        return listed != element.negated;
    }
    }
    return false;
}

// The text holds no separator: a segment is one name. Only the last '*'
// met is ever backtracked into: once a later '*' is reached, an earlier one
// taking more could only shift text the later one can take anyway. So the
// work is bounded by the text's length times the pattern's.
bool ExcludeList::MatchSegment(const Segment& segment, NativeView text)
{
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t element = 0;
    size_t at = 0;
    size_t afterStar = kNone; // the element after the last '*' met
    size_t starEnd = 0;       // where the text after that '*' is tried from
    while (at < text.size()) {
        if (element < segment.size() && segment[element].kind == Element::Kind::AnyRun) {
            afterStar = ++element;
            starEnd = at;
            continue;
        }
        size_t next = at;
        const char32_t c = NextCodePoint(text, next);
        if (element < segment.size() && MatchesCharacter(segment[element], c)) {
            ++element;
            at = next;
            continue;
        }
        if (afterStar == kNone)
            return false;
        // The last '*' takes one more character; the rest is tried again.
        NextCodePoint(text, starEnd);
        at = starEnd;
        element = afterStar;
    }
    while (element < segment.size() && segment[element].kind == Element::Kind::AnyRun)
        ++element;
    return element == segment.size();
}

bool ExcludeList::MatchPath(const Pattern& pattern, NativeView relative)
{
    size_t at = 0;
    for (const Segment& segment : pattern.segments) {
        while (at < relative.size() && IsSeparator(static_cast<char32_t>(relative[at])))
            ++at;
        if (at >= relative.size())
            return false;
        size_t end = at;
        while (end < relative.size() && !IsSeparator(static_cast<char32_t>(relative[end])))
            ++end;
        if (!MatchSegment(segment, relative.substr(at, end - at)))
            return false;
        at = end;
    }
    while (at < relative.size() && IsSeparator(static_cast<char32_t>(relative[at])))
        ++at;
    return at == relative.size();
}

bool ExcludeList::Excludes(NativeView name, NativeView relative) const
{
    for (const Pattern& pattern : m_patterns) {
        if (pattern.onPath ? MatchPath(pattern, relative) : MatchSegment(pattern.segments.front(), name))
            return true;
    }
    return false;
}
