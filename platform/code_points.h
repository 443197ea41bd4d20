#pragma once

#include <cstdint>
#include <string_view>

// Steps through file-name text one character at a time: UTF-8 (or any bytes)
// on Linux, UTF-16 on Windows.

// What a byte that starts no valid UTF-8 sequence decodes to: kNotUtf8 plus
// the byte. No code point has such a value, so it equals only itself.
constexpr char32_t kNotUtf8 = 0x110000;

// Decodes the character at `text[at]` and advances `at` past it. Overlong
// forms and values past U+10FFFF are invalid; encoded surrogates are taken,
// since the UTF-8 form of a Windows name may carry unpaired ones.
inline char32_t NextCodePoint(std::string_view text, size_t& at)
{
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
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
    }
    if (length == 0 || text.size() - at < length) {
        ++at;
        return kNotUtf8 + lead;
    }
    for (size_t n = 1; n < length; ++n) {
        const auto next = static_cast<uint8_t>(text[at + n]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return kNotUtf8 + lead;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF) {
        ++at;
        return kNotUtf8 + lead;
    }
    at += length;
    return code;
}

// Decodes the character at `text[at]`: a surrogate pair as one code point,
// an unpaired surrogate as itself.
inline char32_t NextCodePoint(std::wstring_view text, size_t& at)
{
    // Masking keeps a 32-bit wchar_t to the 16-bit unit it stands for.
    const char32_t unit = static_cast<char32_t>(text[at]) & 0xFFFF;
    ++at;
    if (unit >= 0xD800 && unit <= 0xDBFF && at < text.size()) {
        const char32_t next = static_cast<char32_t>(text[at]) & 0xFFFF;
        if (next >= 0xDC00 && next <= 0xDFFF) {
            ++at;
            return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        }
    }
    return unit;
}
