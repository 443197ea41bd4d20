#pragma once

#include "detect/image_bytes.h"

#include <cstdint>
#include <optional>

// The parsed view of one 32-bit Windows executable image. Offsets are from
// the file's first byte. Validation returns the view by value, so several
// files can be examined at once on different threads.
struct ImageView {
    ImageBytes bytes = ImageBytes::ReadOnly(nullptr, 0); // read-only; size: the low 32 bits of the file size
    uint32_t nt = 0;            // offset of the NT headers
    uint16_t sectionCount = 0;  // from the file header
    uint32_t entry = 0;         // offset of the byte at the entry-point address

    const ImageBytes& Bytes() const { return bytes; }
};

// Field offsets inside the NT headers and a section header.
namespace pe {
constexpr uint16_t kDosSignature = 0x5A4D;   // "MZ"
constexpr uint32_t kNtSignature = 0x00004550; // "PE\0\0"
constexpr uint32_t kMinimumFileSize = 312;    // a file must be larger than this
constexpr uint32_t kHeaderOffsetField = 0x3C;
constexpr uint32_t kSectionCountField = 6;
constexpr uint32_t kOptionalHeaderSizeField = 0x14;
constexpr uint32_t kEntryPointField = 0x28;
constexpr uint32_t kImageBaseField = 0x34;
constexpr uint32_t kSectionAlignmentField = 0x38;
constexpr uint32_t kSectionTableStart = 0x18; // plus the optional header's size
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kVirtualSizeField = 8;
constexpr uint32_t kVirtualAddressField = 0x0C;
constexpr uint32_t kRawDataSizeField = 0x10;
constexpr uint32_t kRawDataPointerField = 0x14;
} // namespace pe

// Decides whether the bytes are an executable image worth examining.
std::optional<ImageView> ValidateImage(const ImageBytes& bytes);
std::optional<ImageView> ValidateImage(uint32_t size, const uint8_t* base);

// The file offset of a relative virtual address, or 0 when no section holds
// it or a section header needed for the answer lies outside the file.
uint32_t RvaToFileOffset(const ImageView& view, uint32_t rva);

// Whether a file offset lies in the headers before the first section or in
// some section's raw data.
bool IsFileOffsetInImage(const ImageView& view, uint32_t offset);
