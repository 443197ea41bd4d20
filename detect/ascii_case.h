#pragma once

#include <string_view>

// Only ASCII letters fold: the names compared here (file extensions, folder
// and file names the tool looks for) are ASCII, and no other character may
// be taken for one of their letters.

template <typename Char>
Char LowerAscii(Char c)
{
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// Whether `text` equals `lowerAscii` when ASCII letters are compared without
// regard to case.
template <typename Char>
bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> text, std::string_view lowerAscii)
{
    if (text.size() != lowerAscii.size())
        return false;
    for (size_t n = 0; n < text.size(); ++n)
        if (LowerAscii(text[n]) != static_cast<Char>(static_cast<unsigned char>(lowerAscii[n])))
            return false;
    return true;
}

// Whether two texts are equal when ASCII letters are compared without
// regard to case.
template <typename Char>
bool SameIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t n = 0; n < a.size(); ++n)
        if (LowerAscii(a[n]) != LowerAscii(b[n]))
            return false;
    return true;
}
