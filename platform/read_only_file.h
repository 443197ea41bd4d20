#pragma once

#include "detect/paged_check.h"
#include "platform/file_identity.h"
#include "platform/file_reopen.h"
#include "platform/path.h"

#include <cstdint>

// One file opened for reading only, with reading, writing and deletion left
// to others, and read by offset. Every failure keeps the system's error code
// (errno, or GetLastError on Windows) for the report.
class ReadOnlyFile final : public RandomAccessFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool Open(const PathChar* path);
#if !defined(_WIN32)
    // Opens `name` in the open directory `directory`; a link is followed.
    bool OpenAt(int directory, const char* name);
#endif

    int64_t ReadAt(int64_t offset, uint8_t* into, uint32_t count) override;
    // The size of a regular file; anything else is refused, as a failure
    // (kNotARegularFile) to report.
    int64_t Size() override;

    // Which file is open, for a change to be made to that file alone. False,
    // with the failure kept, when the system cannot say.
    bool Identity(FileIdentity& identity);

    // The code of the first failure, 0 when there was none.
    int Error() const { return m_error; }

    void Close() { m_file.Close(); }

private:
    void Fail(int error)
    {
        if (m_error == 0)
            m_error = error;
    }

    OwnedFile m_file;
#if defined(_WIN32)
    int64_t m_position = -1; // of the file pointer; -1 when unknown
#else
    std::optional<FileIdentity> m_identity; // read with the size
#endif
    int m_error = 0;
};
