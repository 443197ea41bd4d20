#pragma once

#include "platform/path.h"

// The type of the drive whose root is `root` ("C:\"), as the system tells
// it. Systems without drive letters have no drives.
enum class DriveType {
    NoDrive, // no drive has this root
    CdRom,
    Removable,
    Fixed,
    Network,
    RamDisk,
    Unknown, // a drive the system cannot tell the type of
};

DriveType TypeOfDrive(const NativePath& root);
