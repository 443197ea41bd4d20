#pragma once

#include "platform/path.h"

#include <string_view>

#if defined(_WIN32)
#include "platform/win_handles.h"
#else
#include "platform/unique_fd.h"
#endif

// A log that several runs may write at once, even from several machines on
// one file share: it is created when missing and never truncated, and each
// line goes to its end in one write, under a lock of the whole file, so
// that two writers' lines never mix within a line.
class SharedLog {
public:
    // False, with `error` set, when the file cannot be opened for appending
    // (a folder, a missing folder, no right to write).
    bool Open(const NativePath& path, int& error);
    // Appends `line` (which ends in its own line break). False, with `error`
    // set, when it could not be written whole.
    bool Append(std::string_view line, int& error);

private:
#if defined(_WIN32)
    UniqueHandle m_file;
#else
    UniqueFd m_file;
#endif
};
