/*
 * Works out from a bin's settings whether a drive's recycle bin would take a file of a given size.
 */
#include "platform/recycle_bin.h"

uint64_t DefaultRecycleBinCapacity(uint64_t driveBytes)
{
    constexpr uint64_t kFirstPart = 40ull << 30;
    if (driveBytes <= kFirstPart)
        return driveBytes / 10;
    return kFirstPart / 10 + (driveBytes - kFirstPart) / 20;
}

bool RecycleBinTakes(const RecycleBinSettings& settings, uint64_t fileBytes, uint64_t driveBytes)
{
    if (settings.turnedOff)
        return false;
    uint64_t capacity = DefaultRecycleBinCapacity(driveBytes);
    if (settings.capacityBytes)
        capacity = *settings.capacityBytes;
    else if (settings.percent)
        capacity = driveBytes / 100 * *settings.percent + driveBytes % 100 * *settings.percent / 100;
    return fileBytes <= capacity;
}
