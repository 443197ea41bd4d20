/*
 * Checks that a file's bytes look like a PE image and finds its entry point as a file offset.
 * ValidateImage checks the DOS signature, the header offset, the NT signature, the optional
 * header's size, the section count and a nonzero entry RVA. RvaToFileOffset then maps the entry
 * RVA through the section table, and IsFileOffsetInImage checks that the result lies in the
 * headers or in a section's raw data. Every read goes through ImageBytes' bounds checks, and any
 * failed read turns into 0, false or nullopt.
 */
#include "detect/image_view.h"

namespace {

// Offset of the first section header, or -1 when the optional header's size
// cannot be read.
int64_t SectionTableOffset(const ImageBytes& bytes, const ImageView& view)
{
    uint16_t optionalHeaderSize = 0;
    if (!bytes.ReadU16(int64_t{view.nt} + pe::kOptionalHeaderSizeField, optionalHeaderSize))
        return -1;
    // The section table starts right after the optional header, whose length the file header
    // gives.
    return int64_t{view.nt} + pe::kSectionTableStart + optionalHeaderSize;
}

int64_t SectionHeaderOffset(int64_t table, uint32_t index)
{
    // Worked in 64 bits so that a large index times the header size cannot wrap.
    return table + int64_t{pe::kSectionHeaderSize} * index;
}

} // namespace

// Sums and differences of header fields below are 32-bit and wrap, as the
// fields themselves are 32-bit; only positions inside the file are exact.
uint32_t RvaToFileOffset(const ImageView& view, uint32_t rva)
{
    // Returns 0 when no section holds the RVA or a read fails; IsFileOffsetInImage never accepts
    // 0, so this failure cannot pass validation.
    const ImageBytes& bytes = view.Bytes();
    uint32_t alignment = 0;
    if (!bytes.ReadU32(int64_t{view.nt} + pe::kSectionAlignmentField, alignment))
        return 0;
    const int64_t table = SectionTableOffset(bytes, view);
    if (table < 0)
        return 0;

    for (uint32_t index = 0; index < view.sectionCount; ++index) {
        const int64_t header = SectionHeaderOffset(table, index);
        uint32_t virtualSize = 0;
        uint32_t virtualAddress = 0;
        if (!bytes.ReadU32(header + pe::kVirtualSizeField, virtualSize) ||
            !bytes.ReadU32(header + pe::kVirtualAddressField, virtualAddress))
            return 0;

        // Rounds the virtual size up to the section alignment: 0x1234 with alignment 0x1000 gives
        // 0x2000. An exact multiple, or an alignment of 0, leaves it as it is.
        uint32_t span = virtualSize;
        if (alignment != 0 && virtualSize % alignment != 0)
            span = (virtualSize / alignment + 1) * alignment;

        // The first section in table order that holds the RVA wins; the end is a 32-bit sum and
        // may wrap.
        if (virtualAddress <= rva && rva < virtualAddress + span) {
            uint32_t rawPointer = 0;
            if (!bytes.ReadU32(header + pe::kRawDataPointerField, rawPointer))
                return 0;
            // Raw pointer 0x400, virtual address 0x1000 and RVA 0x1010 give file offset 0x410.
            return rawPointer - virtualAddress + rva;
        }
    }
    return 0;
}

bool IsFileOffsetInImage(const ImageView& view, uint32_t offset)
{
    const ImageBytes& bytes = view.Bytes();
    const int64_t table = SectionTableOffset(bytes, view);
    if (table < 0)
        return false;

    uint32_t firstRawPointer = 0;
    if (!bytes.ReadU32(table + pe::kRawDataPointerField, firstRawPointer))
        return false;
    // Offsets from 1 up to the first section's raw pointer count as the header area; 0 is
    // excluded.
    if (offset > 0 && offset <= firstRawPointer)
        return true;

    for (uint32_t index = 0; index < view.sectionCount; ++index) {
        const int64_t header = SectionHeaderOffset(table, index);
        uint32_t rawSize = 0;
        uint32_t rawPointer = 0;
        if (!bytes.ReadU32(header + pe::kRawDataSizeField, rawSize) ||
            !bytes.ReadU32(header + pe::kRawDataPointerField, rawPointer))
            return false;
        // The end is a 32-bit sum and may wrap, like the one in RvaToFileOffset.
        if (rawPointer <= offset && offset < rawPointer + rawSize)
            return true;
    }
    return false;
}

std::optional<ImageView> ValidateImage(uint32_t size, const uint8_t* base)
{
    // A null base is refused before it is wrapped in ImageBytes.
    if (base == nullptr)
        return std::nullopt;
    return ValidateImage(ImageBytes::ReadOnly(base, size));
}

std::optional<ImageView> ValidateImage(const ImageBytes& bytes)
{
    const uint32_t size = bytes.Size();
    // Contains(0, 1) fails when the bytes have neither a base nor a source.
    if (size == 0 || !bytes.Contains(0, 1))
        return std::nullopt;
    if (size <= pe::kMinimumFileSize)
        return std::nullopt;

    ImageView view;
    // The view keeps a read-only copy, so nothing reached through it can write the file.
    view.bytes = bytes.AsReadOnly();

    uint16_t dosSignature = 0;
    if (!bytes.ReadU16(0, dosSignature) || dosSignature != pe::kDosSignature)
        return std::nullopt;

    uint32_t headerOffsetField = 0;
    if (!bytes.ReadU32(pe::kHeaderOffsetField, headerOffsetField))
        return std::nullopt;
    // Read as signed, so a field of 0x80000000 or above becomes negative and is refused below. An
    // offset past half the file is also refused: a 1000-byte file allows at most 500.
    const auto headerOffset = static_cast<int32_t>(headerOffsetField);
    if (headerOffset > static_cast<int32_t>(size) / 2)
        return std::nullopt;
    if (headerOffset < 0)
        return std::nullopt; // before the file: every read there would fault
    view.nt = static_cast<uint32_t>(headerOffset);

    uint32_t ntSignature = 0;
    if (!bytes.ReadU32(view.nt, ntSignature) || ntSignature != pe::kNtSignature)
        return std::nullopt;

    uint16_t optionalHeaderSize = 0;
    if (!bytes.ReadU16(int64_t{view.nt} + pe::kOptionalHeaderSizeField, optionalHeaderSize))
        return std::nullopt;
    // Added in 64 bits so that the sum cannot wrap past a small file's size.
    if (uint64_t{size} < uint64_t{view.nt} + optionalHeaderSize + 24)
        return std::nullopt;

    // At least one section is required, which also keeps the section loops from running empty.
    if (!bytes.ReadU16(int64_t{view.nt} + pe::kSectionCountField, view.sectionCount) ||
        view.sectionCount == 0)
        return std::nullopt;

    uint32_t entryRva = 0;
    if (!bytes.ReadU32(int64_t{view.nt} + pe::kEntryPointField, entryRva) || entryRva == 0)
        return std::nullopt;

    // An RVA that maps outside every section comes back as 0 and fails here.
    const uint32_t entryOffset = RvaToFileOffset(view, entryRva);
    if (!IsFileOffsetInImage(view, entryOffset))
        return std::nullopt;
    // Stored as a file offset, not as the RVA read from the header.
    view.entry = entryOffset;
    return view;
}
