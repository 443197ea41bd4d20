#pragma once

// The entry point of a console program on each system. The program's body
// gets its arguments (but the program's name) as UTF-8 on Windows, where
// wide arguments carry every file name the system allows, and as the bytes
// they are elsewhere. On Windows standard output and error write "\n" line
// ends, as on Linux, and a console shows UTF-8 for the run: its code page is
// given back when the body returns.
//
//     int Run(const std::vector<std::string>& arguments);
//     TOVEK_CONSOLE_PROGRAM(Run)

#include "platform/path.h"

#include <string>
#include <vector>

using ConsoleProgramBody = int (*)(const std::vector<std::string>& arguments);

int RunConsoleProgram(int argc, PathChar** argv, ConsoleProgramBody body);

#if defined(_WIN32)
#define TOVEK_CONSOLE_PROGRAM(body)                                                                                    \
    int wmain(int argc, wchar_t** argv) { return RunConsoleProgram(argc, argv, body); }
#else
#define TOVEK_CONSOLE_PROGRAM(body)                                                                                    \
    int main(int argc, char** argv) { return RunConsoleProgram(argc, argv, body); }
#endif
