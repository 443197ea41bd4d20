/*
 * Re-checks an image held in memory the way the detection rules do, to give the expected answer
 * for generated images. Validate reads the headers and maps the entry point to a file offset
 * through RvaToFileOffset and IsFileOffsetInImage. Check then runs CheckValidated, which follows
 * an address table from just before the entry point to a string record and hands it to
 * DecideAtStringRecord, which may patch the bytes when repair is asked for. Every read goes
 * through Reader, so any step that leaves the file throws OutsideFile, and Check reports it as
 * result 0 with the position in stoppedAt.
 */
#include "tests/support/reference_rules.h"

#include <array>
#include <cstring>

namespace reference {
namespace {

constexpr char kSignature[] = "uses windows; var sc:array";
// Must equal the number of characters of kSignature without its terminating zero, because
// FindSignature compares exactly this many bytes.
constexpr int64_t kSignatureLength = 26;

// Thrown by Reader with the requested position and length; Check turns it into the message in
// stoppedAt.
struct OutsideFile {
    int64_t at;
    int64_t count;
};

// Bounds-checked little-endian reads over the whole vector. Positions are
// exact 64-bit integers: nothing wraps, a position before the file or a
// value that runs past its end throws.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& file) : m_file(file) {}

    int64_t Size() const { return static_cast<int64_t>(m_file.size()); }

    // Tests at before subtracting, so Size() - at never goes negative; a count of zero at exactly
    // Size() passes. Example: in a 100-byte file, Require(98, 4) throws because 100 - 98 = 2 < 4.
    void Require(int64_t at, int64_t count) const
    {
        if (at < 0 || at > Size() || Size() - at < count)
            throw OutsideFile{at, count};
    }

    uint8_t U8(int64_t at) const
    {
        Require(at, 1);
        return m_file[static_cast<size_t>(at)];
    }

    uint16_t U16(int64_t at) const
    {
        Require(at, 2);
        return static_cast<uint16_t>(m_file[static_cast<size_t>(at)] |
                                     m_file[static_cast<size_t>(at) + 1] << 8);
    }

