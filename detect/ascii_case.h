#pragma once

#include <string_view>

// Whether `text` equals `lowerAscii` when ASCII letters are compared without
// regard to case. Only ASCII letters fold: the names compared here (file
// extensions, folder and file names the tool looks for) are ASCII, and no
// other character may be taken for one of their letters.
template <typename Char>
bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> text, std::string_view lowerAscii)
{
    if (text.size() != lowerAscii.size())
        return false;
    for (size_t n = 0; n < text.size(); ++n) {
        Char c = text[n];
        if (c >= Char('A') && c <= Char('Z'))
            c = static_cast<Char>(c - Char('A') + Char('a'));
        if (c != static_cast<Char>(static_cast<unsigned char>(lowerAscii[n])))
            return false;
    }
    return true;
}
