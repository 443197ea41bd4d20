#pragma once

#include "detect/image_bytes.h"
#include "detect/virus_check.h"

#include <array>
#include <cstdint>

// A file read by offset, for checks that do not map the whole file.
class RandomAccessFile {
public:
    // Reads up to `count` bytes at `offset` into `into`: the number read,
    // fewer only at the end of the file, or -1 on a read error.
    virtual int64_t ReadAt(int64_t offset, uint8_t* into, uint32_t count) = 0;
    // The file's size in bytes, or -1 when it cannot be had.
    virtual int64_t Size() = 0;

protected:
    ~RandomAccessFile() = default;
};

// The bytes of a file held in a few page-sized windows, read on demand. The
// check reads the headers and a handful of small windows, so a file costs
// the same few reads whatever its size. The first page is kept for the whole
// check: the section table there is read for every address translation.
class PagedBytes final : public ByteSource {
public:
    static constexpr uint32_t kPageSize = 4096;

    explicit PagedBytes(RandomAccessFile& file) : m_file(file) {}
    PagedBytes(const PagedBytes&) = delete;
    PagedBytes& operator=(const PagedBytes&) = delete;

    // Reads the first page; the number of bytes read, or -1.
    int64_t LoadFirstPage();
    const uint8_t* FirstPage() const { return m_slots[0].data.data(); }

    const uint8_t* At(int64_t offset, uint32_t count) override;

private:
    static constexpr uint32_t kSlots = 4;

    struct Slot {
        int64_t start = -1;
        uint32_t length = 0;
        std::array<uint8_t, kPageSize> data;
    };

    bool Load(Slot& slot, int64_t start);

    RandomAccessFile& m_file;
    std::array<Slot, kSlots> m_slots;
    uint32_t m_nextVictim = 1;
};

// The detection check of one file read through `file`, which is never
// written. Gives what CheckImageBytes gives for the file's bytes (its size
// taken modulo 2^32, as a 32-bit view of it would be); a read error gives
// Clean. Reads the size only of files that begin like an executable.
CheckOutcome DetectInFile(RandomAccessFile& file);
