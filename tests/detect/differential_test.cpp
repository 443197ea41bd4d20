// Generated images, mutated where the rules are fragile, checked against the
// plain rendering of the same rules in tests/support/reference_rules.

#include "detect/image_view.h"
#include "detect/virus_check.h"
#include "tests/support/pe_builder.h"
#include "tests/support/reference_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A fixed generator, so a failing iteration is reproduced by its number on
// every platform (the standard distributions differ between libraries).
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}

    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(Next() % bound); }
    bool Percent(uint32_t chance) { return Below(100) < chance; }

    template <typename T>
    T Pick(std::initializer_list<T> values)
    {
        return values.begin()[Below(static_cast<uint32_t>(values.size()))];
    }

private:
    uint64_t m_state;
};

StringRecordSpec RandomStringRecord(Random& random)
{
    StringRecordSpec record;
    record.block = 1 + static_cast<int>(random.Below(15));
    record.probe = static_cast<int>(random.Below(8));
    if (record.block == 1 && record.probe == 0)
        record.probe = 1;
    if (random.Percent(10))
        record.signatureOffset.reset();
    else
        record.signatureOffset = random.Percent(70) ? static_cast<int>(random.Below(54))
                                                    : static_cast<int>(50 + random.Below(8));
    if (random.Percent(15)) {
        if (random.Percent(50))
            record.callByte.reset();
        else
            record.callByte = random.Pick<uint8_t>({0x00, 0x90});
    }
    return record;
}

TableEntrySpec RandomEntry(Random& random)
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
        TableEntrySpec entry;
        entry.stringRecord = RandomStringRecord(random);
        if (random.Percent(20))
            entry.value = random.Pick<uint32_t>({0xFFFFFFFF, 1, 0x0000FFF0, 0x13572468});
        if (random.Percent(25)) {
            const int held = 1 + static_cast<int>(random.Below(15));
            if (64 * held != 64 * entry.stringRecord->block - 56 + 8 * entry.stringRecord->probe)
                entry.blocksHoldingValue.push_back(held);
        }
        if (entry.value == 0xFFFFFFFF && random.Percent(50)) {
            entry.stringRecord->block = 1;
            entry.stringRecord->probe = 0;
        }
        return entry;
    }
    }
}

ImageSpec RandomSpec(Random& random)
{
    ImageSpec spec;
    if (random.Percent(8)) {
        spec.infected = false;
        spec.headerOffset = 0x40;
        spec.optionalHeaderSize = 0x60;
        spec.sections = std::vector<SectionSpec>{{0x1000, 0x100, 0x100, 0x39}};
        spec.entryRva = 0x1010;
        spec.fileSize = 313 + random.Below(3) - 1;
        return spec;
    }
    if (random.Percent(20))
        spec.headerOffset = random.Pick<uint32_t>({0x40, 0x100, 0x800, 0x1000});
    if (random.Percent(15))
        spec.optionalHeaderSize = random.Pick<uint16_t>({0, 0x28, 0x60, 0xF0, 0x400});
    if (random.Percent(15))
        spec.sectionAlignment = random.Pick<uint32_t>({0, 1, 0x180, 0x200, 0x10000, 0x80000000u});
    if (random.Percent(15))
        spec.imageBase = random.Pick<uint32_t>({0x1000, 0x1041, 0x10000000, 0x80000000u, 0xFFFF0000u});
    if (random.Percent(8))
        spec.textVirtualAddress = random.Pick<uint32_t>({0x7FFFFF00, 0x7FFFFF80, 0xFFFFF000u, 0xFFFFFF70u});
    if (random.Percent(10))
        spec.sectionCount = random.Pick<uint16_t>({1, 2, 4, 40, 0xFFFF});
    if (random.Percent(10))
        spec.markerIndex.reset();
    else if (random.Percent(60))
        spec.markerIndex = static_cast<int>(random.Below(52));
    if (random.Percent(25))
        spec.zeroRunProbe.reset();
    else if (random.Percent(60))
        spec.zeroRunProbe = static_cast<int>(random.Below(16));
    if (random.Percent(60)) {
        spec.table.clear();
        const uint32_t count = 1 + random.Below(4);
        for (uint32_t n = 0; n < count; ++n)
            spec.table.push_back(RandomEntry(random));
    }
    spec.tableTerminated = random.Percent(92);
    return spec;
}

// Offsets worth disturbing: the fields and structures every rule reads.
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
    return range.first + random.Below(std::max<uint32_t>(range.second, 1));
}

