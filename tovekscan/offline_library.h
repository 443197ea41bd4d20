#pragma once

// --windows-root: a Windows that is not running, cleaned from a rescue
// system. Its Delphi library is found through its SOFTWARE hive and restored
// by the rules the window program follows on a running Windows; then its
// drives are scanned like any folder. Linux only: libhivex reads the hive.

#include "platform/path.h"
#include "tovekscan/library_restore.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

class ScanReportSink;

// The offline Windows as the command line names it.
struct OfflineWindowsArguments {
    std::string root;                // its system drive's folder
    std::string systemDrive;         // the letter of that drive in its paths
    std::vector<std::string> drives; // other drives, "LETTER=DIR"
};

// The same, checked: every letter has one existing folder.
struct OfflineWindows {
    char systemDrive = 'C';
    std::vector<std::pair<char, NativePath>> drives; // the system drive's first, then by letter
};


// Checks the arguments without writing anything. False, after one line on
// `err`, when they are wrong, and on Windows, where the mode is refused.
bool CheckOfflineWindows(const OfflineWindowsArguments& arguments, OfflineWindows& windows, std::ostream& err);

// Finds the library through the hive, restores it (only with `repair`;
// without it, says what would be restored) and reports each unit and each
// error to `report`. `backupFolder`, when not empty, receives each unit
// before it is replaced.
LibraryOutcome RestoreOfflineLibrary(const OfflineWindows& windows, bool repair,
                                            const NativePath& backupFolder, ScanReportSink& report);
