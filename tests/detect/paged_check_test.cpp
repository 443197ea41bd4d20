// Detection over a file read by offset: the same outcome as over the whole
// file in memory, from a few reads whatever the file's size.

#include "detect/paged_check.h"
#include "tests/support/memory_file.h"
#include "tests/support/pe_builder.h"
#include "tests/support/random_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

CheckOutcome DetectInMemory(std::vector<uint8_t> bytes, uint32_t size)
{
    return CheckImageBytes(bytes.data(), size, false);
}

TEST(PagedBytes, EveryValueReadsAsInTheFile)
{
    // Values straddling page boundaries get windows of their own; any
    // order of reads must give the file's bytes.
    std::vector<uint8_t> bytes(3 * PagedBytes::kPageSize + 123);
    std::iota(bytes.begin(), bytes.end(), uint8_t{7});
    MemoryFile file(bytes);
    PagedBytes pages(file);
    ASSERT_EQ(pages.LoadFirstPage(), int64_t{PagedBytes::kPageSize});

    std::vector<int64_t> offsets(bytes.size() - 3);
    std::iota(offsets.begin(), offsets.end(), 0);
    Random random(17);
    for (size_t n = offsets.size() - 1; n > 0; --n)
        std::swap(offsets[n], offsets[random.Below(static_cast<uint32_t>(n + 1))]);
    for (const int64_t offset : offsets) {
        const uint8_t* at = pages.At(offset, 4);
        ASSERT_NE(at, nullptr) << offset;
        ASSERT_TRUE(std::equal(at, at + 4, bytes.data() + offset)) << offset;
    }
    EXPECT_EQ(pages.At(-1, 1), nullptr);
}

TEST(PagedBytes, ReadErrorAndVanishedBytesGiveNothing)
{
    std::vector<uint8_t> bytes(2 * PagedBytes::kPageSize);
    {
        MemoryFile file(bytes);
        file.FailingFrom(PagedBytes::kPageSize + 10);
        PagedBytes pages(file);
        ASSERT_EQ(pages.LoadFirstPage(), int64_t{PagedBytes::kPageSize});
        EXPECT_EQ(pages.At(PagedBytes::kPageSize + 100, 4), nullptr);
    }
    {
        MemoryFile file(bytes);
        file.EndingAt(PagedBytes::kPageSize + 2);
        PagedBytes pages(file);
        ASSERT_EQ(pages.LoadFirstPage(), int64_t{PagedBytes::kPageSize});
        EXPECT_NE(pages.At(PagedBytes::kPageSize - 2, 4), nullptr);
        EXPECT_EQ(pages.At(PagedBytes::kPageSize, 4), nullptr);
    }
}

TEST(DetectInFile, AgreesWithTheCheckOverTheWholeFile)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"infected", MakeInfectedImage()},
        {"unrepairable", MakeUnrepairableImage()},
        {"clean", MakeCleanImage()},
        {"text", std::vector<uint8_t>(5000, 'a')},
        {"MZ only", {'M', 'Z'}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        MemoryFile file(c.bytes);
        EXPECT_EQ(DetectInFile(file),
                  c.bytes.empty() ? CheckOutcome::Clean
                                  : DetectInMemory(c.bytes, static_cast<uint32_t>(c.bytes.size())))
            << c.name;
    }
}

TEST(DetectInFile, FewReadsWhateverTheSize)
{
    // 200 MB of which only the image's bytes are stored: reading the rest
    // would show in the count.
    std::vector<uint8_t> bytes = MakeInfectedImage();
    MemoryFile file(bytes);
    file.WithSize(200'000'000);
    EXPECT_EQ(DetectInFile(file), DetectInMemory(bytes, static_cast<uint32_t>(bytes.size())));
    EXPECT_LE(file.reads, 8);
    EXPECT_EQ(file.sizeCalls, 1);
}

TEST(DetectInFile, NonExecutableCostsOneReadAndNoSize)
{
    MemoryFile file(std::vector<uint8_t>(100'000, 0x20));
    EXPECT_EQ(DetectInFile(file), CheckOutcome::Clean);
    EXPECT_EQ(file.reads, 1);
    EXPECT_EQ(file.sizeCalls, 0);
}

TEST(DetectInFile, SizeIsTakenModuloFourGibibytes)
{
    // A 32-bit view of a file of 4 GiB and more covers the low 32 bits of
    // its size: the infected bytes at the start count only when that view
    // holds them.
    const std::vector<uint8_t> bytes = MakeInfectedImage();
    const int64_t wrapped = (int64_t{1} << 32) + static_cast<int64_t>(bytes.size());
    MemoryFile whole(bytes);
    whole.WithSize(wrapped);
    EXPECT_EQ(DetectInFile(whole), CheckOutcome::Infected);

    MemoryFile cut(bytes);
    cut.WithSize((int64_t{1} << 32) + 400);
    EXPECT_EQ(DetectInFile(cut), DetectInMemory(bytes, 400));

    MemoryFile exact(bytes);
    exact.WithSize(int64_t{1} << 32);
    EXPECT_EQ(DetectInFile(exact), CheckOutcome::Clean);
}

TEST(DetectInFile, ReadFailureGivesClean)
{
    const std::vector<uint8_t> bytes = MakeInfectedImage();
    for (const int64_t from : {int64_t{0}, int64_t{PagedBytes::kPageSize}}) {
        MemoryFile file(bytes);
        file.FailingFrom(from);
        EXPECT_EQ(DetectInFile(file), CheckOutcome::Clean) << from;
    }
}

} // namespace
