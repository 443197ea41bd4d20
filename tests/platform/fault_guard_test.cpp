// A read error of the file behind a mapping ends the check with nothing
// examined, instead of ending the program.

#include "filecheck/file_check.h"
#include "platform/mapped_file.h"
#include "platform/fault_guard.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"
#if defined(_WIN32)
#include "tests/support/wine_drives.h"
#endif

#include <gtest/gtest.h>

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

struct ReadLast {
    const volatile uint8_t* base;
    uint32_t size;
    uint8_t value;
};

void ReadLastByte(void* context)
{
    auto* read = static_cast<ReadLast*>(context);
    read->value = read->base[read->size - 1];
}

struct GuardedImageCheck {
    uint8_t* base;
    uint32_t size;
    CheckOutcome outcome;
};

void CheckImage(void* context)
{
    auto* check = static_cast<GuardedImageCheck*>(context);
    check->outcome = CheckImageBytes(check->base, check->size, false);
}

TEST(FaultGuard, BodyThatDoesNotFaultRunsToItsEnd)
{
    uint8_t bytes[16] = {};
    bytes[15] = 7;
    ReadLast read{bytes, sizeof bytes, 0};
    EXPECT_TRUE(RunGuarded(bytes, sizeof bytes, ReadLastByte, &read));
    EXPECT_EQ(read.value, 7);
}

#if !defined(_WIN32)

// Shrinks the file under a live mapping, as a removed device or a file cut
// short by another program would.
void ShrinkUnderMapping(const fs::path& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(FaultGuard, ReadingPastAShrunkFileEndsTheBodyWithoutACrash)
{
    TempDir dir;
    const fs::path path = dir / "shrinking.exe";
    WriteFileBytes(path, std::vector<uint8_t>(64 * 1024, 0x41));

    MappedFile file;
    ASSERT_TRUE(file.Open(path.c_str(), FileAccess::ReadWrite));
    ShrinkUnderMapping(path, 0);

    ReadLast read{file.Data(), file.Size(), 0};
    EXPECT_FALSE(RunGuarded(file.Data(), file.Size(), ReadLastByte, &read));
    // The guard is ready for the next file.
    EXPECT_FALSE(RunGuarded(file.Data(), file.Size(), ReadLastByte, &read));
    file.Close();

    uint8_t fine[4] = {1, 2, 3, 4};
    ReadLast ok{fine, sizeof fine, 0};
    EXPECT_TRUE(RunGuarded(fine, sizeof fine, ReadLastByte, &ok));
    EXPECT_EQ(ok.value, 4);
}

TEST(FaultGuard, InfectedFileCutShortWhileMappedIsReportedClean)
{
    TempDir dir;
    const fs::path path = dir / "cut.exe";
    const std::vector<uint8_t> image = MakeInfectedImage();
    WriteFileBytes(path, image);

    MappedFile file;
    ASSERT_TRUE(file.Open(path.c_str(), FileAccess::ReadOnly));
    ASSERT_EQ(CheckImageBytes(std::vector<uint8_t>(image).data(), file.Size(), false),
              CheckOutcome::Infected);
    // Keep the headers, lose the pages that hold the virus's text.
    ShrinkUnderMapping(path, 4096);

    GuardedImageCheck check{file.Data(), file.Size(), CheckOutcome::Infected};
    EXPECT_FALSE(RunGuarded(file.Data(), file.Size(), CheckImage, &check));
}

#else

// Under Wine the file behind a mapping can be cut short from the host, which
// Windows itself refuses while the mapping lives; the read that follows is
// the in-page error a removed device gives on Windows.
struct ShrinkTarget {
    const fs::path* path;
    uint32_t size;
};

bool HasShrunk(const void* context)
{
    const auto* target = static_cast<const ShrinkTarget*>(context);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(target->path->c_str(), GetFileExInfoStandard, &data) &&
           data.nFileSizeLow == target->size;
}

bool ShrinkFromHost(const fs::path& path, uint32_t size)
{
    const std::string host = HostPath(path.wstring());
    const ShrinkTarget target{&path, size};
    return !host.empty() &&
           RunOnHost("/usr/bin/truncate", {"-s", std::to_string(size), host}, HasShrunk, &target);
}

TEST(FaultGuard, InfectedFileCutShortWhileMappedIsReportedClean)
{
    TempDir dir;
    const fs::path path = dir / "cut.exe";
    WriteFileBytes(path, MakeInfectedImage());

    MappedFile file;
    ASSERT_TRUE(file.Open(path.c_str(), FileAccess::ReadOnly));
    if (!ShrinkFromHost(path, 4096))
        GTEST_SKIP() << "the file cannot be cut short under a live mapping here";

    GuardedImageCheck check{file.Data(), file.Size(), CheckOutcome::Infected};
    EXPECT_FALSE(RunGuarded(file.Data(), file.Size(), CheckImage, &check));
    ReadLast read{file.Data(), file.Size(), 0};
    EXPECT_FALSE(RunGuarded(file.Data(), file.Size(), ReadLastByte, &read));
}

TEST(FaultGuard, InPageErrorInsideTheRangeEndsTheBody)
{
    static uint8_t bytes[64];
    struct Raise {
        static void Body(void*)
        {
            const ULONG_PTR info[3] = {0, reinterpret_cast<ULONG_PTR>(bytes + 10),
                                       static_cast<ULONG_PTR>(0xC000009C)};
            RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
        }
    };
    EXPECT_FALSE(RunGuarded(bytes, sizeof bytes, Raise::Body, nullptr));
    ReadLast read{bytes, sizeof bytes, 1};
    EXPECT_TRUE(RunGuarded(bytes, sizeof bytes, ReadLastByte, &read));
    EXPECT_EQ(read.value, 0);
}

#endif

} // namespace
