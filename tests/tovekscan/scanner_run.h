#pragma once

// tovekscan run inside the test's process, as scripts see it: its exit
// status, standard output and standard error.

#include "platform/code_points.h"
#include "platform/path_text.h"
#include "tovekscan/command_line.h"

#include <gtest/gtest.h>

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

// Text written for a terminal shows as text, whatever came from outside: no
// control code but the line ends, no DEL, no C1 code, no byte that is not
// UTF-8 (a terminal may take 0x9B alone for an escape), and no line that
// begins with `forged`, which the outside text tried to put on a line of its
// own.
inline testing::AssertionResult ShowsOnlyText(const std::string& text, const std::string& forged = "FAKE")
{
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t code = NextCodePoint(std::string_view(text), at);
        if (code == '\n')
            continue;
        if (code >= kNotUtf8 || code < 0x20 || (code >= 0x7F && code < 0xA0))
            return testing::AssertionFailure() << "byte " << static_cast<unsigned>(static_cast<uint8_t>(text[start]))
                                               << " at " << start << " of: " << EscapeForTerminal(text);
    }
    for (const std::string& line : Lines(text))
        if (line.starts_with(forged))
            return testing::AssertionFailure() << "a forged line: " << EscapeForTerminal(line);
    return testing::AssertionSuccess();
}
