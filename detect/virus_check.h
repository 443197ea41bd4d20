#pragma once

#include "detect/image_bytes.h"
#include "detect/image_view.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The result of checking one file. The values are fixed: the walk and the
// scanner's callers compare against them.
enum class CheckOutcome : int32_t {
    Clean = 0,         // not infected, or the file cannot be examined
    Infected = 1,      // detection call only
    Repaired = 2,      // repair call only
    Unrepairable = -1, // repair call only: infected, but the repair conditions do not hold
};

namespace tovek {
constexpr std::string_view kSignature = "uses windows; var sc:array";
constexpr uint32_t kSignatureWindow = 54;        // start positions searched in a string record
constexpr uint32_t kStringRecordTextOffset = 8;  // text follows the 0xFFFFFFFF record header
constexpr uint32_t kCallOffset = 4157;           // virus call, counted from the signature
constexpr uint32_t kCallLength = 5;              // 0xE8 and a 32-bit displacement
constexpr uint8_t kCallOpcode = 0xE8;
constexpr uint8_t kNop = 0x90;
constexpr uint32_t kErasedTextLength = 4076;
} // namespace tovek

// Skipped archive and disk-image extensions: the last "." of the whole path,
// up to the end, compared case-insensitively (ASCII) with .cab .iso .gho .rar.
bool IsSkippedExtension(std::string_view path);
bool IsSkippedExtension(std::wstring_view path);

// Offset of the first signature that starts within the first 54 bytes of the
// text at `text`, or none. A read past the file gives none.
std::optional<int64_t> FindVirusSignature(const ImageBytes& bytes, int64_t text);

// Steps after validation: finds the virus in a validated image and, when
// `repair` is set, repairs it through `bytes`. Any access outside the file
// gives Clean.
CheckOutcome CheckValidatedImage(ImageBytes& bytes, const ImageView& view, bool repair);

// Validation and check of one file's bytes held in memory.
CheckOutcome CheckImageBytes(uint8_t* base, uint32_t size, bool repair);
