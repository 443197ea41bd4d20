/*
 * Draws random image layouts for BuildImage and random damage for the bytes it builds.
 * RandomLayout mostly keeps the default infected layout and overrides single knobs with odd
 * values, sometimes replacing the table with entries from RandomEntry, which uses
 * RandomStringRecord and steers clear of the string record placements WriteRecord rejects. Mutate
 * takes a BuiltImage and its bytes, writes a few bytes or dwords at offsets InterestingOffset
 * draws near the parts the image records, may truncate, and returns the changes as text in the
 * order applied.
 */
#include "tests/support/random_images.h"

#include <algorithm>
#include <sstream>

StringRecordLayout RandomStringRecord(Random& random)
{
    StringRecordLayout record;
    record.block = 1 + static_cast<int>(random.Below(15));
    record.probe = static_cast<int>(random.Below(8));
    // Block 1 probe 0 is Q + 8, which WriteRecord rejects for a passing record unless d is
    // 0xFFFFFFFF; RandomEntry restores that pair only for that d.
    if (record.block == 1 && record.probe == 0)
        record.probe = 1;
    if (random.Percent(10))
        record.signatureOffset.reset();
    else
        record.signatureOffset = random.Percent(70) ? static_cast<int>(random.Below(54))
                                                    : static_cast<int>(50 + random.Below(8));
    // The replacement call bytes 0x00 and 0x90 both differ from 0xE8.
    if (random.Percent(15)) {
        if (random.Percent(50))
            record.callByte.reset();
        else
            record.callByte = random.Pick<uint8_t>({0x00, 0x90});
    }
    return record;
}

TableEntryLayout RandomEntry(Random& random)
{
    switch (random.Below(8)) {
    case 0:
        return DecoyEntry(random.Pick({RecordTest::ZeroValue, RecordTest::WrongTag, RecordTest::ThirdValueDiffers}));
    case 1:
        return EntryWithoutStringRecord();
    case 2:
        return EntryOutsideSections();
    case 3:
        return EntryAtAddress(static_cast<uint32_t>(random.Next()));
    default: {
        TableEntryLayout entry;
        entry.stringRecord = RandomStringRecord(random);
        if (random.Percent(20))
            entry.value = random.Pick<uint32_t>({0xFFFFFFFF, 1, 0x0000FFF0, 0x13572468});
        if (random.Percent(25)) {
            const int held = 1 + static_cast<int>(random.Below(15));
            // A held block start equals the string record only when the probe is 7 and the blocks
            // match, e.g. block 3 probe 7 gives 192 - 56 + 56 = 192; such a pick is dropped since
            // WriteRecord throws on it.
            if (64 * held != 64 * entry.stringRecord->block - 56 + 8 * entry.stringRecord->probe)
                entry.blocksHoldingValue.push_back(held);
        }
        // With d = 0xFFFFFFFF the record test itself writes 0xFFFFFFFF at Q + 8, so block 1 probe
        // 0 is accepted there.
        if (entry.value == 0xFFFFFFFF && random.Percent(50)) {
            entry.stringRecord->block = 1;
            entry.stringRecord->probe = 0;
        }
        return entry;
    }
    }
}

ImageLayout RandomLayout(Random& random)
{
    ImageLayout layout;
    // A small clean image: one header ends the section table at 0x40 + 0x18 + 0x60 + 40 = 0xE0,
    // and the section's raw data ends at 0x100 + 0x39 = 313, so the file is one byte short of,
    // exactly at, or one byte past that end.
    if (random.Percent(8)) {
        layout.infected = false;
        layout.headerOffset = 0x40;
        layout.optionalHeaderSize = 0x60;
        layout.sections = std::vector<SectionLayout>{{0x1000, 0x100, 0x100, 0x39}};
        layout.entryRva = 0x1010;
        layout.fileSize = 313 + random.Below(3) - 1;
        return layout;
    }
    // The other knobs take extreme values: zero or tiny optional headers and alignments, image
    // bases and RVAs near the top of the 32-bit range, and section counts that disagree with the
    // headers.
    if (random.Percent(20))
        layout.headerOffset = random.Pick<uint32_t>({0x40, 0x100, 0x800, 0x1000});
    if (random.Percent(15))
        layout.optionalHeaderSize = random.Pick<uint16_t>({0, 0x28, 0x60, 0xF0, 0x400});
    if (random.Percent(15))
        layout.sectionAlignment = random.Pick<uint32_t>({0, 1, 0x180, 0x200, 0x10000, 0x80000000u});
    if (random.Percent(15))
        layout.imageBase = random.Pick<uint32_t>({0x1000, 0x1041, 0x10000000, 0x80000000u, 0xFFFF0000u});
    if (random.Percent(8))
        layout.textVirtualAddress = random.Pick<uint32_t>({0x7FFFFF00, 0x7FFFFF80, 0xFFFFF000u, 0xFFFFFF70u});
    if (random.Percent(10))
        layout.sectionCount = random.Pick<uint16_t>({1, 2, 4, 40, 0xFFFF});
    if (random.Percent(10))
        layout.markerIndex.reset();
    else if (random.Percent(60))
        layout.markerIndex = static_cast<int>(random.Below(52));
    if (random.Percent(25))
        layout.zeroRunProbe.reset();
    else if (random.Percent(60))
        layout.zeroRunProbe = static_cast<int>(random.Below(16));
    if (random.Percent(60)) {
        layout.table.clear();
        const uint32_t count = 1 + random.Below(4);
        for (uint32_t n = 0; n < count; ++n)
            layout.table.push_back(RandomEntry(random));
    }
    layout.tableTerminated = random.Percent(92);
    return layout;
}

