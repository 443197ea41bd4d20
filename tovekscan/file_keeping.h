#pragma once

#include "platform/file_identity.h"
#include "platform/path.h"
#include "scan/found_file.h"

#include <string>
#include <utility>

// Copies kept before a repair (--backup) and the quarantine folder for
// infected files that cannot be repaired (--move). Both keep the file's path
// below the scanned root, so that a file can be put back where it was.

struct KeptFile {
    bool kept = false;      // the copy or move completed
    NativePath destination; // where the file now is (or its copy), when kept
    std::string reason;     // one line, UTF-8, no trailing full stop, when not kept
};

// Both act on `source` alone: reached again by its name without following a
// link there, and only while it is the file that was checked; a link, a
// FIFO or another file in its place is refused and left alone.

// Copies `source` to `folder` / `relative`, creating the folders between.
// An existing file is never replaced: the copy is created under a new name
// of its own and given its final name only where that name is free, or
// "<name>.1", "<name>.2", … (the first free one).
// The copy keeps the data, the permission bits (without set-user-ID and
// set-group-ID) and the times of the source, and owner and group where this
// process may set them; on Windows the times and the read-only, hidden and
// system attributes. The copy's data and its directory entry are on the disk
// before success is reported. On failure nothing is left at the destination
// (folders made for it may stay) and the source is untouched.
//
// `relative` uses native separators (Windows also takes '/'); an empty or
// absolute one, one with a ".." component or, on Windows, with a ':' (a
// drive or a stream) is refused.
KeptFile BackupFile(const FileToChange& source, const NativePath& folder, const NativePath& relative);

// Moves `source` to `folder` / `relative` likewise, never replacing a file.
// Within one volume the file is renamed; across volumes it is copied, the
// copy flushed to the disk, and then the original removed. When anything
// fails before the original is gone, the original stays where it was and
// nothing is left at the destination; the original is removed only while
// its name still holds it. A link is refused: moving it would leave the file
// it leads to in place.
KeptFile MoveToQuarantine(const FileToChange& source, const NativePath& folder, const NativePath& relative);

// The command-line scanner's way with infected files: with a backup folder,
// a copy of each is kept before its repair; with a quarantine folder, files
// that cannot be repaired are moved there, or with a recycle bin they go
// there; else they stay in place.
class KeepingDisposal final : public InfectedFileDisposal {
public:
    KeepingDisposal(NativePath backupFolder, NativePath quarantineFolder, InfectedFileDisposal* recycleBin = nullptr)
        : m_backupFolder(std::move(backupFolder)), m_quarantineFolder(std::move(quarantineFolder)),
          m_recycleBin(recycleBin)
    {
    }

    Outcome KeepBeforeRepair(const FileToChange& file, const NativePath& relative) override;
    Outcome DisposeUnrepairable(const FileToChange& file, const NativePath& relative) override;

private:
    NativePath m_backupFolder;
    NativePath m_quarantineFolder;
    InfectedFileDisposal* m_recycleBin;
};
