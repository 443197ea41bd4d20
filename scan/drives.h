#pragma once

#include "platform/path.h"
#include "scan/walk.h"

#include <vector>

// The drives a scan of the whole machine walks: the roots "B:\" to "Z:\" in
// order (A: is never scanned), of which it leaves out letters without a
// drive and CD-ROM drives. Removable, fixed, network and RAM drives, and
// drives the system cannot tell the type of, are all scanned.
std::vector<NativePath> DriveRootsBToZ();
bool IsScannableDrive(const NativePath& root);

// Roots to walk every drive: B:\ to Z:\, each walked if it is a scannable
// drive when the walk comes to it, shown as its letter, with the recycle
// bins at its top passed over when `skipRecycleBins`.
std::vector<WalkRoot> DriveWalkRoots(bool skipRecycleBins);
