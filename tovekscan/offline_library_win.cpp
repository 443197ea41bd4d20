#include "tovekscan/offline_library.h"

#include <ostream>

// A running Windows's own library is the window program's to restore; an
// offline one is read from a rescue system, where libhivex reads the hive.
bool CheckOfflineWindows(const OfflineWindowsArguments&, OfflineWindows&, std::ostream& err)
{
    err << "tovekscan: --windows-root works on Linux only: start a rescue system, mount the Windows drive and run "
           "tovekscan there\n";
    return false;
}

LibraryOutcome RestoreOfflineLibrary(const OfflineWindows&, bool, const NativePath&, ScanReportSink&)
{
    return {};
}
