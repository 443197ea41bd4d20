#pragma once

// A second, deliberately plain rendering of the image-view and infection rules,
// used as the expected answer for generated images. It walks a std::vector
// with reads that throw when they leave the file, so a rule that reaches
// outside the file ends in the neutral answer in one place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct View {
    uint32_t nt = 0;
    uint16_t sectionCount = 0;
    uint32_t entry = 0;
};

std::optional<View> Validate(const std::vector<uint8_t>& file);
uint32_t RvaToFileOffset(const std::vector<uint8_t>& file, const View& view, uint32_t rva);
bool IsFileOffsetInImage(const std::vector<uint8_t>& file, const View& view, uint32_t offset);
std::optional<int64_t> FindSignature(const std::vector<uint8_t>& file, int64_t text);

struct Outcome {
    int result = 0;               // 0, 1, 2 or -1
    std::vector<uint8_t> file;    // the bytes after the call
    std::string stoppedAt;        // where the check decided, for failure messages
};

// Validation and check of one file held in memory.
Outcome Check(std::vector<uint8_t> file, bool repair);

bool IsSkippedExtension(std::u32string_view path);

} // namespace reference
