/*
 * Translates the answer GetDriveTypeW gives for a root into DriveType.
 */
#include "platform/drive_type.h"

#include <windows.h>

DriveType TypeOfDrive(const NativePath& root)
{
    switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_NO_ROOT_DIR:
        return DriveType::NoDrive;
    case DRIVE_CDROM:
        return DriveType::CdRom;
    case DRIVE_REMOVABLE:
        return DriveType::Removable;
    case DRIVE_FIXED:
        return DriveType::Fixed;
    case DRIVE_REMOTE:
        return DriveType::Network;
    case DRIVE_RAMDISK:
        return DriveType::RamDisk;
    // DRIVE_UNKNOWN, and any value not listed, becomes Unknown.
    default:
        return DriveType::Unknown;
    }
}
