#pragma once

#include <filesystem>
#include <system_error>

// How the walk treats one directory entry.
enum class EntryKind {
    RegularFile,   // a regular file, or a link to one: checked
    Directory,     // a real directory: descended into
    NotScanned,    // a link to a directory, a dangling link, a FIFO, a device, a socket
    Unreadable,    // its type could not be determined; `error` says why
};

// Classifies an entry found in a directory listing without opening it.
// Links to directories are not followed, so the walk cannot run in circles.
EntryKind ClassifyEntry(const std::filesystem::path& entry, std::error_code& error);
