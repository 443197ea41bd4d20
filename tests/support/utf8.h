/*
 * Converts between UTF-16 wide strings and UTF-8 with the Windows conversion calls, each in two
 * passes.
 */
#pragma once

#include <windows.h>

#include <string>

// UTF-8 for what tests print, log and compare; UTF-16 for Windows. Windows
// builds only.
inline std::string ToUtf8(const std::wstring& text)
{
    // The first call, given no buffer, returns the length needed, and the second fills a string of
    // exactly that size. Empty input gives a size of 0 and an empty result.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

inline std::wstring FromUtf8(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}
