#include "tovekscan/command_line.h"

#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "tovekscan/path_text.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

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
    return RunTovekscan(arguments, std::cout, std::cerr);
}
#else
int main(int argc, char** argv)
{
    return RunTovekscan(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
#endif
