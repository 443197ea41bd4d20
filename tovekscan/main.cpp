#include "tovekscan/command_line.h"
#include "tovekscan/interrupt.h"

#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "platform/path_text.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

// Wide arguments carry every file name Windows allows; the scanner gets them
// as UTF-8 and turns the paths back into the same UTF-16 names.
int wmain(int argc, wchar_t** argv)
{
    // "\n" line ends, so that scripts get the same bytes as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    for (int n = 1; n < argc; ++n)
        arguments.push_back(WideToUtf8(argv[n]));
    // Paths and the progress line are UTF-8; a console shows them right only
    // in its UTF-8 code page, which is given back before the program ends.
    const UINT consolePage = GetConsoleOutputCP();
    const bool switchPage = consolePage != 0 && consolePage != CP_UTF8;
    if (switchPage)
        SetConsoleOutputCP(CP_UTF8);
    StopOnInterrupt();
    const int status = RunTovekscan(arguments, std::cout, std::cerr);
    if (switchPage)
        SetConsoleOutputCP(consolePage);
    RunEnded();
    return status;
}
#else
int main(int argc, char** argv)
{
    StopOnInterrupt();
    return RunTovekscan(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
#endif
