// The check of files on disk: opening, mapping, flushing and releasing.

#include "filecheck/file_check.h"
#include "platform/error_text.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <functional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Handles (Windows) or file descriptors (POSIX) this process holds now.
size_t OpenHandleCount()
{
#if defined(_WIN32)
    // GetProcessHandleCount fills count; if the call fails, count stays 0, so both counts in the
    // handle test would read 0 and match.
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
#else
    size_t count = 0;
    // Each entry of /proc/self/fd is counted, including ".", ".." and the descriptor opendir
    // itself holds. Those extras are the same on every call, so the difference between two counts
    // stays exact. Where the directory cannot be opened, the count is 0.
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
#endif
}


// The image is taken by value, so the repair runs on a copy. The result is the bytes an in-memory
// repair gives, which the on-disk repair must match; a repair that does not report Repaired is
// flagged as a test failure here.
std::vector<uint8_t> RepairedInMemory(std::vector<uint8_t> image)
{
    EXPECT_EQ(CheckImageBytes(image.data(), static_cast<uint32_t>(image.size()), true),
              CheckOutcome::Repaired);
    return image;
}

// One row of the outcome table: the name shown in listings, the file's name on disk, how its bytes
// are built, and the outcomes expected from detection and then from repair.
struct FileCase {
    const char* name;
    const char* fileName;
    std::function<std::vector<uint8_t>()> content; // empty function: no file at all
    CheckOutcome detect;
    CheckOutcome repair;
};

// Shown in test listings instead of the bytes of the case.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileOutcome : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileOutcome, BothPassesGiveTheOutcomeOfTheFileKind)
{
    const FileCase& c = GetParam();
    TempDir dir;
    // The name goes through char8_t, so its bytes are read as UTF-8, as the NonAsciiName case
    // needs, rather than in a local narrow code page.
    const fs::path path = dir / std::u8string(reinterpret_cast<const char8_t*>(c.fileName));
    if (c.content)
        WriteFileBytes(path, c.content());
    // The bytes are taken before any check. A missing file leaves this empty, and its content
    // comparisons are skipped.
    const std::vector<uint8_t> before = c.content ? ReadFileBytes(path) : std::vector<uint8_t>{};

    // Detection runs first and repair second, on the same file, so the repair pass sees whatever
    // detection left.
    EXPECT_EQ(ScanFileForVirus(path.c_str(), false), c.detect);
    if (c.content) {
        EXPECT_EQ(ReadFileBytes(path), before) << "detection must not write";
    }
    EXPECT_EQ(ScanFileForVirus(path.c_str(), true), c.repair);
    // Only a Repaired outcome may change the bytes; any other repair outcome must leave the file
    // as it was.
    if (c.content && c.repair != CheckOutcome::Repaired) {
        EXPECT_EQ(ReadFileBytes(path), before) << "a refused repair must not write";
    }
}

// The last argument names each instance after its case, so every name must be unique and usable as
// a test name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FileOutcome,
    ::testing::Values(
        FileCase{"Infected", "a.exe", MakeInfectedImage, CheckOutcome::Infected, CheckOutcome::Repaired},
        FileCase{"Unrepairable", "b.exe", MakeUnrepairableImage, CheckOutcome::Infected,
                 CheckOutcome::Unrepairable},
        FileCase{"Clean", "c.exe", MakeCleanImage, CheckOutcome::Clean, CheckOutcome::Clean},
        FileCase{"Empty", "d.exe", [] { return std::vector<uint8_t>{}; }, CheckOutcome::Clean,
                 CheckOutcome::Clean},
        FileCase{"Missing", "e.exe", nullptr, CheckOutcome::Clean, CheckOutcome::Clean},
        FileCase{"UpperCaseRarIsNeverOpened", "f.RAR", MakeInfectedImage, CheckOutcome::Clean,
                 CheckOutcome::Clean},
        FileCase{"RarFollowedByExeIsExamined", "g.rar.exe", MakeInfectedImage,
                 CheckOutcome::Infected, CheckOutcome::Repaired},
        FileCase{"NonAsciiName", "\xE7\x97\x85\xE6\xAF\x92.exe", MakeInfectedImage,
                 CheckOutcome::Infected, CheckOutcome::Repaired}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileCheck, RepairReachesTheFileWithItsSizeKept)
{
    TempDir dir;
    const fs::path path = dir / "victim.exe";
    const std::vector<uint8_t> infected = MakeInfectedImage();
    WriteFileBytes(path, infected);

    // ASSERT stops the test if the repair fails, before its bytes are compared.
    ASSERT_EQ(ScanFileForVirus(path.c_str(), true), CheckOutcome::Repaired);
    // The on-disk result must equal a repair done in memory byte for byte, which also means the
    // file keeps its length.
    EXPECT_EQ(ReadFileBytes(path), RepairedInMemory(infected));
    // A fresh detection pass must find nothing left to report.
    EXPECT_EQ(ScanFileForVirus(path.c_str(), false), CheckOutcome::Clean);
}

