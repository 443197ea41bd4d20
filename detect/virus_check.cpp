#include "detect/virus_check.h"

#include "detect/ascii_case.h"

#include <array>

namespace {

constexpr uint32_t kMarker = 0xC35DF8EB;          // bytes EB F8 5D C3
constexpr uint32_t kMarkerSearchStart = 36;       // from the table area
constexpr uint32_t kMarkerProbes = 48;
constexpr uint32_t kZeroRunProbes = 16;
constexpr uint32_t kTableAfterZeroRun = 7;
constexpr uint32_t kTableEntrySize = 8;
constexpr uint32_t kEntryRecordTag = 0x0000FFF0;
constexpr uint32_t kFirstBlock = 64;
constexpr uint32_t kBlockStep = 64;
constexpr uint32_t kBlockLimit = 1024;
constexpr uint32_t kBlockProbes = 8;
constexpr uint32_t kBlockProbeStride = 8;
constexpr uint32_t kStringRecordTag = 0xFFFFFFFF;
// The repair needs more than this many bytes from four bytes before the
// signature to the end of the file.
constexpr uint32_t kRepairMinimumTail = 4161;

template <typename Char>
bool IsSkippedExtensionOf(std::basic_string_view<Char> path)
{
    if (path.empty())
        return false;
    const auto dot = path.rfind(Char('.'));
    if (dot == std::basic_string_view<Char>::npos)
        return false;
    const auto extension = path.substr(dot);

    static constexpr std::array<std::string_view, 4> kSkipped = {".cab", ".iso", ".gho", ".rar"};
    for (const std::string_view skipped : kSkipped)
        if (EqualsIgnoringAsciiCase(extension, skipped))
            return true;
    return false;
}

// Position of the marker's first byte past it, or none.
std::optional<int64_t> FindMarkerEnd(const ImageBytes& bytes, int64_t tableArea)
{
    for (uint32_t k = 0; k < kMarkerProbes; ++k) {
        uint32_t value = 0;
        if (!bytes.ReadU32(tableArea + kMarkerSearchStart + k, value))
            return std::nullopt;
        if (value == kMarker)
            return tableArea + kMarkerSearchStart + k + 4;
    }
    return std::nullopt;
}

// Moves the cursor past the gap that follows the marker. False on a read
// outside the file.
bool SkipGap(const ImageBytes& bytes, int64_t& cursor)
{
    for (uint32_t probe = 0; probe < kZeroRunProbes; ++probe) {
        bool zeroRun = true;
        for (uint32_t n = 0; n < 3 && zeroRun; ++n) {
            uint8_t value = 0;
            if (!bytes.ReadU8(cursor + n, value))
                return false;
            zeroRun = value == 0;
        }
        if (zeroRun) {
            cursor += kTableAfterZeroRun;
            return true;
        }
        cursor += probe + 1;
    }
    return true;
}

enum class Step { Fault, NextEntry, Found };

// Tests one address-table entry's record and scans its blocks for the first
// string record; `blockOffset` is shared by every entry of one check.
Step ScanEntryRecord(const ImageBytes& bytes, int64_t record, uint32_t& blockOffset,
                     int64_t& stringRecord)
{
    uint32_t tag = 0;
    if (!bytes.ReadU32(record, tag))
        return Step::Fault;
    if (tag == 0)
        return Step::NextEntry;
    uint32_t value = 0;
    if (!bytes.ReadU32(record + 4, value))
        return Step::Fault;
    if (value != kEntryRecordTag)
        return Step::NextEntry;
    if (!bytes.ReadU32(record + 8, value))
        return Step::Fault;
    if (value != tag)
        return Step::NextEntry;

    for (; blockOffset < kBlockLimit; blockOffset += kBlockStep) {
        if (!bytes.ReadU32(record + blockOffset, value))
            return Step::Fault;
        if (value == tag)
            continue;
        for (uint32_t probe = 0; probe < kBlockProbes; ++probe) {
            const int64_t at = record + blockOffset - (kBlockProbes - 1 - probe) * kBlockProbeStride;
            if (!bytes.ReadU32(at, value))
                return Step::Fault;
            if (value == kStringRecordTag) {
                stringRecord = at;
                return Step::Found;
            }
        }
    }
    return Step::NextEntry;
}

CheckOutcome RepairAt(ImageBytes& bytes, int64_t signature)
{
    const int64_t before = signature - 4;
    const int64_t size = bytes.Size();
    if (before < 0 || size < before || size - before <= kRepairMinimumTail)
        return CheckOutcome::Unrepairable;
    uint8_t opcode = 0;
    if (!bytes.ReadU8(signature + tovek::kCallOffset, opcode))
        return CheckOutcome::Clean;
    if (opcode != tovek::kCallOpcode)
        return CheckOutcome::Unrepairable;
    // A file that ends inside the call's displacement cannot be patched
    // whole; a partly patched call would leave a broken instruction.
    if (!bytes.Contains(signature + tovek::kCallOffset, tovek::kCallLength))
        return CheckOutcome::Unrepairable;
    // The call goes first: once it is gone the program no longer runs the
    // virus, whatever happens to the text.
    if (!bytes.Fill(signature + tovek::kCallOffset, tovek::kNop, tovek::kCallLength) ||
        !bytes.Fill(signature, 0, tovek::kErasedTextLength))
        return CheckOutcome::Clean;
    return CheckOutcome::Repaired;
}

} // namespace

