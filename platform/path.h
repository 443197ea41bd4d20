#pragma once

#include <string>
#include <string_view>

// File names are UTF-16 on Windows and bytes (normally UTF-8) elsewhere.
#if defined(_WIN32)
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
using NativePath = std::basic_string<PathChar>;
using NativePathView = std::basic_string_view<PathChar>;

// An ASCII literal as a path literal of this platform.
#if defined(_WIN32)
#define TOVEK_PATH(text) L##text
#else
#define TOVEK_PATH(text) text
#endif

#if defined(_WIN32)
constexpr PathChar kSeparator = L'\\';
#else
constexpr PathChar kSeparator = '/';
#endif

// Windows takes '/' as well as '\\'.
inline bool IsSeparator(PathChar c)
{
#if defined(_WIN32)
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}
