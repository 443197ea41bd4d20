// Backup copies and the quarantine folder: where files go, that nothing is
// ever replaced, and that a failure leaves the source alone and no file at
// the destination.

#include "tovekscan/file_keeping.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kBytes = {'M', 'Z', 0x90, 0x00, 0x03, 0x00, 0xFF, 0x10, 0x00};
const std::vector<uint8_t> kOtherBytes = {'o', 't', 'h', 'e', 'r'};

// The file at `source`, as a file named on the command line is kept.
KeptFile BackupByPath(const NativePath& source, const NativePath& folder, const NativePath& relative)
{
    return BackupFile(FileAtPath(source.c_str()), folder, relative);
}

KeptFile MoveByPath(const NativePath& source, const NativePath& folder, const NativePath& relative)
{
    return MoveToQuarantine(FileAtPath(source.c_str()), folder, relative);
}

NativePath Relative(const char* path)
{
    return fs::path(path).make_preferred().native();
}

// Every file below `dir`, temporary ones included.
std::vector<fs::path> FilesUnder(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_directory())
            files.push_back(it->path());
    }
    return files;
}

// A reason is one line without a closing full stop, for "tovekscan: PATH:
// REASON"; on Linux it carries the system's text for `error`.
void ExpectOneLineReason(const std::string& reason, [[maybe_unused]] std::errc error)
{
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
#if !defined(_WIN32)
    EXPECT_NE(reason.find(std::make_error_code(error).message()), std::string::npos) << reason;
#endif
}

// Backup and move, run by the cases both must pass.
struct Operation {
    const char* name;
    std::function<KeptFile(const NativePath&, const NativePath&, const NativePath&)> keep;
    bool sourceStays;
};

void PrintTo(const Operation& operation, std::ostream* out)
{
    *out << operation.name;
}

class FileKeeping : public testing::TestWithParam<Operation> {
protected:
    KeptFile Keep(const fs::path& source, const fs::path& folder, const char* relative) const
    {
        return GetParam().keep(source.native(), folder.native(), Relative(relative));
    }

    TempDir m_dir;
};

TEST_P(FileKeeping, KeepsBytesTimeAndPermissionsUnderTheRelativePath)
{
    const fs::path source = m_dir / "tree/sub/deeper/a.exe";
    WriteFileBytes(source, kBytes);
    const auto modified = fs::last_write_time(source) - std::chrono::hours(24 * 400);
    fs::last_write_time(source, modified);
    // Read-only, so that a copy that cannot be written after its mode is
    // set still gets its times, and the move works on such a file.
    fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);
    const fs::perms permissions = fs::status(source).permissions();

    const KeptFile kept = Keep(source, m_dir / "kept", "sub/deeper/a.exe");

    ASSERT_TRUE(kept.kept) << kept.reason;
    const fs::path expected = m_dir / Relative("kept/sub/deeper/a.exe");
    EXPECT_EQ(kept.destination, expected.native());
    EXPECT_EQ(ReadFileBytes(expected), kBytes);
    EXPECT_EQ(fs::last_write_time(expected), modified);
    EXPECT_EQ(fs::status(expected).permissions(), permissions);
    EXPECT_EQ(fs::exists(source), GetParam().sourceStays);
    EXPECT_EQ(FilesUnder(m_dir / "kept"), std::vector<fs::path>{expected});
}

TEST_P(FileKeeping, TakenNamesAreNumberedAndNeverReplaced)
{
    WriteFileBytes(m_dir / "kept/a.exe", kOtherBytes);
    fs::create_directories(m_dir / "kept/a.exe.1");
    WriteFileBytes(m_dir / "kept/a.exe.2", kOtherBytes);

    for (const char* name : {"a.exe.3", "a.exe.4"}) {
        WriteFileBytes(m_dir / "tree/a.exe", kBytes);
        const KeptFile kept = Keep(m_dir / "tree/a.exe", m_dir / "kept", "a.exe");
        ASSERT_TRUE(kept.kept) << kept.reason;
        EXPECT_EQ(kept.destination, (m_dir / "kept" / name).native());
        EXPECT_EQ(ReadFileBytes(m_dir / "kept" / name), kBytes);
    }
    EXPECT_EQ(ReadFileBytes(m_dir / "kept/a.exe"), kOtherBytes);
    EXPECT_EQ(ReadFileBytes(m_dir / "kept/a.exe.2"), kOtherBytes);
    EXPECT_TRUE(fs::is_directory(m_dir / "kept/a.exe.1"));
    EXPECT_EQ(FilesUnder(m_dir / "kept").size(), 4u);
}

