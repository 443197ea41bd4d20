/*
 * Reads the NetBIOS name with GetComputerNameW and converts it to UTF-8; empty on failure.
 */
#include "platform/computer_name.h"

#include "platform/path_text.h"

#include <windows.h>

std::string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length))
        return {};
    // On success, length holds the characters written, not counting the terminator.
    return WideToUtf8(std::wstring(name, length));
}
