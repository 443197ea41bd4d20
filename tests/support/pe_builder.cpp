/*
 * Builds the synthetic images described in the header as one byte vector plus the file offsets of
 * each placed part. BuildImage first computes offsets only: headers, then .text holding the table
 * area, marker, zero run, address table and entry point, then .data with one record per
 * Record-target entry planned by PlanRecord, then a filler .rsrc. It then fills the vector with
 * FillerByte, writes the DOS and NT headers and the section table, and last writes the infected
 * parts, calling WriteRecord for each planned record. Every write goes through PutBytes, so a part
 * placed past the vector throws std::logic_error instead of writing out of bounds.
 */
#include "tests/support/pe_builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view kSignatureText = "uses windows; var sc:array";
constexpr std::array<uint8_t, 4> kMarkerBytes = {0xEB, 0xF8, 0x5D, 0xC3};
constexpr uint32_t kOutsideEverySectionRva = 0x7FFF0000;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kFileAlignment = 0x200;
// Records beyond the first page of the file, so that cutting a file down to
// one page loses them.
constexpr uint32_t kDataStartAtLeast = 0x1000;
// Explicit sections never grow the file beyond this; larger raw ranges are
// meant to run past the end.
constexpr uint32_t kLargestGrownFile = 1u << 20;

// Rounds up to a multiple of alignment: 0x1F0 with 0x200 gives 0x200, and 0x200 stays 0x200.
uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

void PutBytes(std::vector<uint8_t>& bytes, size_t offset, const void* data, size_t count)
{
    // Checks the offset first and then the room left after it, so offset + count is never formed
    // and cannot wrap.
    if (offset > bytes.size() || bytes.size() - offset < count)
        throw std::logic_error("image part placed past the built bytes");
    std::memcpy(bytes.data() + offset, data, count);
}

// File offsets of one entry record; base is where V points, q is where the three-value test
// starts, and end is the first byte past what the record needs, which decides where the next
// record may start.
struct RecordPlan {
    uint32_t base = 0; // Q - 8
    uint32_t q = 0;
    std::optional<uint32_t> stringRecord;
    std::optional<uint32_t> signature;
    uint32_t end = 0;
};

RecordPlan PlanRecord(const TableEntryLayout& entry, uint32_t base)
{
    RecordPlan plan;
    plan.base = base;
    plan.q = base + 8;
    // The 968 bytes from Q reach past the last block start, Q + 960, which WriteRecord may write.
    plan.end = plan.q + 968;
    if (entry.stringRecord) {
        const StringRecordLayout& record = *entry.stringRecord;
        if (record.block < 1 || record.block > 15 || record.probe < 0 || record.probe > 7)
            throw std::logic_error("string record outside the probed blocks");
        // Probe p of block b lies at Q + 64b - 56 + 8p: the default block 2, probe 3 gives Q + 96,
        // and probe 7 lands on the block start Q + 64b itself.
        const uint32_t at =
            plan.q + 64u * static_cast<uint32_t>(record.block) - 56u + 8u * static_cast<uint32_t>(record.probe);
        plan.stringRecord = at;
        plan.end = std::max(plan.end, at + 8 + 80);
        if (record.signatureOffset) {
            if (*record.signatureOffset < 0)
                throw std::logic_error("negative signature offset");
            // S counts from just past the 8 bytes at the string record; the default offset 5 puts
            // S at the record + 13, and the end reserved below runs through S + 4178, past the
            // call byte at S + 4157.
            const uint32_t s = at + 8 + static_cast<uint32_t>(*record.signatureOffset);
            plan.signature = s;
            plan.end = std::max(plan.end, s + 4162 + 16);
        }
    }
    return plan;
}

