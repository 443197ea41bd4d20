#pragma once

#include "platform/path.h"

#include <vector>

// The drives a scan of the whole machine walks: the roots "B:\" to "Z:\" in
// order (A: is never scanned), of which it leaves out letters without a
// drive and CD-ROM drives. Removable, fixed, network and RAM drives, and
// drives the system cannot tell the type of, are all scanned.
std::vector<NativePath> DriveRootsBToZ();
bool IsScannableDrive(const NativePath& root);
