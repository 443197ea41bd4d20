#pragma once

#include "platform/path.h"
#include "scan/found_file.h"

// An unrepairable file is the user's own, infected or not: it goes to the
// recycle bin, or it stays where it is, never destroyed.

// The window program's way with unrepairable files: the recycle bin, or
// left in place when it cannot go there (and on systems without one).
class RecycleBinDisposal final : public InfectedFileDisposal {
public:
    Outcome DisposeUnrepairable(const FileToChange& file, const NativePath& relative) override;
};
