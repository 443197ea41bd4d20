// Generated images, mutated where the rules are fragile, checked against the
// plain rendering of the same rules in tests/support/reference_rules.

#include "detect/image_view.h"
#include "detect/paged_check.h"
#include "detect/virus_check.h"
#include "tests/support/memory_file.h"
#include "tests/support/pe_builder.h"
#include "tests/support/random_images.h"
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

// Renders a view as one string holding exactly the fields compared against the reference, so two
// unrelated view types can be checked with one string equality and a mismatch message shows both
// sides.
std::string Describe(const std::optional<ImageView>& view)
{
    if (!view)
        return "invalid";
    std::ostringstream out;
    out << "nt " << view->nt << " sections " << view->sectionCount << " entry " << view->entry;
    return out.str();
}

// Must print the same fields in the same format as the ImageView overload; otherwise every
// accepted image would be reported as a disagreement.
std::string Describe(const std::optional<reference::View>& view)
{
    if (!view)
        return "invalid";
    std::ostringstream out;
    out << "nt " << view->nt << " sections " << view->sectionCount << " entry " << view->entry;
    return out.str();
}

// Reads a 32-bit field, or 0 when any of its four bytes would fall outside the buffer. The 64-bit
// position keeps a negative or huge offset from wrapping into range, so probes can be derived from
// mutated headers without reading out of bounds.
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
    // Besides 0 and 1, includes the value stored at nt+0x28, even when it was mutated, and one
    // random address.
    std::vector<uint32_t> rvas = {0, 1, FieldOrZero(bytes, int64_t{view.nt} + 0x28), static_cast<uint32_t>(random.Next())};
    // The section table starts 0x18 past the NT offset plus the 16-bit size at nt+0x14. Its
    // 40-byte entries hold the virtual address at +0x0C, the virtual size at +8, the raw size at
    // +0x10 and the raw pointer at +0x14.
    const int64_t table = int64_t{view.nt} + 0x18 + (FieldOrZero(bytes, int64_t{view.nt} + 0x14) & 0xFFFF);
    // Capped at six entries so that a huge mutated count cannot blow up the probe list; each entry
    // adds 12 addresses.
    for (uint32_t n = 0; n < std::min<uint32_t>(view.sectionCount, 6); ++n) {
        const uint32_t va = FieldOrZero(bytes, table + 40 * n + 0x0C);
        const uint32_t size = FieldOrZero(bytes, table + 40 * n + 8);
        // Adding 0xFFFFFFFF subtracts one with wraparound, so each edge is probed at itself, one
        // past and one before; va 0x1000 gives 0x1000, 0x1001 and 0x0FFF.
        for (uint32_t end : {va, va + size, va + alignment, va + size + alignment})
            for (uint32_t delta : {0u, 1u, 0xFFFFFFFFu})
                rvas.push_back(end + delta);
    }
    // Reads four values at 8-byte steps from view.entry, treats them as absolute addresses and
    // subtracts the base. Slots past the end read as 0 and so become 0 - base, wrapped.
    for (int64_t slot = view.entry; slot < int64_t{view.entry} + 32; slot += 8)
        rvas.push_back(FieldOrZero(bytes, slot) - base);
    return rvas;
}

