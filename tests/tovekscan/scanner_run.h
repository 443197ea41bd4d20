#pragma once

// tovekscan run inside the test's process, as scripts see it: its exit
// status, standard output and standard error.

#include "tovekscan/command_line.h"

#include <sstream>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline RunResult RunScanner(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    result.status = RunTovekscan(arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
