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

// Text from outside (a file name, a registry value, a reason holding
// either, a system's error text) as a line for a terminal: it stays on one
// line and cannot drive the terminal. A newline is written \n, a carriage
// return \r, a tab \t, the other control codes and DEL \xHH, U+0080 to
// U+009F \u00HH, the marks that reorder or break text (U+200E, U+200F,
// U+2028 to U+202E, U+2066 to U+2069) and a surrogate \uHHHH, and a byte
// that is not UTF-8 \xHH. The rest, a backslash too, passes unchanged.
std::string EscapeForTerminal(std::string_view text);

// PathForDisplay, escaped as EscapeForTerminal escapes.
std::string PathForTerminal(NativePathView path);

// The file-system path an argument names.
NativePath PathFromArgument(std::string_view argument);

// The name's bytes as the system stores it: UTF-16LE on Windows, the bytes
// themselves elsewhere.
std::string NativeNameBytes(NativePathView path);