TEST(FileCheck, DirectoryIsNotExamined)
{
    TempDir dir;
    fs::create_directory(dir / "folder.exe");
    // A directory named like a program is reported Clean. The repair on it also says Clean but
    // sets kNotARegularFile, so Clean alone does not mean a file was examined.
    EXPECT_EQ(ScanFileForVirus((dir / "folder.exe").c_str(), false), CheckOutcome::Clean);
    int error = 0;
    EXPECT_EQ(RepairFile(FileAtPath((dir / "folder.exe").c_str()), error), CheckOutcome::Clean);
    EXPECT_EQ(error, kNotARegularFile);
}

TEST(FileCheck, DetectionOfAReadOnlyFileFindsItWithoutWriting)
{
    TempDir dir;
    const fs::path path = dir / "ro.exe";
    WriteFileBytes(path, MakeInfectedImage());
    // With every write bit removed, any open for writing would fail. Together with the unchanged
    // timestamp, this shows that detection neither writes nor touches the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto stamp = fs::last_write_time(path);

    int error = 0;
    FileIdentity identity;
    // DetectFile fills identity, which the repair is later given to confirm it works on the same
    // file; error stays 0 when the file is found.
    EXPECT_EQ(DetectFile(path.c_str(), identity, error), CheckOutcome::Infected);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadFileBytes(path), MakeInfectedImage());
    EXPECT_EQ(fs::last_write_time(path), stamp);
}

// The places a file infector lives (a running program, a folder the user may
// not write) are found; only the repair needs writing, and says why it fails.
TEST(FileCheck, FileThatCannotBeOpenedForWritingIsFoundAndItsRepairFailsWithTheReason)
{
    TempDir dir;
    const fs::path path = dir / "locked.exe";
    WriteFileBytes(path, MakeInfectedImage());
#if defined(_WIN32)
    // Another program holding the file without sharing writes, as a running
    // program's file is held.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The holder shares only reads, so detection's reading open succeeds while the repair's open
    // for writing fails with a sharing violation.
    const int expected = ERROR_SHARING_VIOLATION;
#else
    // When permission bits do not stop this process from writing, the locked case cannot be made,
    // so the test is skipped.
    if (!PermissionsApply())
        GTEST_SKIP() << "this process opens read-only files for writing";
    fs::permissions(path, fs::perms::owner_read);
    const int expected = EACCES;
#endif
    int error = 0;
    FileIdentity identity;
    EXPECT_EQ(DetectFile(path.c_str(), identity, error), CheckOutcome::Infected);
    EXPECT_EQ(error, 0);
    // A failed repair reports Clean and leaves the open's error code in error; the identity from
    // detection is passed so the repair targets the file that was checked.
    EXPECT_EQ(RepairFile(FileAtPath(path.c_str(), identity), error), CheckOutcome::Clean);
    EXPECT_EQ(error, expected);
#if defined(_WIN32)
    // The holder stays open until the repair has been tried.
    CloseHandle(holder);
#endif
    EXPECT_EQ(ReadFileBytes(path), MakeInfectedImage());
}

TEST(FileCheck, EveryPathReleasesItsHandles)
{
    TempDir dir;
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    WriteFileBytes(dir / "unrepairable.exe", MakeUnrepairableImage());
    WriteFileBytes(dir / "clean.exe", MakeCleanImage());
    WriteFileBytes(dir / "empty.exe", {});
    WriteFileBytes(dir / "text.txt", {'h', 'e', 'l', 'l', 'o'});
    fs::create_directory(dir / "folder");
    // Each kind of path is covered, including a missing file, a folder and a name that is not a
    // program, so the early returns are exercised too.
    const char* names[] = {"infected.exe", "unrepairable.exe", "clean.exe", "empty.exe",
                           "text.txt",     "folder",           "missing.exe"};

    // Warm up whatever the runtime opens once.
    ScanFileForVirus((dir / "clean.exe").c_str(), false);
    // The baseline is taken after the warm-up. Three rounds over every path make a leak of even
    // one handle per call show as a difference.
    const size_t before = OpenHandleCount();
    for (int round = 0; round < 3; ++round)
        for (const char* name : names) {
            ScanFileForVirus((dir / name).c_str(), false);
            ScanFileForVirus((dir / name).c_str(), true);
            int error = 0;
            RepairFile(FileAtPath((dir / name).c_str()), error);
        }
    EXPECT_EQ(OpenHandleCount(), before);
}

