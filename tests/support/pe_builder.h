#pragma once

// Synthetic 32-bit executable images for the detection tests. The infected
// layout is byte data only: a table pointer, the marker bytes EB F8 5D C3, a
// zero run, an address table, entry records, string records carrying the
// signature text and a lone 0xE8 byte. Every byte not placed on purpose is
// filler from FillerByte(), whose values (0xA0..0xDC) never include 0x00,
// 0xFF, 0x90, 0xE8 or 0xEB, so filler never forms a marker, a zero run, a
// string record or a call by accident, and every byte a repair writes
// differs from what it replaces.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct SectionLayout {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawPointer = 0;
    uint32_t rawSize = 0;
};

// How an entry record answers the three-value test at Q.
enum class RecordTest {
    Passes,            // d, 0x0000FFF0, d
    ZeroValue,         // 0, 0x0000FFF0, 0
    WrongTag,          // d, 0x0000FFF1, d
    ThirdValueDiffers, // d, 0x0000FFF0, d + 1
};

// A 0xFFFFFFFF string record inside the probed blocks of one entry record.
struct StringRecordLayout {
    int block = 2; // 1..15: the block whose eight probes hold the record
    int probe = 3; // 0..7: 0 is 56 bytes before the block start, 7 the start itself
    std::optional<int> signatureOffset = 5; // into the record's text; none: no signature
    std::optional<uint8_t> callByte = 0xE8; // at S + 4157 when there is a signature; none: filler
};

struct TableEntryLayout {
    enum class Target {
        Record,          // V leads to an entry record laid out in the data section
        OutsideSections, // V - B lies in no section, so Q falls on file offset 8
        Address,         // V is `address` as given
    };
    Target target = Target::Record;
    uint32_t address = 0;
    RecordTest test = RecordTest::Passes;
    uint32_t value = 0x5AA5F00D;        // d
    std::vector<int> blocksHoldingValue; // block starts (1..15) that hold d and are passed over
    std::optional<StringRecordLayout> stringRecord = StringRecordLayout{};
};

TableEntryLayout DecoyEntry(RecordTest test);
TableEntryLayout EntryWithoutStringRecord(); // passes the record test, uses up the block offsets
TableEntryLayout EntryOutsideSections();
TableEntryLayout EntryAtAddress(uint32_t address);

// The knobs. The defaults give an infected image that detection reports and
// repair fixes; with `infected` false only headers and filler sections remain.
struct ImageLayout {
    bool infected = true;
    uint32_t headerOffset = 0x80;                // where the NT headers are placed
    std::optional<int32_t> headerOffsetField;    // value written at 0x3C; default headerOffset
    uint16_t optionalHeaderSize = 0xE0;
    std::optional<uint16_t> sectionCount;        // default: the number of headers written
    std::optional<std::vector<SectionLayout>> sections; // default: .text, .data, .rsrc of the layout
    uint32_t sectionAlignment = 0x1000;
    std::optional<uint32_t> textVirtualAddress;  // RVA of the first laid-out section; the others follow
    uint32_t imageBase = 0x00400000;
    std::optional<uint32_t> entryRva;            // default: the layout's entry point
    std::optional<uint32_t> tablePointer;        // default: image base + RVA of the table area
    std::optional<int> markerIndex = 4;          // k in T + 36 + k; none: no marker
    std::optional<int> zeroRunProbe = 2;         // 0..15; none: the table follows 136 bytes on
    std::vector<TableEntryLayout> table = {TableEntryLayout{}};
    bool tableTerminated = true;
    std::optional<uint32_t> fileSize;            // cut short or padded with filler
};

struct BuiltEntry {
    uint32_t address = 0;              // V as written
    std::optional<uint32_t> q;         // record position plus 8, for Target::Record
    std::optional<uint32_t> stringRecord;
    std::optional<uint32_t> signature; // S
};

// The image and where its parts lie, as file offsets. Positions describe the
// layout before `fileSize` is applied, so they may lie past a cut-short end.
struct BuiltImage {
    std::vector<uint8_t> bytes;
    uint32_t nt = 0;
    uint32_t sectionTable = 0;
    std::vector<SectionLayout> sections; // the headers written
    uint32_t entry = 0;                // E
    uint32_t entryRva = 0;             // A
    uint32_t tableArea = 0;            // T
    std::optional<uint32_t> marker;
    uint32_t afterMarker = 0;          // P before the zero-run probes
    std::optional<uint32_t> zeroRun;
    uint32_t table = 0;                // the first address-table entry
    std::vector<BuiltEntry> entries;
    // The first entry that carries a signature.
    std::optional<uint32_t> q;
    std::optional<uint32_t> stringRecord;
    std::optional<uint32_t> signature; // S
};

BuiltImage BuildImage(const ImageLayout& layout);

uint8_t FillerByte(size_t offset);
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset);

// Offset of probe n (0..15) of the zero-run search, counted from the byte
// after the marker: 0, 1, 3, 6, 10, ...
uint32_t ZeroRunProbeDistance(int probe);

std::vector<uint8_t> MakeInfectedImage();     // detection 1, repair 2
std::vector<uint8_t> MakeUnrepairableImage(); // detection 1, repair -1: no 0xE8 at S + 4157
std::vector<uint8_t> MakeCleanImage();        // a valid image that holds no infection
