#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

bool StandardErrorIsTerminal()
{
    // _isatty holds for the NUL device too; only a console has a mode.
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!_isatty(2) || !GetConsoleMode(console, &mode))
        return false;
    constexpr DWORD kVirtualTerminal = 0x0004; // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (mode & kVirtualTerminal) != 0 || SetConsoleMode(console, mode | kVirtualTerminal);
}

int StandardErrorWidth()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) && info.srWindow.Right > info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 0;
}
