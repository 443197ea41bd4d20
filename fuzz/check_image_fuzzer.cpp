// Validation and the infection check over arbitrary bytes, in both modes,
// read whole and by offset. The buffer is exactly the input's size, so
// AddressSanitizer reports any access that strays past it.

#include "detect/paged_check.h"
#include "detect/virus_check.h"
#include "tests/support/memory_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > UINT32_MAX)
        return 0;
    const auto length = static_cast<uint32_t>(size);
    std::vector<uint8_t> image(data, data + size);

    if (const auto view = ValidateImage(length, image.data())) {
        uint32_t probe = 0;
        if (size >= 4)
            std::memcpy(&probe, data + size - 4, 4);
        (void)RvaToFileOffset(*view, probe);
        (void)IsFileOffsetInImage(*view, probe);
    }

    const CheckOutcome detected = CheckImageBytes(image.data(), length, false);
    if (std::memcmp(image.data(), data, size) != 0)
        __builtin_trap(); // detection wrote to the file

    MemoryFile file(std::vector<uint8_t>(data, data + size));
    if (DetectInFile(file) != detected)
        __builtin_trap(); // reading by offset disagrees with the mapped view

    const CheckOutcome repaired = CheckImageBytes(image.data(), length, true);
    if (detected != CheckOutcome::Infected && repaired != CheckOutcome::Clean)
        __builtin_trap(); // repair found what detection did not
    if (repaired != CheckOutcome::Repaired && std::memcmp(image.data(), data, size) != 0)
        __builtin_trap(); // only a successful repair may write
    return 0;
}
