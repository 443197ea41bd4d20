#pragma once

#include "detect/paged_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// A file held in memory for the checks that read by offset, with the faults
// of a real one on request: a size larger than its bytes (the rest reads as
// zeros), a read error from some offset on, or bytes gone since the size
// was taken.
class MemoryFile final : public RandomAccessFile {
public:
    explicit MemoryFile(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes)), m_size(static_cast<int64_t>(m_bytes.size()))
    {
    }

    MemoryFile& WithSize(int64_t size)
    {
        m_size = size;
        return *this;
    }
    MemoryFile& FailingFrom(int64_t offset)
    {
        m_failFrom = offset;
        return *this;
    }
    MemoryFile& EndingAt(int64_t offset)
    {
        m_endAt = offset;
        return *this;
    }

    int64_t ReadAt(int64_t offset, uint8_t* into, uint32_t count) override
    {
        ++reads;
        if (m_failFrom && offset + count > *m_failFrom)
            return -1;
        const int64_t end = std::min(m_endAt.value_or(m_size), offset + int64_t{count});
        if (offset >= end)
            return 0;
        const int64_t stored = std::clamp<int64_t>(static_cast<int64_t>(m_bytes.size()), offset, end);
        if (stored > offset)
            std::memcpy(into, m_bytes.data() + offset, static_cast<size_t>(stored - offset));
        std::memset(into + (stored - offset), 0, static_cast<size_t>(end - stored));
        return end - offset;
    }

    int64_t Size() override
    {
        ++sizeCalls;
        return m_size;
    }

    int reads = 0;
    int sizeCalls = 0;

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_size;
    std::optional<int64_t> m_failFrom;
    std::optional<int64_t> m_endAt;
};