bool IsSkippedExtension(std::string_view path)
{
    return IsSkippedExtensionOf(path);
}

bool IsSkippedExtension(std::wstring_view path)
{
    return IsSkippedExtensionOf(path);
}

std::optional<int64_t> FindVirusSignature(const ImageBytes& bytes, int64_t text)
{
    for (uint32_t start = 0; start < tovek::kSignatureWindow; ++start) {
        bool match = true;
        for (size_t n = 0; n < tovek::kSignature.size() && match; ++n) {
            uint8_t value = 0;
            if (!bytes.ReadU8(text + start + static_cast<int64_t>(n), value))
                return std::nullopt;
            match = value == static_cast<uint8_t>(tovek::kSignature[n]);
        }
        if (match)
            return text + start;
    }
    return std::nullopt;
}

CheckOutcome CheckValidatedImage(ImageBytes& bytes, const ImageView& view, bool repair)
{
    const int64_t entry = view.entry;
    uint32_t tablePointer = 0;
    uint32_t imageBase = 0;
    uint32_t entryRva = 0;
    if (!bytes.ReadU32(entry - 4, tablePointer) ||
        !bytes.ReadU32(int64_t{view.nt} + pe::kImageBaseField, imageBase) ||
        !bytes.ReadU32(int64_t{view.nt} + pe::kEntryPointField, entryRva))
        return CheckOutcome::Clean;

    const uint32_t tableRva = tablePointer - imageBase;
    if (!(tableRva < imageBase))
        return CheckOutcome::Clean;
    if (!(static_cast<int32_t>(entryRva) > static_cast<int32_t>(tableRva)))
        return CheckOutcome::Clean;
    // entryRva > tableRva as signed values, so their difference is positive
    // and fits in 32 unsigned bits.
    const int64_t tableArea = entry - int64_t{entryRva - tableRva};

    const std::optional<int64_t> markerEnd = FindMarkerEnd(bytes, tableArea);
    if (!markerEnd)
        return CheckOutcome::Clean;
    int64_t cursor = *markerEnd;
    if (!SkipGap(bytes, cursor))
        return CheckOutcome::Clean;

    uint32_t blockOffset = kFirstBlock;
    for (;; cursor += kTableEntrySize) {
        // Once the block offsets are used up no later entry can reach a
        // string record, and the walk could only end with Clean.
        if (blockOffset >= kBlockLimit)
            return CheckOutcome::Clean;
        uint32_t address = 0;
        if (!bytes.ReadU32(cursor, address))
            return CheckOutcome::Clean;
        if (address == 0)
            return CheckOutcome::Clean;

        const int64_t record = int64_t{RvaToFileOffset(view, address - imageBase)} + 8;
        int64_t stringRecord = 0;
        switch (ScanEntryRecord(bytes, record, blockOffset, stringRecord)) {
        case Step::Fault:
            return CheckOutcome::Clean;
        case Step::NextEntry:
            continue;
        case Step::Found:
            break;
        }

        const std::optional<int64_t> signature =
            FindVirusSignature(bytes, stringRecord + tovek::kStringRecordTextOffset);
        if (!signature)
            return CheckOutcome::Clean;
        if (!repair)
            return CheckOutcome::Infected;
        return RepairAt(bytes, *signature);
    }
}

CheckOutcome CheckImageBytes(uint8_t* base, uint32_t size, bool repair)
{
    const std::optional<ImageView> view = ValidateImage(size, base);
    if (!view)
        return CheckOutcome::Clean;
    ImageBytes bytes(base, size);
    return CheckValidatedImage(bytes, *view, repair);
}
