#pragma once

#include "platform/path.h"

#include <string>
#include <string_view>

// Text of a path for output and the path named by a command-line argument.
// The command line and the output are UTF-8 on every platform; file names
// are UTF-16 on Windows and bytes elsewhere.

// Encodes UTF-16 code units (one per wchar_t, whatever its width) as UTF-8.
// An unpaired surrogate, legal in a Windows file name, is encoded as its own
// three bytes (the generalised form of UTF-8), so that Utf8ToWide gives back
// exactly the same name; strict UTF-8 readers see it as invalid.
std::string WideToUtf8(std::wstring_view units);

// The inverse of WideToUtf8. Bytes that do not form a sequence WideToUtf8
// could have written become U+FFFD, one per byte.
std::wstring Utf8ToWide(std::string_view text);

// The path as found by the walk: UTF-8 on Windows, the unchanged bytes
// elsewhere (which need not be valid UTF-8).
std::string PathForDisplay(NativePathView path);

// The file-system path an argument names.
NativePath PathFromArgument(std::string_view argument);