TEST_P(FileKeeping, MissingSourceLeavesNothing)
{
    const KeptFile kept = Keep(m_dir / "missing.exe", m_dir / "kept", "missing.exe");

    EXPECT_FALSE(kept.kept);
    ExpectOneLineReason(kept.reason, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(FilesUnder(m_dir.Path()).empty());
}

TEST_P(FileKeeping, FileWhereAFolderIsNeededFailsAndLeavesBothFiles)
{
    WriteFileBytes(m_dir / "tree/sub/a.exe", kBytes);
    WriteFileBytes(m_dir / "kept/sub", kOtherBytes);

    const KeptFile kept = Keep(m_dir / "tree/sub/a.exe", m_dir / "kept", "sub/a.exe");

    EXPECT_FALSE(kept.kept);
    // The reason names the folder at fault.
    EXPECT_NE(kept.reason.find((m_dir / "kept" / "sub").string()), std::string::npos) << kept.reason;
    EXPECT_EQ(ReadFileBytes(m_dir / "tree/sub/a.exe"), kBytes);
    EXPECT_EQ(ReadFileBytes(m_dir / "kept/sub"), kOtherBytes);
    EXPECT_EQ(FilesUnder(m_dir / "kept").size(), 1u);
}

struct RefusedPath {
    const char* name;
    const char* relative;
};

// Relative paths that would lead out of the folder or name no file.
const RefusedPath kRefusedPaths[] = {
    {"Empty", ""},
    {"Absolute", "/etc/a.exe"},
    {"Parent", "../a.exe"},
    {"ParentInside", "sub/../../a.exe"},
    {"ParentAtEnd", "sub/.."},
    {"FolderOnly", "sub/"},
    {"DotsOnly", "./."},
#if defined(_WIN32)
    {"Drive", "C:\\a.exe"},
    {"DriveRelative", "C:a.exe"},
    {"Stream", "a.exe:hidden"},
    {"BackslashAbsolute", "\\a.exe"},
#endif
};

TEST_P(FileKeeping, RelativePathLeavingTheFolderIsRefused)
{
    WriteFileBytes(m_dir / "tree/a.exe", kBytes);
    for (const RefusedPath& refused : kRefusedPaths) {
        SCOPED_TRACE(refused.name);
        const KeptFile kept = GetParam().keep((m_dir / "tree/a.exe").native(), (m_dir / "kept/inner").native(),
                                              fs::path(refused.relative).native());
        EXPECT_FALSE(kept.kept);
        EXPECT_FALSE(kept.reason.empty());
        EXPECT_EQ(ReadFileBytes(m_dir / "tree/a.exe"), kBytes);
    }
    EXPECT_FALSE(fs::exists(m_dir / "kept"));
    EXPECT_EQ(FilesUnder(m_dir.Path()).size(), 1u);
}

#if !defined(_WIN32)

// A folder that nothing can be made in, and the folder the reason names:
// the one that could not be made, which is where the user has to look.
struct LockedFolder {
    const char* name;
    const char* locked;      // made without write permission
    const char* destination; // the folder asked for
    const char* relative;
    const char* named;       // in the reason, when a folder is named
};

const LockedFolder kLockedFolders[] = {
    {"InTheDestination", "kept/sub", "kept", "sub/a.exe", nullptr},
    {"AboveTheDestination", "locked", "locked/kept/inner", "a.exe", "locked/kept"},
};

TEST_P(FileKeeping, UnwritableFolderLeavesTheSourceAndNoFile)
{
    if (!PermissionsApply())
        GTEST_SKIP() << "this process writes into folders without write permission";
    for (const LockedFolder& locked : kLockedFolders) {
        SCOPED_TRACE(locked.name);
        const fs::path dir = m_dir / locked.name;
        WriteFileBytes(dir / "tree/a.exe", kBytes);
        fs::create_directories(dir / locked.locked);
        fs::permissions(dir / locked.locked, fs::perms::owner_read | fs::perms::owner_exec);

        const KeptFile kept = Keep(dir / "tree/a.exe", dir / locked.destination, locked.relative);

        EXPECT_FALSE(kept.kept);
        ExpectOneLineReason(kept.reason, std::errc::permission_denied);
        if (locked.named != nullptr) {
            EXPECT_NE(kept.reason.find(" into " + (dir / locked.named).string() + ": "), std::string::npos)
                << kept.reason;
        }
        EXPECT_EQ(ReadFileBytes(dir / "tree/a.exe"), kBytes);
        EXPECT_EQ(FilesUnder(dir), std::vector<fs::path>{dir / "tree/a.exe"});
    }
}

// A link swapped in for a folder of the destination must not lead the file
// out of it.
TEST_P(FileKeeping, LinkedFolderInTheDestinationIsNotFollowed)
{
    WriteFileBytes(m_dir / "tree/a.exe", kBytes);
    fs::create_directories(m_dir / "kept");
    fs::create_directories(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", m_dir / "kept/sub");

    const KeptFile kept = Keep(m_dir / "tree/a.exe", m_dir / "kept", "sub/a.exe");

    EXPECT_FALSE(kept.kept);
    EXPECT_TRUE(FilesUnder(m_dir / "elsewhere").empty());
    EXPECT_EQ(ReadFileBytes(m_dir / "tree/a.exe"), kBytes);
}

#endif

INSTANTIATE_TEST_SUITE_P(BackupAndMove, FileKeeping,
                         testing::Values(Operation{"Backup", BackupByPath, true},
                                         Operation{"Move", MoveByPath, false}),
                         [](const testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

// The repair writes the source in place: a backup that shared its data
// (a hard link) would be repaired with it.
TEST(BackupFile, CopyIsIndependentOfTheSource)
{
    TempDir dir;
    WriteFileBytes(dir / "a.exe", kBytes);

    const KeptFile kept = BackupByPath((dir / "a.exe").native(), (dir / "kept").native(), Relative("a.exe"));
    ASSERT_TRUE(kept.kept) << kept.reason;
    {
        std::fstream inPlace(dir / "a.exe", std::ios::in | std::ios::out | std::ios::binary);
        inPlace.write("XX", 2);
    }

    EXPECT_EQ(ReadFileBytes(dir / "kept/a.exe"), kBytes);
}

#if !defined(_WIN32)

// A root-owned copy of someone's set-user-ID program would run as root.
TEST(BackupFile, SetIdBitsAreNotCopied)
{
    TempDir dir;
    WriteFileBytes(dir / "a.exe", kBytes);
    ASSERT_EQ(::chmod((dir / "a.exe").c_str(), 06755), 0);

    const KeptFile kept = BackupByPath((dir / "a.exe").native(), (dir / "kept").native(), "a.exe");

    ASSERT_TRUE(kept.kept) << kept.reason;
    struct stat info {};
    ASSERT_EQ(::stat((dir / "kept/a.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST(MoveToQuarantine, LinkIsRefusedAndLeftWithItsTarget)
{
    TempDir dir;
    WriteFileBytes(dir / "store/a.bin", kBytes);
    fs::create_directories(dir / "tree");
    fs::create_symlink("../store/a.bin", dir / "tree/a.exe");

    const KeptFile kept = MoveByPath((dir / "tree/a.exe").native(), (dir / "kept").native(), "a.exe");

    EXPECT_FALSE(kept.kept);
    EXPECT_TRUE(fs::is_symlink(dir / "tree/a.exe"));
    EXPECT_EQ(ReadFileBytes(dir / "store/a.bin"), kBytes);
    EXPECT_TRUE(FilesUnder(dir / "kept").empty());
}

TEST(MoveToQuarantine, SourceFolderNotWritableLeavesTheSourceAndNoFile)
{
    if (!PermissionsApply())
        GTEST_SKIP() << "this process removes files from folders without write permission";
    TempDir dir;
    WriteFileBytes(dir / "tree/a.exe", kBytes);
    fs::permissions(dir / "tree", fs::perms::owner_read | fs::perms::owner_exec);

    const KeptFile kept = MoveByPath((dir / "tree/a.exe").native(), (dir / "kept").native(), "a.exe");

    EXPECT_FALSE(kept.kept);
    EXPECT_EQ(ReadFileBytes(dir / "tree/a.exe"), kBytes);
    EXPECT_TRUE(FilesUnder(dir / "kept").empty());
}

// A folder on another file system than the temporary folder: /dev/shm is
// a memory file system on Linux, and /tmp is usually on the disk.
class OtherVolumeDir {
public:
    OtherVolumeDir()
    {
        char name[] = "/dev/shm/tovek-test-XXXXXX";
        if (::mkdtemp(name) != nullptr)
            m_path = name;
    }
    ~OtherVolumeDir()
    {
        std::error_code error;
        if (!m_path.empty()) {
            fs::permissions(m_path, fs::perms::owner_all, error);
            fs::remove_all(m_path, error);
        }
    }
    OtherVolumeDir(const OtherVolumeDir&) = delete;
    OtherVolumeDir& operator=(const OtherVolumeDir&) = delete;

    // Whether it exists and lies on another device than `other`.
    bool IsApartFrom(const fs::path& other) const
    {
        struct stat mine {};
        struct stat theirs {};
        return !m_path.empty() && ::stat(m_path.c_str(), &mine) == 0 && ::stat(other.c_str(), &theirs) == 0 &&
               mine.st_dev != theirs.st_dev;
    }
    fs::path operator/(const fs::path& name) const { return m_path / name; }

private:
    fs::path m_path;
};

TEST(MoveToQuarantine, AcrossVolumesCopiesThenRemovesTheOriginal)
{
    TempDir dir;
    OtherVolumeDir other;
    if (!other.IsApartFrom(dir.Path()))
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system";
    WriteFileBytes(other / "tree/a.exe", kBytes);
    ASSERT_EQ(::chmod((other / "tree/a.exe").c_str(), 0640), 0);
    const auto modified = fs::last_write_time(other / "tree/a.exe") - std::chrono::hours(24 * 400);
    fs::last_write_time(other / "tree/a.exe", modified);
    WriteFileBytes(dir / "kept/a.exe", kOtherBytes);

    const KeptFile kept = MoveByPath((other / "tree/a.exe").native(), (dir / "kept").native(), "a.exe");

    ASSERT_TRUE(kept.kept) << kept.reason;
    EXPECT_EQ(kept.destination, (dir / "kept/a.exe.1").native());
    EXPECT_EQ(ReadFileBytes(dir / "kept/a.exe.1"), kBytes);
    EXPECT_EQ(fs::last_write_time(dir / "kept/a.exe.1"), modified);
    EXPECT_EQ(fs::status(dir / "kept/a.exe.1").permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(ReadFileBytes(dir / "kept/a.exe"), kOtherBytes);
    EXPECT_FALSE(fs::exists(other / "tree/a.exe"));
    EXPECT_EQ(FilesUnder(dir / "kept").size(), 2u);
}

// Across volumes the copy is complete before the original is removed; when
// the removal fails, the copy goes again.
TEST(MoveToQuarantine, AcrossVolumesOriginalThatCannotBeRemovedStaysAndCopyGoes)
{
    if (!PermissionsApply())
        GTEST_SKIP() << "this process removes files from folders without write permission";
    TempDir dir;
    OtherVolumeDir other;
    if (!other.IsApartFrom(dir.Path()))
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system";
    WriteFileBytes(other / "tree/a.exe", kBytes);
    fs::permissions(other / "tree", fs::perms::owner_read | fs::perms::owner_exec);

    const KeptFile kept = MoveByPath((other / "tree/a.exe").native(), (dir / "kept").native(), "a.exe");

    EXPECT_FALSE(kept.kept);
    EXPECT_EQ(ReadFileBytes(other / "tree/a.exe"), kBytes);
    EXPECT_TRUE(FilesUnder(dir / "kept").empty());
}

// A full disk, for real: writes past RLIMIT_FSIZE fail with EFBIG, as they
// fail with ENOSPC on a full volume, from the first byte over the limit. Run
// in a child process, so that the limit binds nothing else.
constexpr rlim_t kWriteLimit = 64 * 1024;

using KeepFunction = std::function<KeptFile(const NativePath&, const NativePath&, const NativePath&)>;

// Keeps `source` with writes limited, in the child; exits 0 when it failed
// for the limit.
[[noreturn]] void KeepWithLimitedWrites(const KeepFunction& keep, const fs::path& source, const fs::path& folder)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {kWriteLimit, kWriteLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const KeptFile kept = keep(source.native(), folder.native(), "a.exe");
    if (kept.kept || kept.reason.find(std::make_error_code(std::errc::file_too_large).message()) == std::string::npos) {
        std::fprintf(stderr, "kept %d, reason \"%s\"", kept.kept, kept.reason.c_str());
        ::_exit(1);
    }
    ::_exit(0);
}

struct FullDiskCase {
    const char* name;
    KeepFunction keep;
    bool sourceOnOtherVolume;
};

void PrintTo(const FullDiskCase& param, std::ostream* out)
{
    *out << param.name;
}

class FileKeepingFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(FileKeepingFullDisk, FailedWriteLeavesTheSourceAndNoPartialCopy)
{
    TempDir dir;
    OtherVolumeDir other;
    if (GetParam().sourceOnOtherVolume && !other.IsApartFrom(dir.Path()))
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system";
    const fs::path source = GetParam().sourceOnOtherVolume ? other / "a.exe" : dir / "tree/a.exe";
    std::vector<uint8_t> large(4 * kWriteLimit);
    for (size_t n = 0; n < large.size(); ++n)
        large[n] = static_cast<uint8_t>(n * 7);
    WriteFileBytes(source, large);

    EXPECT_EXIT(KeepWithLimitedWrites(GetParam().keep, source, dir / "kept"), testing::ExitedWithCode(0), "");

    EXPECT_EQ(ReadFileBytes(source), large);
    EXPECT_TRUE(FilesUnder(dir / "kept").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FileKeepingFullDisk,
    testing::Values(FullDiskCase{"Backup", BackupByPath, false},
                    FullDiskCase{"MoveAcrossVolumes", MoveByPath, true}),
    [](const testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

#endif

} // namespace
