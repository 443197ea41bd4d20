/*
 * Prepares a Windows console run: wide arguments become UTF-8, output keeps "\n" line ends, and
 * the console's code page is UTF-8 while the body runs.
 */
#include "platform/program_entry.h"

#include "platform/path_text.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

int RunConsoleProgram(int argc, PathChar** argv, ConsoleProgramBody body)
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    for (int n = 1; n < argc; ++n)
        arguments.push_back(WideToUtf8(argv[n]));
    const UINT consolePage = GetConsoleOutputCP();
    // A code page of 0 means there is no console to switch.
    const bool switchPage = consolePage != 0 && consolePage != CP_UTF8;
    if (switchPage)
        SetConsoleOutputCP(CP_UTF8);
    const int status = body(arguments);
    if (switchPage)
        SetConsoleOutputCP(consolePage);
    return status;
}