void WriteRecord(std::vector<uint8_t>& bytes, const TableEntryLayout& entry, const RecordPlan& plan)
{
    const uint32_t d = entry.value;
    // Only Passes writes equal first and third values with the tag 0x0000FFF0; each other case
    // breaks exactly one of those conditions.
    switch (entry.test) {
    case RecordTest::Passes:
        Put32(bytes, plan.q, d);
        Put32(bytes, plan.q + 4, 0x0000FFF0);
        Put32(bytes, plan.q + 8, d);
        break;
    case RecordTest::ZeroValue:
        Put32(bytes, plan.q, 0);
        Put32(bytes, plan.q + 4, 0x0000FFF0);
        Put32(bytes, plan.q + 8, 0);
        break;
    case RecordTest::WrongTag:
        Put32(bytes, plan.q, d);
        Put32(bytes, plan.q + 4, 0x0000FFF1);
        Put32(bytes, plan.q + 8, d);
        break;
    case RecordTest::ThirdValueDiffers:
        Put32(bytes, plan.q, d);
        Put32(bytes, plan.q + 4, 0x0000FFF0);
        Put32(bytes, plan.q + 8, d + 1);
        break;
    }
    // Held blocks get d at their start; a start equal to the string record or overlapping the
    // signature text would overwrite them, so such layouts throw instead.
    for (int block : entry.blocksHoldingValue) {
        if (block < 1 || block > 15)
            throw std::logic_error("held block outside 1..15");
        const uint32_t start = plan.q + 64u * static_cast<uint32_t>(block);
        if (plan.stringRecord && *plan.stringRecord == start)
            throw std::logic_error("a block start cannot hold both d and the string record");
        if (plan.signature && start + 4 > *plan.signature && start < *plan.signature + kSignatureText.size())
            throw std::logic_error("a block start holding d would cut the signature");
        Put32(bytes, start, d);
    }
    if (plan.stringRecord) {
        // Probe 0 of block 1 is Q + 8, the third test value, so it can take the string record only
        // where the test value there may be replaced, which for Passes means d is already
        // 0xFFFFFFFF.
        if (*plan.stringRecord == plan.q + 8 && entry.test == RecordTest::Passes && d != 0xFFFFFFFF)
            throw std::logic_error("the first probe holds d, so it cannot hold the string record");
        Put32(bytes, *plan.stringRecord, 0xFFFFFFFF);
    }
    if (plan.signature) {
        PutBytes(bytes, *plan.signature, kSignatureText.data(), kSignatureText.size());
        if (entry.stringRecord->callByte)
            bytes.at(*plan.signature + 4157) = *entry.stringRecord->callByte;
    }
}

} // namespace

// Depends only on the offset, so padding added later by fileSize continues the same pattern; it
// repeats every 61 bytes.
uint8_t FillerByte(size_t offset)
{
    return static_cast<uint8_t>(0xA0 + offset % 61);
}

void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    const uint8_t le[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    PutBytes(bytes, offset, le, sizeof le);
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    const uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    PutBytes(bytes, offset, le, sizeof le);
}

// Reads little-endian, the order Put16 and Put32 write, with the same bounds check as PutBytes.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4)
        throw std::logic_error("read past the built bytes");
    const uint8_t* p = bytes.data() + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Triangular numbers: probe 2 gives 3 and probe 15 gives 120, so even the last probe plus the
// 7-byte step to the table stays under the 136 used without a zero run.
uint32_t ZeroRunProbeDistance(int probe)
{
    return static_cast<uint32_t>(probe * (probe + 1) / 2);
}

// The default entry carries a string record, so this and the helpers below reset it.
TableEntryLayout DecoyEntry(RecordTest test)
{
    TableEntryLayout entry;
    entry.test = test;
    entry.stringRecord.reset();
    return entry;
}

TableEntryLayout EntryWithoutStringRecord()
{
    TableEntryLayout entry;
    entry.stringRecord.reset();
    return entry;
}

TableEntryLayout EntryOutsideSections()
{
    TableEntryLayout entry;
    entry.target = TableEntryLayout::Target::OutsideSections;
    entry.stringRecord.reset();
    return entry;
}