// Each pair is a start offset and a length, covering the DOS and NT headers, the section table,
// the table pointer before E, the marker window around T + 36 + k, the zero-run probes after P,
// the address table and, per entry, the record, the string record and the call byte at S + 4157.
std::vector<std::pair<uint32_t, uint32_t>> InterestingRanges(const BuiltImage& image)
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges = {
        {0, 0x40},
        {image.nt, 0x40},
        {image.sectionTable, 40 * static_cast<uint32_t>(image.sections.size())},
        {image.entry - 8, 12},
        {image.tableArea + 30, 60},
        {image.afterMarker, 140},
        {image.table, 8 * static_cast<uint32_t>(image.entries.size()) + 8},
    };
    for (const BuiltEntry& entry : image.entries) {
        if (entry.q)
            ranges.push_back({*entry.q - 8, 1000});
        if (entry.stringRecord)
            ranges.push_back({*entry.stringRecord - 8, 100});
        if (entry.signature)
            ranges.push_back({*entry.signature + 4150, 16});
    }
    return ranges;
}

uint32_t InterestingOffset(Random& random, const BuiltImage& image)
{
    const auto ranges = InterestingRanges(image);
    const auto& range = ranges[random.Below(static_cast<uint32_t>(ranges.size()))];
    // A zero-length range, such as an empty section table, still yields its start offset.
    return range.first + random.Below(std::max<uint32_t>(range.second, 1));
}

std::string Mutate(Random& random, const BuiltImage& image, std::vector<uint8_t>& bytes)
{
    std::ostringstream log;
    const uint32_t count = random.Below(4);
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t at = InterestingOffset(random, image);
        // Offsets past a truncated end are skipped rather than written.
        if (at >= bytes.size())
            continue;
        if (random.Percent(50)) {
            const uint8_t value = random.Percent(50) ? random.Pick<uint8_t>({0, 0xFF, 0xE8, 0xEB, 0x90, 0x01})
                                                     : static_cast<uint8_t>(random.Next());
            log << " byte[" << at << "]=" << int{value};
            bytes[at] = value;
        } else if (at + 4 <= bytes.size()) {
            // Needs four bytes inside the file, otherwise the change is dropped; the fixed values
            // include the tag, the default d, the marker bytes as a little-endian dword and the
            // default image base plus 0x1000.
            const uint32_t value = random.Pick<uint32_t>(
                {0u, 0xFFFFFFFFu, 0x0000FFF0u, 0x5AA5F00Du, 0xC35DF8EBu, 0x80000000u, 0x00401000u,
                 static_cast<uint32_t>(random.Next()), static_cast<uint32_t>(random.Below(0x3000))});
            log << " dword[" << at << "]=" << value;
            Put32(bytes, at, value);
        }
    }
    if (random.Percent(25)) {
        uint32_t end = 0;
        // Cuts relative to S land at and around the end of the 26-byte signature text and around
        // the call byte at S + 4157.
        if (image.signature && random.Percent(50))
            end = *image.signature + random.Pick<uint32_t>({0, 20, 25, 26, 4156, 4157, 4158, 4160, 4161, 4162, 4163});
        else if (random.Percent(50))
            end = InterestingOffset(random, image);
        else
            end = random.Below(static_cast<uint32_t>(bytes.size()));
        // Only shrinks; an end at or past the size leaves the bytes alone and is not logged.
        if (end < bytes.size()) {
            log << " size=" << end;
            bytes.resize(end);
        }
    }
    return log.str();
}
