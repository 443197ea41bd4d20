#pragma once

#include "platform/path.h"
#include "scan/found_file.h"

#include <cstdint>
#include <optional>

// When a file cannot go to a recycle bin, the shell deletes it for good and
// calls that a success. An unrepairable file is the user's own, infected or
// not: it goes to the bin, or it stays where it is, never destroyed. So the
// bin is asked first whether it would take the file.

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

#if defined(_WIN32)
// Whether the shell would move `path` to a recycle bin: the file lies on a
// fixed drive, whose bin answers a query and, by its settings, takes a file
// of its size. Removable and network drives have none.
bool HasRecycleBinFor(const std::wstring& path);

// Sends `path` (classic or extended-length) to the recycle bin without
// asking, when the bin takes it. True only when the file has left its
// folder. A path the shell cannot take (one too long for its classic form,
// one on a share) stays where it is.
bool RecycleInfectedFile(const std::wstring& path);

// The window program's way with unrepairable files: the recycle bin, or
// left in place when it cannot go there.
class RecycleBinDisposal final : public InfectedFileDisposal {
public:
    Outcome DisposeUnrepairable(const FileToChange& file, const NativePath& relative) override;
};
#endif
