#pragma once

#include <cstdint>

// One file or folder whatever name leads to it: the device and inode on
// POSIX, the volume serial number and file index on Windows.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
