// File-name text between UTF-16 and UTF-8 over arbitrary input, read both
// as UTF-16 units and as UTF-8 bytes. A Windows name must come back from
// its UTF-8 form unit for unit, unpaired surrogates included; UTF-8 must
// decode sequence by sequence, each byte that starts no sequence becoming
// one U+FFFD, which an independent decoder below spells out. Escaped for a
// terminal, any text is strict UTF-8 on one line with no control code.

#include "platform/path_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void AppendUtf16(std::wstring& out, char32_t code)
{
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
        return;
    }
    out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
    out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
}

// The sequences the UTF-8 writer can produce: each code point up to
// U+10FFFF, a lone surrogate's included, in its shortest form. Anything
// else is one U+FFFD per byte.
std::wstring ReferenceDecode(std::string_view text)
{
    struct Form {
        uint8_t leadMask;
        uint8_t leadBits;
        char32_t minimum;
        char32_t maximum;
    };
    constexpr Form kForms[] = {{0x80, 0x00, 0, 0x7F},
                               {0xE0, 0xC0, 0x80, 0x7FF},
                               {0xF0, 0xE0, 0x800, 0xFFFF},
                               {0xF8, 0xF0, 0x10000, 0x10FFFF}};
    std::wstring out;
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        char32_t code = 0;
        for (size_t form = 0; form < 4 && length == 0; ++form) {
            const Form& f = kForms[form];
            const size_t bytes = form + 1;
            const auto lead = static_cast<uint8_t>(text[at]);
            if ((lead & f.leadMask) != f.leadBits || text.size() - at < bytes)
                continue;
            char32_t value = lead & static_cast<uint8_t>(~f.leadMask);
            bool continued = true;
            for (size_t n = 1; n < bytes && continued; ++n) {
                const auto next = static_cast<uint8_t>(text[at + n]);
                continued = (next & 0xC0) == 0x80;
                value = value << 6 | (next & 0x3Fu);
            }
            if (continued && value >= f.minimum && value <= f.maximum) {
                length = bytes;
                code = value;
            }
        }
        if (length == 0) {
            out += static_cast<wchar_t>(0xFFFD);
            ++at;
        } else {
            AppendUtf16(out, code);
            at += length;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input as UTF-16 units, little-endian.
    std::wstring units;
    for (size_t n = 0; n + 1 < size; n += 2)
        units += static_cast<wchar_t>(data[n] | data[n + 1] << 8);
    const std::string encoded = WideToUtf8(units);
    if (Utf8ToWide(encoded) != units)
        __builtin_trap(); // a name changed on its way through UTF-8
    if (ReferenceDecode(encoded) != units)
        __builtin_trap(); // the writer produced a sequence it should not

    // The input as UTF-8 bytes.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring decoded = Utf8ToWide(bytes);
    if (decoded != ReferenceDecode(bytes))
        __builtin_trap(); // a sequence misread, or a bad byte not replaced alone
    for (const wchar_t unit : decoded)
        if (unit > 0xFFFF)
            __builtin_trap(); // not a UTF-16 unit

    // Escaping leaves nothing that escaping would change: no control code,
    // no byte outside a UTF-8 sequence, no mark that breaks or reorders.
    const std::string shown = EscapeForTerminal(bytes);
    if (EscapeForTerminal(shown) != shown)
        __builtin_trap(); // something a terminal would act on got through
    for (const char c : shown)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
            __builtin_trap(); // a control byte got through
    return 0;
}
