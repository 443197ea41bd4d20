#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The exit status of tovekscan. An error outranks a finding: a script must
// not take a partly scanned tree for a clean one.
enum ExitStatus : int {
    kExitClean = 0,    // everything reached was scanned, nothing infected
    kExitInfected = 1, // at least one infected file or tampered library found (repaired or not)
    kExitError = 2,    // a path could not be scanned, or the command line was wrong
};

// Runs tovekscan with `arguments` (without the program name), UTF-8 on
// Windows and bytes elsewhere, writing to `out` and `err`. Returns the exit status.
int RunTovekscan(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