TableEntryLayout EntryAtAddress(uint32_t address)
{
    TableEntryLayout entry;
    entry.target = TableEntryLayout::Target::Address;
    entry.address = address;
    entry.stringRecord.reset();
    return entry;
}

BuiltImage BuildImage(const ImageLayout& layout)
{
    // The NT headers may not overlap the 64-byte DOS header, whose field at 0x3C is written below.
    if (layout.headerOffset < 0x40)
        throw std::logic_error("NT headers must follow the DOS header");
    if (layout.markerIndex && (*layout.markerIndex < 0 || *layout.markerIndex > 200))
        throw std::logic_error("marker index out of range");
    if (layout.zeroRunProbe && (*layout.zeroRunProbe < 0 || *layout.zeroRunProbe > 15))
        throw std::logic_error("zero-run probe out of range");

    BuiltImage out;
    out.nt = layout.headerOffset;
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header: defaults give 0x80 + 0x18 + 0xE0 = 0x178, and three headers end at 0x1F0.
    out.sectionTable = out.nt + 0x18 + layout.optionalHeaderSize;
    const uint32_t headerCount = layout.sections ? static_cast<uint32_t>(layout.sections->size()) : 3;
    const uint32_t headersEnd = out.sectionTable + kSectionHeaderSize * headerCount;

    // Raw data starts no earlier than 0x400, so with the defaults .text is at file 0x400 and RVA
    // 0x1000.
    const uint32_t textRaw = std::max<uint32_t>(0x400, AlignUp(headersEnd, kFileAlignment));
    const uint32_t textVa = layout.textVirtualAddress.value_or(std::max<uint32_t>(0x1000, AlignUp(textRaw, 0x1000)));

    uint32_t tableEnd = 0;
    // Traced with the defaults: T = 0x440, marker at 0x468 (k = 4), P = 0x46C, zero run at 0x46F
    // (probe 2), table at 0x476, tableEnd 0x486 with one entry and terminator, and E = 0x4A0.
    if (layout.infected) {
        out.tableArea = textRaw + 0x40;
        const uint32_t k = layout.markerIndex ? static_cast<uint32_t>(*layout.markerIndex) : 0;
        if (layout.markerIndex)
            out.marker = out.tableArea + 36 + k;
        out.afterMarker = out.tableArea + 40 + k;
        if (layout.zeroRunProbe) {
            out.zeroRun = out.afterMarker + ZeroRunProbeDistance(*layout.zeroRunProbe);
            out.table = *out.zeroRun + 7;
        } else {
            out.table = out.afterMarker + 136;
        }
        // Each table slot is 8 bytes, of which only the first dword is written; the terminator
        // takes one more slot.
        tableEnd = out.table + 8 * static_cast<uint32_t>(layout.table.size()) + (layout.tableTerminated ? 8 : 0);
        out.entry = AlignUp(tableEnd + 16, 16);
    } else {
        out.entry = textRaw + 0x100;
    }
    // Keeps 0x40 bytes past E, then pads .text so .data starts at 0x1000 or later: defaults give
    // 0xE0, rounded to 0x200 and then widened to 0xC00.
    uint32_t textRawSize = AlignUp(out.entry + 0x40 - textRaw, kFileAlignment);
    if (textRaw + textRawSize < kDataStartAtLeast)
        textRawSize = kDataStartAtLeast - textRaw;
    const uint32_t dataRaw = textRaw + textRawSize;
    const uint32_t dataVa = textVa + AlignUp(textRawSize, 0x1000);

    std::vector<RecordPlan> plans(layout.table.size());
    // Records start 0x20 into .data and each next one at the 16-aligned end of the last; the
    // default record has base 0x1020, Q 0x1028, string record 0x1088, S 0x1095 and end 0x20E7.
    uint32_t cursor = dataRaw + 0x20;
    if (layout.infected) {
        for (size_t n = 0; n < layout.table.size(); ++n) {
            if (layout.table[n].target != TableEntryLayout::Target::Record)
                continue;
            plans[n] = PlanRecord(layout.table[n], cursor);
            cursor = AlignUp(plans[n].end, 16);
        }
    }
    // Defaults give 0x10F0 rounded to 0x1200, so .rsrc lies at file 0x2200 and RVA 0x4000.
    const uint32_t dataRawSize = AlignUp(std::max<uint32_t>(cursor - dataRaw, kFileAlignment), kFileAlignment);
    const uint32_t rsrcRaw = dataRaw + dataRawSize;
    const uint32_t rsrcVa = dataVa + AlignUp(dataRawSize, 0x1000);
    const uint32_t rsrcRawSize = kFileAlignment;

    // Explicit sections replace the three headers, but the offsets computed above do not depend on
    // them.
    out.sections = layout.sections.value_or(std::vector<SectionLayout>{
        {textVa, textRawSize, textRaw, textRawSize},
        {dataVa, dataRawSize, dataRaw, dataRawSize},
        {rsrcVa, 0x180, rsrcRaw, rsrcRawSize},
    });
    // The default A maps E's place in .text to its RVA: 0x1000 + 0xA0 = 0x10A0.
    out.entryRva = layout.entryRva.value_or(textVa + (out.entry - textRaw));

    // The file covers the headers and the laid-out .rsrc, and grows to each section's raw end up
    // to 1 MiB; larger raw ends stay past the end of the file.
    uint32_t naturalSize = std::max(headersEnd, rsrcRaw + rsrcRawSize);
    for (const SectionLayout& section : out.sections) {
        const uint64_t end = uint64_t{section.rawPointer} + section.rawSize;
        if (end <= kLargestGrownFile)
            naturalSize = std::max(naturalSize, static_cast<uint32_t>(end));
    }
    std::vector<uint8_t>& bytes = out.bytes;
    bytes.resize(naturalSize);
    for (size_t n = 0; n < bytes.size(); ++n)
        bytes[n] = FillerByte(n);

    // DOS header.
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The stored offset may disagree with where the headers really are; a negative override is
    // stored as its 32-bit two's complement.
    Put32(bytes, 0x3C, static_cast<uint32_t>(layout.headerOffsetField.value_or(static_cast<int32_t>(layout.headerOffset))));

    // NT headers: only the fields the rules read, plus enough of the usual
    // ones that the image looks ordinary where they fit.
    const uint32_t nt = out.nt;
    const uint32_t optionalEnd = 0x18 + layout.optionalHeaderSize;
    // Optional-header fields are written only when they fit inside the declared
    // optionalHeaderSize, since the section table starts right after it.
    auto putOptional16 = [&](uint32_t field, uint16_t value) {
        if (field + 2 <= optionalEnd)
            Put16(bytes, nt + field, value);
    };
    auto putOptional32 = [&](uint32_t field, uint32_t value) {
        if (field + 4 <= optionalEnd)
            Put32(bytes, nt + field, value);
    };
    // PE signature, i386 machine, zeroed time stamp and symbol fields; the section count may be
    // overridden to disagree with the headers written.
    Put32(bytes, nt, 0x00004550);
    Put16(bytes, nt + 4, 0x014C);
    Put16(bytes, nt + 6, layout.sectionCount.value_or(static_cast<uint16_t>(out.sections.size())));
    Put32(bytes, nt + 8, 0);
    Put32(bytes, nt + 0x0C, 0);
    Put32(bytes, nt + 0x10, 0);
    Put16(bytes, nt + 0x14, layout.optionalHeaderSize);
    Put16(bytes, nt + 0x16, 0x0102);
    putOptional16(0x18, 0x010B);
    putOptional32(0x3C, kFileAlignment);
    putOptional32(0x50, rsrcVa + 0x1000);
    putOptional32(0x54, textRaw);
    // Written whatever the optional header size; where a short one puts them inside the section
    // table, the section headers written next overwrite them.
    Put32(bytes, nt + 0x28, out.entryRva);
    Put32(bytes, nt + 0x34, layout.imageBase);
    Put32(bytes, nt + 0x38, layout.sectionAlignment);

    static const char* const kNames[] = {".text", ".data", ".rsrc"};
    for (size_t n = 0; n < out.sections.size(); ++n) {
        const SectionLayout& section = out.sections[n];
        const size_t header = out.sectionTable + kSectionHeaderSize * n;
        // Headers past the third keep an all-zero name.
        char name[8] = {};
        if (n < 3)
            std::memcpy(name, kNames[n], std::strlen(kNames[n]));
        PutBytes(bytes, header, name, sizeof name);
        Put32(bytes, header + 8, section.virtualSize);
        Put32(bytes, header + 0x0C, section.virtualAddress);
        Put32(bytes, header + 0x10, section.rawSize);
        Put32(bytes, header + 0x14, section.rawPointer);
        std::memset(bytes.data() + header + 0x18, 0, 12);
        // The first header gets code, execute and read characteristics, the others initialized
        // data, read and write.
        Put32(bytes, header + 0x24, n == 0 ? 0x60000020 : 0xC0000040);
    }

    if (layout.infected) {
        // The dword just before E holds the table pointer, by default the VA of T: 0x400000 +
        // 0x1000 + 0x40 = 0x401040.
        Put32(bytes, out.entry - 4, layout.tablePointer.value_or(layout.imageBase + textVa + (out.tableArea - textRaw)));
        if (out.marker)
            PutBytes(bytes, *out.marker, kMarkerBytes.data(), kMarkerBytes.size());
        if (out.zeroRun)
            std::memset(bytes.data() + *out.zeroRun, 0, 3);

        for (size_t n = 0; n < layout.table.size(); ++n) {
            const TableEntryLayout& entry = layout.table[n];
            BuiltEntry built;
            switch (entry.target) {
            case TableEntryLayout::Target::Record:
                // V is the VA of the record base, so V minus image base and dataVa, plus dataRaw,
                // lands back on base; the default is 0x402020.
                built.address = layout.imageBase + dataVa + (plans[n].base - dataRaw);
                built.q = plans[n].q;
                built.stringRecord = plans[n].stringRecord;
                built.signature = plans[n].signature;
                WriteRecord(bytes, entry, plans[n]);
                break;
            case TableEntryLayout::Target::OutsideSections:
                built.address = layout.imageBase + kOutsideEverySectionRva;
                break;
            case TableEntryLayout::Target::Address:
                built.address = entry.address;
                break;
            }
            Put32(bytes, out.table + 8 * n, built.address);
            // Only the first entry carrying a signature fills the image-level q, stringRecord and
            // signature.
            if (built.signature && !out.signature) {
                out.q = built.q;
                out.stringRecord = built.stringRecord;
                out.signature = built.signature;
            }
            out.entries.push_back(built);
        }
        if (layout.tableTerminated)
            Put32(bytes, tableEnd - 8, 0);
    }

    // Applied last, so a smaller size cuts off parts already written and a larger one pads from
    // the old end; the recorded positions stay as computed.
    if (layout.fileSize) {
        const size_t oldSize = bytes.size();
        bytes.resize(*layout.fileSize);
        for (size_t n = oldSize; n < bytes.size(); ++n)
            bytes[n] = FillerByte(n);
    }
    return out;
}

std::vector<uint8_t> MakeInfectedImage()
{
    return BuildImage(ImageLayout{}).bytes;
}

std::vector<uint8_t> MakeUnrepairableImage()
{
    ImageLayout layout;
    layout.table.front().stringRecord->callByte.reset();
    return BuildImage(layout).bytes;
}

std::vector<uint8_t> MakeCleanImage()
{
    ImageLayout layout;
    layout.infected = false;
    return BuildImage(layout).bytes;
}
