/*
 * Converts between UTF-8 and 16-bit wide text and turns native paths into UTF-8 for display and
 * arguments into native paths. WideToUtf8 joins surrogate pairs and writes unpaired surrogates as
 * their own sequences. Utf8ToWide decodes with DecodeUtf8, which accepts those again, so such text
 * survives the round trip. Any invalid byte becomes U+FFFD.
 */
#include "tovekscan/path_text.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Encodes one code point in one to four bytes; U+00E9 gives C3 A9, and a surrogate value is
// encoded like any other three-byte value.
void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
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

// U+1F600 becomes 0xF600 after the subtraction, giving D83D (0xD800 + 0x3D) and DE00 (0xDC00 +
// 0x200).
void AppendUtf16(std::wstring& out, char32_t code)
{
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
        return;
    }
    code -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (code >> 10));
    out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
}

// Decodes one sequence at `text[at]` and advances `at` past it; a byte that
// starts no valid sequence gives U+FFFD and is consumed alone. Overlong forms
// and values past U+10FFFF are invalid; surrogates are accepted, because
// WideToUtf8 writes unpaired ones.
char32_t DecodeUtf8(std::string_view text, size_t& at)
{
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above only values past
    // U+10FFFF, so they fall to the replacement branch, as do stray continuation bytes.
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    // A sequence cut short by the end of the text consumes only its lead byte; the bytes after it
    // are then decoded one at a time.
    if (text.size() - at < length) {
        ++at;
        return kReplacement;
    }
    for (size_t n = 1; n < length; ++n) {
        const auto next = static_cast<uint8_t>(text[at + n]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; F4 90 80 80 decodes to 0x110000, past
    // the last code point.
    if (code < minimum || code > 0x10FFFF) {
        ++at;
        return kReplacement;
    }
    at += length;
    return code;
}

} // namespace

std::string WideToUtf8(std::wstring_view units)
{
    std::string out;
    // Each unit gives at least one byte, so this is a lower bound.
    out.reserve(units.size());
    for (size_t n = 0; n < units.size(); ++n) {
        // Masking keeps a 32-bit wchar_t to the 16-bit unit it stands for.
        const char32_t unit = static_cast<char32_t>(units[n]) & 0xFFFF;
        if (IsHighSurrogate(unit) && n + 1 < units.size()) {
            const char32_t next = static_cast<char32_t>(units[n + 1]) & 0xFFFF;
            if (IsLowSurrogate(next)) {
                // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++n;
                continue;
            }
        }
        // An unpaired surrogate is written as its own three-byte sequence.
        AppendUtf8(out, unit);
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t at = 0;
    // DecodeUtf8 always advances at least one byte, so the loop ends.
    while (at < text.size())
        AppendUtf16(out, DecodeUtf8(text, at));
    return out;
}

std::string PathForDisplay(const NativePath& path)
{
#if defined(_WIN32)
    // Windows paths are wide and are converted; elsewhere the path's bytes are returned unchanged.
    return WideToUtf8(path);
#else
    return path;
#endif
}

NativePath PathFromArgument(std::string_view argument)
{
#if defined(_WIN32)
    return Utf8ToWide(argument);
#else
    return NativePath(argument);
#endif
}
