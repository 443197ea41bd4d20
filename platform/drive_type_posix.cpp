/*
 * Without drive letters, every root reports NoDrive.
 */
#include "platform/drive_type.h"

DriveType TypeOfDrive(const NativePath&)
{
    return DriveType::NoDrive;
}