#if !defined(_WIN32)
TEST(FileCheck, FifoIsNeitherWaitedOnNorExaminedAndSaysSo)
{
    TempDir dir;
    const fs::path path = dir / "pipe.exe";
    // Opening a FIFO for reading blocks until a writer appears, so this test would hang if
    // DetectFile opened it instead of rejecting it as not a regular file.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    int error = 0;
    FileIdentity identity;
    EXPECT_EQ(DetectFile(path.c_str(), identity, error), CheckOutcome::Clean);
    EXPECT_EQ(error, kNotARegularFile);
    EXPECT_EQ(RepairFile(FileAtPath(path.c_str()), error), CheckOutcome::Clean);
    EXPECT_EQ(error, kNotARegularFile);
}
#endif

// What may take the name of a file between its check and its repair.
struct SwapCase {
    // The case name shown in listings and used as the instance name.
    const char* name;
    // Puts something else at `path`; false when this system cannot.
    bool (*swap)(const fs::path& path, const fs::path& outside);
    int error; // what the repair says
};

void PrintTo(const SwapCase& c, std::ostream* out)
{
    *out << c.name;
}

class FileSwappedSinceItsCheck : public testing::TestWithParam<SwapCase> {};

// The repair writes to the file that detection read, or to nothing: neither
// a link put in its place (to a file elsewhere, which could be anyone's) nor
// another file that took its name is written.
TEST_P(FileSwappedSinceItsCheck, IsNotRepairedAndNothingIsWritten)
{
    TempDir dir;
    // The file lives inside "tree" so that, after it moves to checked.exe beside its old name, the
    // swap can put something new at the same path. "outside" holds a file a link can point to.
    const fs::path path = dir / "tree/setup.exe";
    const fs::path outside = dir / "outside/host.exe";
    WriteFileBytes(path, MakeInfectedImage());
    WriteFileBytes(outside, MakeInfectedImage());
    int error = 0;
    FileIdentity identity;
    ASSERT_EQ(DetectFile(path.c_str(), identity, error), CheckOutcome::Infected);

    // The checked file keeps its bytes under a new name, which frees the path for the swap.
    fs::rename(path, dir / "tree/checked.exe");
    if (!GetParam().swap(path, outside))
        GTEST_SKIP() << "this system cannot make that here";
    // Read only where that cannot wait for a writer.
    const auto contentOf = [](const fs::path& at) {
        // A FIFO at the path would block ReadFileBytes, and a folder cannot be read, so only
        // regular files are read; anything else counts as empty.
        return fs::is_regular_file(at) ? ReadFileBytes(at) : std::vector<uint8_t>();
    };
    // What sits at the path after the swap is captured so the repair can be shown to leave it as
    // it was.
    const auto pathAfterSwap = contentOf(path);

    // Only the identity from detection lets the repair tell that the path now names something
    // else. Each case expects Clean with its own error code, which is printed as text on a
    // mismatch.
    EXPECT_EQ(RepairFile(FileAtPath(path.c_str(), identity), error), CheckOutcome::Clean);
    EXPECT_EQ(error, GetParam().error) << ErrorText(error);
    // Neither the link's target nor the moved original may be written.
    EXPECT_EQ(ReadFileBytes(outside), MakeInfectedImage());
    EXPECT_EQ(ReadFileBytes(dir / "tree/checked.exe"), MakeInfectedImage());
    EXPECT_EQ(contentOf(path), pathAfterSwap);
}

// A swap that returns false skips its case. The FIFO case exists only on POSIX, hence the leading
// comma inside the conditional block.
INSTANTIATE_TEST_SUITE_P(
    Swaps, FileSwappedSinceItsCheck,
    testing::Values(SwapCase{"AnotherFile",
                             [](const fs::path& path, const fs::path&) {
                                 WriteFileBytes(path, MakeInfectedImage());
                                 return true;
                             },
                             kNotTheFileChecked},
                    SwapCase{"LinkToAFileElsewhere",
                             [](const fs::path& path, const fs::path& outside) { return MakeFileLink(outside, path); },
                             kIsALink},
                    SwapCase{"Folder",
                             [](const fs::path& path, const fs::path&) { return fs::create_directory(path); },
                             kNotARegularFile}
#if !defined(_WIN32)
                    ,
                    SwapCase{"Fifo",
                             [](const fs::path& path, const fs::path&) { return mkfifo(path.c_str(), 0600) == 0; },
                             kNotARegularFile}
#endif
                    ),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
