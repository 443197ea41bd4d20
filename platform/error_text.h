#pragma once

#include <string>

// Reasons of this tool's own, reported beside the system's codes. Windows
// keeps bit 29 of an error code for applications, and no errno comes near
// it.
constexpr int kIsALink = 0x20000001;           // a change is never made through a link
constexpr int kNotARegularFile = 0x20000002;   // a folder, a FIFO, a device or a socket
constexpr int kNotTheFileChecked = 0x20000003; // another file took the name since the check

// The text of a system error code (errno, or a Windows error) or of one of
// the codes above on one line, UTF-8, without the full stop and line break
// Windows ends its texts with.
std::string ErrorText(int error);
