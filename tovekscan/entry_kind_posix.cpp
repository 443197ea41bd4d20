/*
 * Classifies an entry from its own status, without following a link, and looks at a link's target
 * only to accept a link to a regular file; a link to a directory, a dangling link or a special
 * file becomes NotScanned.
 */
#include "tovekscan/entry_kind.h"

namespace fs = std::filesystem;

namespace {

EntryKind KindOfType(fs::file_type type)
{
    switch (type) {
    case fs::file_type::regular:
        return EntryKind::RegularFile;
    case fs::file_type::directory:
        return EntryKind::Directory;
    // FIFOs, sockets and devices land here, so they are never opened.
    default:
        return EntryKind::NotScanned;
    }
}

} // namespace

EntryKind ClassifyEntry(const fs::path& entry, std::error_code& error)
{
    const fs::file_status own = fs::symlink_status(entry, error);
    if (error)
        return EntryKind::Unreadable;
    if (own.type() != fs::file_type::symlink)
        return KindOfType(own.type());

    const fs::file_status target = fs::status(entry, error);
    // Checked before `error`, since a missing target may also set it.
    if (target.type() == fs::file_type::not_found) {
        // A dangling link names no file: nothing to scan, nothing to report.
        error.clear();
        return EntryKind::NotScanned;
    }
    if (error)
        return EntryKind::Unreadable;
    return target.type() == fs::file_type::regular ? EntryKind::RegularFile : EntryKind::NotScanned;
}