    uint32_t U32(int64_t at) const
    {
        Require(at, 4);
        uint32_t value = 0;
        // Builds the value from the highest byte down, so the bytes 01 02 03 04 give 0x04030201.
        for (int64_t n = 3; n >= 0; --n)
            value = value << 8 | m_file[static_cast<size_t>(at + n)];
        return value;
    }

private:
    const std::vector<uint8_t>& m_file;
};

struct Section {
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawPointer;
};

// Section headers follow the 0x18 fixed bytes of the NT headers plus the optional-header size read
// at nt + 0x14, and each is 40 bytes long.
Section ReadSection(const Reader& in, const View& view, uint32_t index)
{
    const int64_t table = int64_t{view.nt} + 0x18 + in.U16(int64_t{view.nt} + 0x14);
    const int64_t header = table + 40 * int64_t{index};
    // Only the fields read matter: a header whose unread tail lies past the
    // end of the file still counts.
    in.Require(header, 0x18);
    return Section{in.U32(header + 8), in.U32(header + 0x0C), in.U32(header + 0x10), in.U32(header + 0x14)};
}

// Rounds virtualSize up to the next multiple of alignment, and leaves it unchanged when alignment
// is zero. Example: 0x1234 with alignment 0x1000 gives (1 + 1) * 0x1000 = 0x2000; the product is
// formed in 64 bits and then cut to 32.
uint32_t RoundedSpan(uint32_t virtualSize, uint32_t alignment)
{
    if (alignment == 0 || virtualSize % alignment == 0)
        return virtualSize;
    const uint64_t multiples = uint64_t{virtualSize} / alignment + 1;
    return static_cast<uint32_t>(multiples * alignment);
}

// result is 0 when a rule does not match, 1 when the signature is found without repair, 2 after a
// repair, and -1 when repair is asked for but the bytes around the signature do not allow it; why
// names the step that decided.
struct Decision {
    int result;
    std::string why;
};

Decision DecideAtStringRecord(std::vector<uint8_t>& file, int64_t text, bool repair)
{
    const std::optional<int64_t> s = FindSignature(file, text);
    if (!s)
        return {0, "string record without signature"};
    if (!repair)
        return {1, "signature at " + std::to_string(*s)};

    const Reader in(file);
    const uint32_t size = static_cast<uint32_t>(file.size());
    const uint32_t o = static_cast<uint32_t>(*s - 4);
    // o lies four bytes before the signature, in 32-bit arithmetic; testing size < o first keeps
    // size - o from wrapping.
    if (size < o || size - o <= 4161)
        return {-1, "file ends too soon after the signature"};
    if (in.U8(*s + 4157) != 0xE8)
        return {-1, "no call byte"};
    // The five bytes overwritten below run up to signature + 4161, so all of them must lie in the
    // file.
    if (*s + 4162 > in.Size())
        return {-1, "file ends inside the call"};
    for (int64_t n = 0; n < 5; ++n)
        file[static_cast<size_t>(*s + 4157 + n)] = 0x90;
    // The patch is made in place in file, which is Check's own copy of the bytes.
    for (int64_t n = 0; n < 4076; ++n)
        file[static_cast<size_t>(*s + n)] = 0;
    return {2, "repaired at " + std::to_string(*s)};
}

Decision CheckValidated(std::vector<uint8_t>& file, const View& view, bool repair)
{
    const Reader in(file);
    const int64_t e = view.entry;
    const uint32_t b = in.U32(int64_t{view.nt} + 0x34);
    const uint32_t a = in.U32(int64_t{view.nt} + 0x28);
    // Example: base 0x400000 and the dword 0x401000 before the entry give d = 0x1000; the
    // subtraction is modulo 2^32.
    const uint32_t d = in.U32(e - 4) - b;
    if (!(d < b))
        return {0, "table address not below the image base"};
    // Signed comparison, so an entry RVA or a d with the top bit set counts as negative.
    if (!(static_cast<int32_t>(a) > static_cast<int32_t>(d)))
        return {0, "table not before the entry point"};
    // Example: entry RVA 0x2000 with d = 0x1000 puts the table 0x1000 bytes before the entry's
    // file offset e.
    const int64_t t = e - int64_t{static_cast<uint32_t>(a - d)};

    int64_t cursor = -1;
    // Tries the 48 dwords starting at t + 36, one byte apart, for the marker; cursor lands on the
    // byte just after it, at t + k + 40.
    for (int64_t k = 0; k < 48 && cursor < 0; ++k) {
        if (in.U32(t + 36 + k) == 0xC35DF8EB)
            cursor = t + k + 40;
    }
    if (cursor < 0)
        return {0, "no marker"};

    // Moves forward by growing strides (1, 2, 3 and so on) until three zero bytes are found, then
    // skips 7 past where they start. After 16 misses cursor has moved 136 bytes, and the walk goes
    // on from there.
    for (int64_t probe = 0; probe < 16; ++probe) {
        if (in.U8(cursor) == 0 && in.U8(cursor + 1) == 0 && in.U8(cursor + 2) == 0) {
            cursor += 7;
            break;
        }
        cursor += probe + 1;
    }

    // Declared outside the slot loop, so a later candidate resumes the block search where the
    // previous one stopped.
    int64_t blockOffset = 64;
    // The loop ends only through a return or a read that leaves the file.
    for (int64_t slot = cursor;; slot += 8) {
        const uint32_t v = in.U32(slot);
        if (v == 0)
            return {0, "end of address table"};
        // An address that no section holds maps to 0, so q becomes 8 and the reads go to the start
        // of the file.
        const int64_t q = int64_t{RvaToFileOffset(file, view, v - b)} + 8;
        const uint32_t value = in.U32(q);
        if (value == 0 || in.U32(q + 4) != 0x0000FFF0 || in.U32(q + 8) != value)
            continue;
        // Each 64-byte step whose dword differs from value is scanned, in steps of 8, from 56
        // bytes before it up to it, looking for 0xFFFFFFFF; the string record starts 8 bytes after
        // the first one found.
        for (; blockOffset < 1024; blockOffset += 64) {
            if (in.U32(q + blockOffset) == value)
                continue;
            for (int64_t at = q + blockOffset - 56; at <= q + blockOffset; at += 8) {
                if (in.U32(at) == 0xFFFFFFFF)
                    return DecideAtStringRecord(file, at + 8, repair);
            }
        }
    }
}

} // namespace

