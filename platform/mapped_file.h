#pragma once

#include "platform/file_identity.h"
#include "platform/file_reopen.h"
#include "platform/path.h"

#include <cstdint>

// The view of a mapped file, unmapped on every path.
class MappedView {
public:
    MappedView() = default;
    ~MappedView() { Reset(); }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    // Unmaps what is held, and holds `data` of `size` bytes instead.
    void Reset(uint8_t* data = nullptr, uint32_t size = 0);
    uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};

// One existing file, opened with reading and writing shared with others and
// mapped whole: the mapping covers the low 32 bits of the file size. Owns the
// file, the mapping and the view, and releases all three on every path.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False, holding nothing, when the file cannot be opened with `access`,
    // is not a regular file, is empty or cannot be mapped. Error() tells the
    // failures that are the system's.
    bool Open(const PathChar* path, FileAccess access);
    // The same for a file found and checked, reached as ReopenToChange
    // reaches it: a link, a file that is not regular or another file in its
    // place is refused with the reason as Error().
    bool OpenToChange(const FileToChange& file, FileAccess access);

    uint8_t* Data() const { return m_view.Data(); }
    uint32_t Size() const { return m_view.Size(); }

    // Writes the changed pages of the view and then the file's buffers to
    // the device; true when both reached it.
    bool Flush();

    void Close();

    // The system's code (errno, or GetLastError on Windows) of the first
    // failure since Open; 0 when there was none.
    int Error() const { return m_error; }

private:
    // Maps `file`, opened for `access`; this holds it when the map is made.
    bool Map(OwnedFile file, FileAccess access);
    void Fail(int error)
    {
        if (m_error == 0)
            m_error = error;
    }

    // Released in the reverse order: the view, the mapping, the file.
    OwnedFile m_file;
#if defined(_WIN32)
    UniqueHandle m_mapping;
#endif
    MappedView m_view;
    int m_error = 0;
};
