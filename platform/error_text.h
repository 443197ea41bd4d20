#pragma once

#include <string>

// The text of a system error code (errno, or a Windows error) on one line,
// UTF-8, without the full stop and line break Windows ends its texts with.
std::string ErrorText(int error);
