/*
 * Console entry point: arms interrupt handling, runs the command line on the standard streams,
 * then marks the run ended.
 */
#include "platform/interrupt.h"
#include "platform/program_entry.h"
#include "tovekscan/command_line.h"

#include <iostream>

namespace {

int Run(const std::vector<std::string>& arguments)
{
    StopOnInterrupt();
    const int status = RunTovekscan(arguments, std::cout, std::cerr);
    RunEnded();
    return status;
}

} // namespace

TOVEK_CONSOLE_PROGRAM(Run)