std::optional<View> Validate(const std::vector<uint8_t>& file)
{
    const Reader in(file);
    const uint32_t size = static_cast<uint32_t>(file.size());
    if (size == 0 || size <= 312)
        return std::nullopt;
    try {
        if (in.U16(0) != 0x5A4D)
            return std::nullopt;
        // Read as signed, so an offset with the top bit set is negative: it passes the half-size
        // test and then throws in Require, which rejects the file.
        const int32_t headerOffset = static_cast<int32_t>(in.U32(0x3C));
        if (headerOffset > static_cast<int32_t>(size) / 2)
            return std::nullopt;
        if (in.U32(headerOffset) != 0x00004550)
            return std::nullopt;
        View view;
        view.nt = static_cast<uint32_t>(headerOffset);
        const uint32_t optionalSize = in.U16(int64_t{view.nt} + 0x14);
        // Summed in 64 bits: the 24 fixed bytes of the NT headers plus the optional header must
        // fit in the file.
        if (uint64_t{size} < uint64_t{view.nt} + optionalSize + 24)
            return std::nullopt;
        view.sectionCount = in.U16(int64_t{view.nt} + 6);
        if (view.sectionCount == 0)
            return std::nullopt;
        const uint32_t entryRva = in.U32(int64_t{view.nt} + 0x28);
        if (entryRva == 0)
            return std::nullopt;
        const uint32_t entry = RvaToFileOffset(file, view, entryRva);
        if (!IsFileOffsetInImage(file, view, entry))
            return std::nullopt;
        view.entry = entry;
        return view;
    } catch (const OutsideFile&) {
        return std::nullopt;
    }
}

// Takes the first section whose virtual range, its size rounded up to the alignment at nt + 0x38,
// holds rva. Returns 0 when no section holds it or a header lies outside the file. Example: a
// section at 0x1000 with raw pointer 0x400 maps 0x1234 to 0x634.
uint32_t RvaToFileOffset(const std::vector<uint8_t>& file, const View& view, uint32_t rva)
{
    const Reader in(file);
    try {
        for (uint32_t index = 0; index < view.sectionCount; ++index) {
            const Section section = ReadSection(in, view, index);
            const uint32_t alignment = in.U32(int64_t{view.nt} + 0x38);
            const uint32_t end = section.virtualAddress + RoundedSpan(section.virtualSize, alignment);
            if (section.virtualAddress <= rva && rva < end)
                return section.rawPointer - section.virtualAddress + rva;
        }
    } catch (const OutsideFile&) {
    }
    return 0;
}

bool IsFileOffsetInImage(const std::vector<uint8_t>& file, const View& view, uint32_t offset)
{
    const Reader in(file);
    try {
        // An offset from 1 up to the first section's raw pointer lies in the headers and counts;
        // offset 0 never passes this test.
        if (offset > 0 && offset <= ReadSection(in, view, 0).rawPointer)
            return true;
        for (uint32_t index = 0; index < view.sectionCount; ++index) {
            const Section section = ReadSection(in, view, index);
            if (section.rawPointer <= offset && offset < section.rawPointer + section.rawSize)
                return true;
        }
    } catch (const OutsideFile&) {
    }
    return false;
}

std::optional<int64_t> FindSignature(const std::vector<uint8_t>& file, int64_t text)
{
    const Reader in(file);
    try {
        // Tries the starts from text to text + 53. A start whose 26 bytes would pass the end of
        // the file throws and ends the search without a match, since every later start would fail
        // too.
        for (int64_t start = text; start < text + 54; ++start) {
            in.Require(start, kSignatureLength);
            if (std::memcmp(file.data() + start, kSignature, kSignatureLength) == 0)
                return start;
        }
    } catch (const OutsideFile&) {
    }
    return std::nullopt;
}

// Takes file by value, so a repair changes only the copy returned in out.file; a file that fails
// Validate keeps result 0.
Outcome Check(std::vector<uint8_t> file, bool repair)
{
    Outcome out;
    if (const std::optional<View> view = Validate(file)) {
        try {
            Decision decision = CheckValidated(file, *view, repair);
            out.result = decision.result;
            out.stoppedAt = std::move(decision.why);
        } catch (const OutsideFile& outside) {
            out.result = 0;
            out.stoppedAt = "read of " + std::to_string(outside.count) + " bytes at " +
                            std::to_string(outside.at) + " outside the file";
        }
    } else {
        out.stoppedAt = "not an image";
    }
    out.file = std::move(file);
    return out;
}

bool IsSkippedExtension(std::u32string_view path)
{
    // Only the tail from the last dot is compared. A dot in a folder name when the file name has
    // none gives a tail containing a separator, which matches nothing.
    const size_t dot = path.rfind(U'.');
    if (path.empty() || dot == std::u32string_view::npos)
        return false;
    std::u32string extension;
    for (char32_t c : path.substr(dot))
        extension += (c >= U'A' && c <= U'Z') ? static_cast<char32_t>(c - U'A' + U'a') : c;
    return extension == U".cab" || extension == U".iso" || extension == U".gho" || extension == U".rar";
}

} // namespace reference