std::string Mutate(Random& random, const BuiltImage& image, std::vector<uint8_t>& bytes)
{
    std::ostringstream log;
    const uint32_t count = random.Below(4);
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t at = InterestingOffset(random, image);
        if (at >= bytes.size())
            continue;
        if (random.Percent(50)) {
            const uint8_t value = random.Percent(50) ? random.Pick<uint8_t>({0, 0xFF, 0xE8, 0xEB, 0x90, 0x01})
                                                     : static_cast<uint8_t>(random.Next());
            log << " byte[" << at << "]=" << int{value};
            bytes[at] = value;
        } else if (at + 4 <= bytes.size()) {
            const uint32_t value = random.Pick<uint32_t>(
                {0u, 0xFFFFFFFFu, 0x0000FFF0u, 0x5AA5F00Du, 0xC35DF8EBu, 0x80000000u, 0x00401000u,
                 static_cast<uint32_t>(random.Next()), static_cast<uint32_t>(random.Below(0x3000))});
            log << " dword[" << at << "]=" << value;
            Put32(bytes, at, value);
        }
    }
    if (random.Percent(25)) {
        uint32_t end = 0;
        if (image.signature && random.Percent(50))
            end = *image.signature + random.Pick<uint32_t>({0, 20, 25, 26, 4156, 4157, 4158, 4160, 4161, 4162, 4163});
        else if (random.Percent(50))
            end = InterestingOffset(random, image);
        else
            end = random.Below(static_cast<uint32_t>(bytes.size()));
        if (end < bytes.size()) {
            log << " size=" << end;
            bytes.resize(end);
        }
    }
    return log.str();
}

std::string Describe(const std::optional<ImageView>& view)
{
    if (!view)
        return "invalid";
    std::ostringstream out;
    out << "nt " << view->nt << " sections " << view->sectionCount << " entry " << view->entry;
    return out.str();
}

std::string Describe(const std::optional<reference::View>& view)
{
    if (!view)
        return "invalid";
    std::ostringstream out;
    out << "nt " << view->nt << " sections " << view->sectionCount << " entry " << view->entry;
    return out.str();
}

uint32_t FieldOrZero(const std::vector<uint8_t>& bytes, int64_t at)
{
    if (at < 0 || at + 4 > static_cast<int64_t>(bytes.size()))
        return 0;
    return Get32(bytes, static_cast<size_t>(at));
}

// Addresses around every section boundary the headers announce, the entry
// point and each table address, so the translation is compared where an
// off-by-one or a missed wrap would show.
std::vector<uint32_t> ProbeRvas(const std::vector<uint8_t>& bytes, const ImageView& view, Random& random)
{
    const uint32_t base = FieldOrZero(bytes, int64_t{view.nt} + 0x34);
    const uint32_t alignment = FieldOrZero(bytes, int64_t{view.nt} + 0x38);
    std::vector<uint32_t> rvas = {0, 1, FieldOrZero(bytes, int64_t{view.nt} + 0x28), static_cast<uint32_t>(random.Next())};
    const int64_t table = int64_t{view.nt} + 0x18 + (FieldOrZero(bytes, int64_t{view.nt} + 0x14) & 0xFFFF);
    for (uint32_t n = 0; n < std::min<uint32_t>(view.sectionCount, 6); ++n) {
        const uint32_t va = FieldOrZero(bytes, table + 40 * n + 0x0C);
        const uint32_t size = FieldOrZero(bytes, table + 40 * n + 8);
        for (uint32_t end : {va, va + size, va + alignment, va + size + alignment})
            for (uint32_t delta : {0u, 1u, 0xFFFFFFFFu})
                rvas.push_back(end + delta);
    }
    for (int64_t slot = view.entry; slot < int64_t{view.entry} + 32; slot += 8)
        rvas.push_back(FieldOrZero(bytes, slot) - base);
    return rvas;
}

std::vector<uint32_t> ProbeOffsets(const std::vector<uint8_t>& bytes, const ImageView& view, Random& random)
{
    std::vector<uint32_t> offsets = {0, 1, view.entry, random.Below(0x4000), static_cast<uint32_t>(random.Next())};
    const int64_t table = int64_t{view.nt} + 0x18 + (FieldOrZero(bytes, int64_t{view.nt} + 0x14) & 0xFFFF);
    for (uint32_t n = 0; n < std::min<uint32_t>(view.sectionCount, 6); ++n) {
        const uint32_t raw = FieldOrZero(bytes, table + 40 * n + 0x14);
        const uint32_t size = FieldOrZero(bytes, table + 40 * n + 0x10);
        for (uint32_t at : {raw, raw + size})
            for (uint32_t delta : {0u, 1u, 0xFFFFFFFFu})
                offsets.push_back(at + delta);
    }
    return offsets;
}

