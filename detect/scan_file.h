#pragma once

#include "detect/virus_check.h"
#include "platform/mapped_file.h"

// Opens, maps and checks one file in place. With FileAccess::ReadOnly nothing
// is ever written and `repair` must be false. A repair reported as Repaired
// has been flushed to the device. Every failure, a read error of the file
// while mapped included, gives Clean with everything released.
CheckOutcome CheckFile(const PathChar* path, bool repair, FileAccess access);

// The window program's check: the file is always opened for reading and
// writing, so a file that cannot be written is never examined.
CheckOutcome ScanFileForVirus(const PathChar* path, bool repair);
