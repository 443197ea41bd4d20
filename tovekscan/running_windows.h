#pragma once

// What tovekscan does for the Windows it runs on, as the window program does
// it: every drive scanned, unrepairable files sent to the recycle bin, the
// Delphi library restored. Other systems have none of these, and refuse the
// options that ask for them.

#include "scan/found_file.h"
#include "tovekscan/library_restore.h"


// Null on Windows; elsewhere why the options for a running Windows are
// refused, to follow the option's name on one line.
const char* RefusalOfRunningWindowsOption();

// The window program's way with unrepairable files: the recycle bin when
// the file's drive has one that keeps it, else left in place. It keeps no
// state. Null where there is no recycle bin.
InfectedFileDisposal* RecycleBinForUnrepairableFiles();

// --restore-delphi: finds the installed Delphi in the registry's 32-bit view
// and restores its library by the window program's rules (delphi/), before
// the scan; each unit is reported as with --windows-root, and nothing is
// moved without `repair`. `backupFolder`, when not empty, receives each unit
// before it is replaced. Does nothing where there is no running Windows.
LibraryOutcome RestoreRunningWindowsLibrary(bool repair, const NativePath& backupFolder, ScanReportSink& report);
