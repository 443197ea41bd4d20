/*
 * Hands the body every argument after the program's name, its bytes unchanged.
 */
#include "platform/program_entry.h"

int RunConsoleProgram(int argc, PathChar** argv, ConsoleProgramBody body)
{
    return body(std::vector<std::string>(argv + 1, argv + argc));
}
