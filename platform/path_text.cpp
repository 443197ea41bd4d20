/*
 * Converts file names between UTF-16 and UTF-8, and turns outside text into a single terminal line
 * without control codes. WideToUtf8 and Utf8ToWide both walk their input with NextCodePoint and
 * append each code point through AppendUtf8 or AppendUtf16. The path functions choose per platform
 * between those conversions and the bytes as they are.
 */
#include "platform/path_text.h"

#include "platform/code_points.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // Example: U+00E9 gives 0xC3 then 0xA9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendUtf16(std::wstring& out, char32_t code)
{
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
        return;
    }
    // Example: U+1F600 becomes 0xF600, then 0xD83D and 0xDE00.
    code -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (code >> 10));
    out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
}

// Decodes one sequence at `text[at]` and advances `at` past it; a byte that
// starts no valid sequence gives U+FFFD and is consumed alone. Surrogates
// are accepted, because WideToUtf8 writes unpaired ones.
char32_t DecodeUtf8(std::string_view text, size_t& at)
{
    const char32_t code = NextCodePoint(text, at);
    // Any result at or above kNotUtf8 becomes the replacement character.
    return code >= kNotUtf8 ? kReplacement : code;
}

// Characters that are not shown as themselves on a terminal line.
bool IsFormatting(char32_t code)
{
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           (code >= 0xD800 && code <= 0xDFFF);
}

} // namespace

std::string WideToUtf8(std::wstring_view units)
{
    std::string out;
    // Each unit gives at least one byte, so the input size is a lower bound for the output.
    out.reserve(units.size());
    size_t at = 0;
    while (at < units.size())
        AppendUtf8(out, NextCodePoint(units, at));
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size())
        AppendUtf16(out, DecodeUtf8(text, at));
    return out;
}

std::string PathForDisplay(NativePathView path)
{
#if defined(_WIN32)
    return WideToUtf8(path);
#else
    return std::string(path);
#endif
}

std::string EscapeForTerminal(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        const char32_t code = NextCodePoint(text, at);
        char escape[12] = {};
        if (code == '\n')
            line += "\\n";
        else if (code == '\r')
            line += "\\r";
        else if (code == '\t')
            line += "\\t";
        else if (code >= kNotUtf8 || code < 0x20 || code == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[start])));
            line += escape;
        } else if (IsFormatting(code)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
            line += escape;
        } else
            line.append(text, start, at - start);
    }
    return line;
}

std::string PathForTerminal(NativePathView path)
{
    return EscapeForTerminal(PathForDisplay(path));
}

NativePath PathFromArgument(std::string_view argument)
{
#if defined(_WIN32)
    // On Windows the UTF-8 argument is decoded to UTF-16; elsewhere its bytes are the name.
    return Utf8ToWide(argument);
#else
    return NativePath(argument);
#endif
}

std::string NativeNameBytes(NativePathView path)
{
#if defined(_WIN32)
    std::string bytes;
    for (const wchar_t unit : path) {
        // Low byte first: L'A' gives 0x41 then 0x00.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    return bytes;
#else
    return std::string(path);
#endif
}
