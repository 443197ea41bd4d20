#pragma once

// Paths written in ASCII by the tests, as the native path type, and back:
// the engine's tests name their files this way on every platform.

#include "platform/path.h"

#include <string>

inline NativePath AsciiPath(const std::string& text)
{
    return NativePath(text.begin(), text.end());
}

inline std::string AsciiText(NativePathView path)
{
    std::string text;
    for (const PathChar c : path)
        text += static_cast<char>(c);
    return text;
}
