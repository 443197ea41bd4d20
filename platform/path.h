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
// Paths of this system are Windows paths: drive letters, '\\' and '/'.
constexpr bool kWindowsPaths = true;
#else
constexpr PathChar kSeparator = '/';
constexpr bool kWindowsPaths = false;
#endif

// The length of a listing pattern's folder part ("C:\\data\\" of
// "C:\\data\\*.*"): up to and including its last '\\', '/' or drive colon; 0
// when it has none. Listing patterns are Windows paths on every platform.
inline size_t PatternFolderLength(NativePathView pattern)
{
    const size_t cut = pattern.find_last_of(TOVEK_PATH("\\/:"));
    return cut == NativePathView::npos ? 0 : cut + 1;
}

// Windows takes '/' as well as '\\'.
inline bool IsSeparator(PathChar c)
{
#if defined(_WIN32)
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}
