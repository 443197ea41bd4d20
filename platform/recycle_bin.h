#pragma once

#include "platform/path.h"

#include <cstdint>
#include <optional>

// When a file cannot go to a recycle bin, the shell deletes it for good and
// calls that a success. A file sent there must be kept, so the bin is asked
// first whether it would take the file.

// A drive's recycle bin as its settings describe it.
struct RecycleBinSettings {
    bool turnedOff = false;                // files are deleted at once, not kept
    std::optional<uint64_t> capacityBytes; // the bin's largest size, when set as a size
    std::optional<uint32_t> percent;       // else as a share of the drive, when set so
};

// The largest bin a drive of `driveBytes` gets when nothing is set: a tenth
// of its first 40 GB and a twentieth of the rest.
uint64_t DefaultRecycleBinCapacity(uint64_t driveBytes);

// Whether a bin with `settings` on a drive of `driveBytes` takes a file of
// `fileBytes`; a larger file would be destroyed.
bool RecycleBinTakes(const RecycleBinSettings& settings, uint64_t fileBytes, uint64_t driveBytes);

// Whether the shell would move `path` to a recycle bin: the file lies on a
// fixed drive, whose bin answers a query and, by its settings, takes a file
// of its size. Removable and network drives have none, and neither has any
// other system.
bool HasRecycleBinFor(const NativePath& path);

// Sends `path` (classic or extended-length) to the recycle bin without
// asking, when the bin takes it. True only when the file has left its
// folder. A path the shell cannot take (one too long for its classic form,
// one on a share) stays where it is. The shell loads libraries: call it in
// the program's usual view of the file system.
bool RecycleFile(const NativePath& path);
