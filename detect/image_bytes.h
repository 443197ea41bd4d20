#pragma once

#include <cstdint>

// Supplies the bytes of a file that is not held in memory whole.
class ByteSource {
public:
    // Points at `count` bytes from `offset`, a range that lies inside the file
    // (and `count` is at most 4); nullptr when they cannot be read. The bytes
    // stay valid until the next call.
    virtual const uint8_t* At(int64_t offset, uint32_t count) = 0;

protected:
    ~ByteSource() = default;
};

// The bytes of one file, mapped or read on demand from a ByteSource,
// reachable only through checked reads and writes. Positions are signed 64-bit offsets from the first byte, so that
// arithmetic on untrusted 32-bit fields can run before or past the file
// without wrapping; any access that does not lie wholly inside the file
// fails and touches nothing. Multi-byte values are little-endian.
class ImageBytes {
public:
    ImageBytes(uint8_t* base, uint32_t size) : m_base(base), m_size(size), m_writable(true) {}

    // A file of `size` bytes read through `source`; never writable.
    ImageBytes(ByteSource& source, uint32_t size) : m_source(&source), m_size(size), m_writable(false) {}

    static ImageBytes ReadOnly(const uint8_t* base, uint32_t size)
    {
        ImageBytes bytes(const_cast<uint8_t*>(base), size);
        bytes.m_writable = false;
        return bytes;
    }

    ImageBytes AsReadOnly() const
    {
        ImageBytes bytes = *this;
        bytes.m_writable = false;
        return bytes;
    }

    uint32_t Size() const { return m_size; }

    bool Contains(int64_t offset, uint32_t count) const
    {
        return (m_base != nullptr || m_source != nullptr) && offset >= 0 && offset <= m_size &&
               static_cast<int64_t>(m_size) - offset >= count;
    }

    bool ReadU8(int64_t offset, uint8_t& out) const
    {
        const uint8_t* p = Locate(offset, 1);
        if (p == nullptr)
            return false;
        out = p[0];
        return true;
    }

    bool ReadU16(int64_t offset, uint16_t& out) const
    {
        const uint8_t* p = Locate(offset, 2);
        if (p == nullptr)
            return false;
        out = static_cast<uint16_t>(p[0] | (p[1] << 8));
        return true;
    }

    bool ReadU32(int64_t offset, uint32_t& out) const
    {
        const uint8_t* p = Locate(offset, 4);
        if (p == nullptr)
            return false;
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
    const uint8_t* Locate(int64_t offset, uint32_t count) const
    {
        if (!Contains(offset, count))
            return nullptr;
        if (m_base != nullptr)
            return m_base + offset;
        return m_source->At(offset, count);
    }

    uint8_t* m_base = nullptr;
    ByteSource* m_source = nullptr;
    uint32_t m_size;
    bool m_writable;
};
