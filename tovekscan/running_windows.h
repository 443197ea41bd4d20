#pragma once

// What tovekscan does for the Windows it runs on, as the window program does
// it: every drive scanned, unrepairable files sent to the recycle bin. Other
// systems have neither, and refuse the options that ask for them.

#include "scan/found_file.h"


// Null on Windows; elsewhere why the options for a running Windows are
// refused, to follow the option's name on one line.
const char* RefusalOfRunningWindowsOption();

// The window program's way with unrepairable files: the recycle bin when
// the file's drive has one that keeps it, else left in place. It keeps no
// state. Null where there is no recycle bin.
InfectedFileDisposal* RecycleBinForUnrepairableFiles();
