#pragma once

#include <cstdint>

// The bytes of one mapped file, reachable only through checked reads and
// writes. Positions are signed 64-bit offsets from the first byte, so that
// arithmetic on untrusted 32-bit fields can run before or past the file
// without wrapping; any access that does not lie wholly inside the file
// fails and touches nothing. Multi-byte values are little-endian.
class ImageBytes {
public:
    ImageBytes(uint8_t* base, uint32_t size) : m_base(base), m_size(size), m_writable(true) {}

    static ImageBytes ReadOnly(const uint8_t* base, uint32_t size)
    {
        ImageBytes bytes(const_cast<uint8_t*>(base), size);
        bytes.m_writable = false;
        return bytes;
    }

    const uint8_t* Base() const { return m_base; }
    uint32_t Size() const { return m_size; }

    bool Contains(int64_t offset, uint32_t count) const
    {
        return m_base != nullptr && offset >= 0 && offset <= m_size &&
               static_cast<int64_t>(m_size) - offset >= count;
    }

    bool ReadU8(int64_t offset, uint8_t& out) const
    {
        if (!Contains(offset, 1))
            return false;
        out = m_base[offset];
        return true;
    }

    bool ReadU16(int64_t offset, uint16_t& out) const
    {
        if (!Contains(offset, 2))
            return false;
        const uint8_t* p = m_base + offset;
        out = static_cast<uint16_t>(p[0] | (p[1] << 8));
        return true;
    }

    bool ReadU32(int64_t offset, uint32_t& out) const
    {
        if (!Contains(offset, 4))
            return false;
        const uint8_t* p = m_base + offset;
        out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        return true;
    }

    bool Fill(int64_t offset, uint8_t value, uint32_t count)
    {
        if (!m_writable || !Contains(offset, count))
            return false;
        for (uint32_t n = 0; n < count; ++n)
            m_base[offset + n] = value;
        return true;
    }

private:
    uint8_t* m_base;
    uint32_t m_size;
    bool m_writable;
};