std::vector<uint32_t> ProbeOffsets(const std::vector<uint8_t>& bytes, const ImageView& view, Random& random)
{
    // Mixes fixed offsets, the entry offset from the view, one offset below 0x4000 and one from
    // anywhere in the 32-bit range.
    std::vector<uint32_t> offsets = {0, 1, view.entry, random.Below(0x4000), static_cast<uint32_t>(random.Next())};
    const int64_t table = int64_t{view.nt} + 0x18 + (FieldOrZero(bytes, int64_t{view.nt} + 0x14) & 0xFFFF);
    for (uint32_t n = 0; n < std::min<uint32_t>(view.sectionCount, 6); ++n) {
        const uint32_t raw = FieldOrZero(bytes, table + 40 * n + 0x14);
        const uint32_t size = FieldOrZero(bytes, table + 40 * n + 0x10);
        // Probes the start and end of each section's raw data, each also shifted by +1 and -1.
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
    // The reference rules read the vector directly, while the code under test gets only a pointer
    // and a 32-bit size.
    const std::optional<ImageView> view = ValidateImage(size, bytes.data());
    const std::optional<reference::View> expected = reference::Validate(bytes);
    // Validation must agree first, because the probes and the expected results below are built
    // from the view.
    if (Describe(view) != Describe(expected))
        return "ValidateImage: " + Describe(view) + ", expected " + Describe(expected);

    // Because the descriptions matched, expected is set exactly when view is, so dereferencing it
    // below is valid.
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

    // Runs detection and then repair, each on a fresh copy, because the code under test may
    // rewrite the buffer. The reference returns its own resulting file for the byte comparison.
    for (bool repair : {false, true}) {
        std::vector<uint8_t> copy = bytes;
        const CheckOutcome got = CheckImageBytes(copy.data(), size, repair);
        const reference::Outcome want = reference::Check(bytes, repair);
        const std::string mode = repair ? "repair" : "detect";
        // Outcomes are compared as integers; stoppedAt names where the reference rules stopped,
        // which locates the disagreement.
        if (static_cast<int>(got) != want.result)
            return mode + ": " + std::to_string(static_cast<int>(got)) + ", expected " + std::to_string(want.result) +
                   " (" + want.stoppedAt + ")";
        if (copy != want.file) {
            // Only the first differing position is reported.
            const auto diff = std::mismatch(copy.begin(), copy.end(), want.file.begin());
            return mode + ": bytes differ first at " + std::to_string(diff.first - copy.begin()) + " (" +
                   want.stoppedAt + ")";
        }
    }
    // Detection reading by offset, as the command-line scanner does.
    MemoryFile file(bytes);
    const CheckOutcome paged = DetectInFile(file);
    // An empty file is expected to give 0 when read by offset; any other file is expected to give
    // the reference result in detect mode.
    const int wantDetected = bytes.empty() ? 0 : reference::Check(bytes, false).result;
    if (static_cast<int>(paged) != wantDetected)
        return "detect by offset: " + std::to_string(static_cast<int>(paged)) + ", expected " +
               std::to_string(wantDetected);
    return std::nullopt;
}

struct Tally {
    int images = 0;
    int valid = 0;
    // Indexed by result + 1, so outcomes -1 through 2 map to slots 0 through 3.
    int outcomes[4] = {}; // -1, 0, 1, 2
};

TEST(DifferentialCheck, MutatedImagesAgreeWithReferenceRules)
{
    constexpr int kIterations = 4000;
    // The fixed seed makes every iteration, and so any reported iteration number, reproducible.
    Random random(20240611);
    Tally tally;
    int failures = 0;
    // The loop stops early once five images have failed.
    for (int iteration = 0; iteration < kIterations && failures < 5; ++iteration) {
        const ImageLayout layout = RandomLayout(random);
        BuiltImage image;
        try {
            image = BuildImage(layout);
        } catch (const std::logic_error&) {
            continue;
        }
        std::vector<uint8_t> bytes = image.bytes;
        // The description Mutate returns is printed with any failure, so the failing case can be
        // recognised.
        const std::string mutations = Mutate(random, image, bytes);
        if (const std::optional<std::string> disagreement = Compare(bytes, random)) {
            ADD_FAILURE() << "iteration " << iteration << ":" << mutations << ": " << *disagreement;
            ++failures;
        }
        ++tally.images;
        // The tally is taken from the reference rules on the mutated bytes, with repair mode used
        // for the outcomes.
        tally.valid += reference::Validate(bytes).has_value();
        ++tally.outcomes[reference::Check(bytes, true).result + 1];
    }
    // Guards the generator itself: a change that stopped it from reaching the
    // repair outcomes would make the comparison above vacuous.
    EXPECT_GT(tally.valid, tally.images / 2);
    // Checks slots 0, 1 and 3, meaning outcomes -1, 0 and 2, each above 5% of the images; outcome
    // 1 is not required.
    for (int outcome : {0, 1, 3})
        EXPECT_GT(tally.outcomes[outcome], tally.images / 20) << "repair outcome " << outcome - 1;
}

// Sets every byte of a 313-byte image with two sections to 0, to 0xFF and to a random value, then
// compares each of the 939 variants in full.
TEST(DifferentialCheck, BytesFlippedAnywhereInSmallImageAgreeWithReferenceRules)
{
    ImageLayout layout;
    layout.infected = false;
    layout.headerOffset = 0x40;
    layout.optionalHeaderSize = 0x60;
    // The second section's raw data, 0x120 + 0x19, ends at 313 just like the first section's 0x100
    // + 0x39. The two overlap, and the file ends exactly at their shared end.
    layout.sections = std::vector<SectionLayout>{{0x1000, 0x100, 0x100, 0x39}, {0x2000, 0x10, 0x120, 0x19}};
    layout.entryRva = 0x1010;
    layout.fileSize = 313;
    const std::vector<uint8_t> original = BuildImage(layout).bytes;
    Random random(7);
    for (size_t at = 0; at < original.size(); ++at) {
        for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(random.Next())}) {
            std::vector<uint8_t> bytes = original;
            bytes[at] = value;
            // FAIL stops the test at the first disagreement.
            if (const std::optional<std::string> disagreement = Compare(bytes, random))
                FAIL() << "byte[" << at << "]=" << int{value} << ": " << *disagreement;
        }
    }
}

} // namespace