// Compares one image; returns a description of the first disagreement.
std::optional<std::string> Compare(const std::vector<uint8_t>& bytes, Random& random)
{
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    const std::optional<ImageView> view = ValidateImage(size, bytes.data());
    const std::optional<reference::View> expected = reference::Validate(bytes);
    if (Describe(view) != Describe(expected))
        return "ValidateImage: " + Describe(view) + ", expected " + Describe(expected);

    if (view) {
        for (uint32_t rva : ProbeRvas(bytes, *view, random)) {
            const uint32_t got = RvaToFileOffset(*view, rva);
            const uint32_t want = reference::RvaToFileOffset(bytes, *expected, rva);
            if (got != want)
                return "RvaToFileOffset(" + std::to_string(rva) + ") = " + std::to_string(got) + ", expected " +
                       std::to_string(want);
        }
        for (uint32_t offset : ProbeOffsets(bytes, *view, random)) {
            const bool got = IsFileOffsetInImage(*view, offset);
            if (got != reference::IsFileOffsetInImage(bytes, *expected, offset))
                return "IsFileOffsetInImage(" + std::to_string(offset) + ") = " + std::to_string(got);
        }
    }

    for (bool repair : {false, true}) {
        std::vector<uint8_t> copy = bytes;
        const CheckOutcome got = CheckImageBytes(copy.data(), size, repair);
        const reference::Outcome want = reference::Check(bytes, repair);
        const std::string mode = repair ? "repair" : "detect";
        if (static_cast<int>(got) != want.result)
            return mode + ": " + std::to_string(static_cast<int>(got)) + ", expected " + std::to_string(want.result) +
                   " (" + want.stoppedAt + ")";
        if (copy != want.file) {
            const auto diff = std::mismatch(copy.begin(), copy.end(), want.file.begin());
            return mode + ": bytes differ first at " + std::to_string(diff.first - copy.begin()) + " (" +
                   want.stoppedAt + ")";
        }
    }
    return std::nullopt;
}

struct Tally {
    int images = 0;
    int valid = 0;
    int outcomes[4] = {}; // -1, 0, 1, 2
};

TEST(DifferentialCheck, MutatedImagesAgreeWithReferenceRules)
{
    constexpr int kIterations = 4000;
    Random random(20240611);
    Tally tally;
    int failures = 0;
    for (int iteration = 0; iteration < kIterations && failures < 5; ++iteration) {
        const ImageSpec spec = RandomSpec(random);
        BuiltImage image;
        try {
            image = BuildImage(spec);
        } catch (const std::logic_error&) {
            continue;
        }
        std::vector<uint8_t> bytes = image.bytes;
        const std::string mutations = Mutate(random, image, bytes);
        if (const std::optional<std::string> disagreement = Compare(bytes, random)) {
            ADD_FAILURE() << "iteration " << iteration << ":" << mutations << ": " << *disagreement;
            ++failures;
        }
        ++tally.images;
        tally.valid += reference::Validate(bytes).has_value();
        ++tally.outcomes[reference::Check(bytes, true).result + 1];
    }
    // Guards the generator itself: a change that stopped it from reaching the
    // repair outcomes would make the comparison above vacuous.
    EXPECT_GT(tally.valid, tally.images / 2);
    for (int outcome : {0, 1, 3})
        EXPECT_GT(tally.outcomes[outcome], tally.images / 20) << "repair outcome " << outcome - 1;
}

TEST(DifferentialCheck, BytesFlippedAnywhereInSmallImageAgreeWithReferenceRules)
{
    ImageSpec spec;
    spec.infected = false;
    spec.headerOffset = 0x40;
    spec.optionalHeaderSize = 0x60;
    spec.sections = std::vector<SectionSpec>{{0x1000, 0x100, 0x100, 0x39}, {0x2000, 0x10, 0x120, 0x19}};
    spec.entryRva = 0x1010;
    spec.fileSize = 313;
    const std::vector<uint8_t> original = BuildImage(spec).bytes;
    Random random(7);
    for (size_t at = 0; at < original.size(); ++at) {
        for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(random.Next())}) {
            std::vector<uint8_t> bytes = original;
            bytes[at] = value;
            if (const std::optional<std::string> disagreement = Compare(bytes, random))
                FAIL() << "byte[" << at << "]=" << int{value} << ": " << *disagreement;
        }
    }
}

} // namespace
