/*
 * On systems other than Windows, refuses the running-Windows options, offers no recycle bin and
 * restores no library.
 */
#include "tovekscan/running_windows.h"

const char* RefusalOfRunningWindowsOption()
{
    return "works on Windows only: a Windows that is not running is cleaned with --windows-root";
}

InfectedFileDisposal* RecycleBinForUnrepairableFiles()
{
    return nullptr;
}

LibraryOutcome RestoreRunningWindowsLibrary(bool, const NativePath&, ScanReportSink&)
{
    return {};
}
