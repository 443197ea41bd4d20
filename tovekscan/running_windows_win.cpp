#include "tovekscan/running_windows.h"

#include "scan/recycle_bin.h"

const char* RefusalOfRunningWindowsOption()
{
    return nullptr;
}

InfectedFileDisposal* RecycleBinForUnrepairableFiles()
{
    static RecycleBinDisposal recycleBin;
    return &recycleBin;
}
