// Windows paths of an offline Windows, found on its drives mounted as Linux
// folders, whose names may be in any case.

#include "offline/drive_folders.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One row of the SplitDrivePath table: the text, whether it must be accepted, and for an accepted
// one the upper-case letter and the names. Refused rows keep the default letter and names, which
// the test never compares.
struct SplitCase {
    const char* label;
    const char* path;
    bool split;
    char letter = 0;
    std::vector<std::string> names{};
};

// GoogleTest finds this overload by argument-dependent lookup to name a parameter in its output.
// Printing the label alone keeps a failing row readable, rather than showing a dump of the struct.
void PrintTo(const SplitCase& c, std::ostream* out)
{
    *out << c.label;
}

class DrivePathText : public testing::TestWithParam<SplitCase> {};

TEST_P(DrivePathText, SplitsIntoLetterAndNamesAsWindowsReadsThem)
{
    DrivePath path;
    // An ASSERT, so a row that is accepted or refused against the table stops here, before its
    // letter and names are compared.
    ASSERT_EQ(SplitDrivePath(GetParam().path, path), GetParam().split);
    // The test says nothing about what a refused split leaves in `path`, so that is not looked at.
    if (!GetParam().split)
        return;
    EXPECT_EQ(path.letter, GetParam().letter);
    EXPECT_EQ(path.names, GetParam().names);
}

// Doubled separators give no empty names, "." is dropped, and ".." takes back the name before it:
// "a\.\b\..\c" gives "a", "c". Anything that is not a letter, a colon and a separator is refused,
// such as "C:Borland", a share or "1:\". The label becomes the test's name, so labels must stay
// unique and be made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, DrivePathText,
    testing::Values(SplitCase{"Plain", "C:\\Program Files\\Borland", true, 'C', {"Program Files", "Borland"}},
                    SplitCase{"LowerLetterForwardSlashes", "d:/Borland/Delphi7/", true, 'D', {"Borland", "Delphi7"}},
                    SplitCase{"DoubledSeparators", "C:\\\\Borland\\\\Lib", true, 'C', {"Borland", "Lib"}},
                    SplitCase{"RootAlone", "C:\\", true, 'C', {}},
                    SplitCase{"LetterAlone", "E:", true, 'E', {}},
                    SplitCase{"DotsTakenBack", "C:\\a\\.\\b\\..\\c", true, 'C', {"a", "c"}},
                    // Windows stops at the root, and so must a path that would leave the drive's folder.
                    SplitCase{"DotDotsNeverAboveTheRoot", "C:\\..\\..\\outside\\Lib", true, 'C', {"outside", "Lib"}},
                    SplitCase{"DriveRelative", "C:Borland", false},
                    SplitCase{"Relative", "Borland\\Delphi7", false},
                    SplitCase{"RootOfTheCurrentDrive", "\\Borland", false},
                    SplitCase{"Share", "\\\\server\\share\\Delphi7", false},
                    SplitCase{"DevicePath", "\\\\?\\C:\\Delphi7", false},
                    SplitCase{"DigitForLetter", "1:\\Delphi7", false},
                    SplitCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DriveLetter, TakesOneLetterWithOrWithoutColonInEitherCase)
{
    EXPECT_EQ(DriveLetterOf("d"), 'D');
    EXPECT_EQ(DriveLetterOf("D:"), 'D');
    EXPECT_EQ(DriveLetterOf("z:"), 'Z');
    // Each of these gives 0: nothing, a lone colon, two letters, a letter with a separator, a
    // digit and a two-byte non-ASCII sequence. Streaming `wrong` names the failing input.
    for (const char* wrong : {"", ":", "DE", "D:\\", "1", "\xC3\x84"})
        EXPECT_EQ(DriveLetterOf(wrong), 0) << wrong;
}

// The names alone, in listing order, so a whole listing is compared in one expectation.
std::vector<std::string> Names(const std::vector<FolderEntry>& entries)
{
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

TEST(FolderListing, ListsInTheOrderOfAnNtfsFolder)
{
    TempDir dir;
    // Created out of order; "_u" sorts after "Zed" only once letters are upper-cased.
    for (const char* name : {"_u", "b", "a", "Zed", "A", "~t"})
        WriteFileBytes(dir / name, {});
    // "Lib" is a folder, so that entries[3] can check the kind the listing reports.
    fs::create_directory(dir / "Lib");

    std::vector<FolderEntry> entries;
    int error = 0;
    ASSERT_TRUE(ListFolder(dir.Path().string(), entries, error));

    // Worked order: upper-cased, "b" becomes "B" (0x42), which sorts ahead of "_" (0x5F), although
    // raw bytes would put "_u" before "b" (0x62). "A" and "a" tie once upper-cased, and the
    // upper-case spelling comes first.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"A", "a", "b", "Lib", "Zed", "_u", "~t"}));
    EXPECT_EQ(entries[3].kind, FolderEntryKind::Folder);
    EXPECT_EQ(entries[0].kind, FolderEntryKind::File);
}

TEST(FolderListing, MissingFolderIsAFailureWithItsError)
{
    TempDir dir;
    std::vector<FolderEntry> entries;
    int error = 0;
    EXPECT_FALSE(ListFolder((dir / "missing").string(), entries, error));
    // A missing folder is a failure, and its errno value comes back through the out parameter.
    EXPECT_EQ(error, ENOENT);
}

// The system drive C: at "c" and a second drive at "d", in a scratch folder.
class OfflineDrivesTest : public testing::Test {
protected:
    // m_dir is declared before m_drives, so it is built first and can supply the folder here. The
    // folders themselves are made in the body, before any test looks anything up.
    OfflineDrivesTest() : m_drives('C', (m_dir / "c").string())
    {
        fs::create_directories(m_dir / "c");
        fs::create_directories(m_dir / "d");
    }
    FoundPath Find(const char* windowsPath) const { return m_drives.Find(windowsPath); }
    // Expectations compare with these host paths, so the disk's own spelling must come back
    // unchanged.
    std::string Host(const char* relative) const { return (m_dir / relative).string(); }

    TempDir m_dir;
    OfflineDrives m_drives;
};

TEST_F(OfflineDrivesTest, NamesMatchInAnyCaseAndComeBackAsOnDisk)
{
    fs::create_directories(m_dir / "c/program files/BORLAND/Delphi7/lib");

    // Each name differs in case from the disk at some level. The found path keeps the disk's
    // spelling, and `folder` is the drive's own folder.
    const FoundPath found = Find("C:\\Program Files\\Borland\\DELPHI7\\Lib");

    EXPECT_EQ(found.status, FoundPath::Status::Found);
    EXPECT_EQ(found.path, Host("c/program files/BORLAND/Delphi7/lib"));
    EXPECT_EQ(found.folder, Host("c"));
}

TEST_F(OfflineDrivesTest, NameSpeltAlikeIsTakenBeforeOneThatDiffersInCase)
{
    fs::create_directories(m_dir / "c/LIB");
    fs::create_directories(m_dir / "c/Lib");
    fs::create_directories(m_dir / "c/lib");

    // With "LIB", "Lib" and "lib" side by side, an exact spelling is taken first. "liB" has no
    // exact match and gets "LIB", which is also first in the listing order checked above.
    EXPECT_EQ(Find("C:\\lib").path, Host("c/lib"));
    EXPECT_EQ(Find("C:\\Lib").path, Host("c/Lib"));
    EXPECT_EQ(Find("C:\\liB").path, Host("c/LIB"));
}

TEST_F(OfflineDrivesTest, LettersOutsideAsciiMatchOnlyAsWritten)
{
    fs::create_directories(m_dir / "c/\xC3\xA9t\xC3\xA9");

    EXPECT_EQ(Find("C:\\\xC3\xA9t\xC3\xA9").status, FoundPath::Status::Found);
    // Only ASCII letters are folded, so the name written with other case bytes is Missing.
    EXPECT_EQ(Find("C:\\\xC3\x89T\xC3\x89").status, FoundPath::Status::Missing);
}

TEST_F(OfflineDrivesTest, OtherLetterIsFoundOnlyOnceItsFolderIsGiven)
{
    fs::create_directories(m_dir / "d/Borland");

    const FoundPath before = Find("D:\\Borland");
    // Before D is added, a D: path is DriveNotMapped, and it reports the letter so a caller can
    // name the drive that is not given.
    EXPECT_EQ(before.status, FoundPath::Status::DriveNotMapped);
    EXPECT_EQ(before.letter, 'D');

    ASSERT_TRUE(m_drives.Add('D', Host("d")));
    // A letter takes one folder: a second Add for D is refused. The lookup after it, with
    // lower-case "d:", still reaches D's first folder.
    EXPECT_FALSE(m_drives.Add('D', Host("c")));
    const FoundPath after = Find("d:\\borland");
    EXPECT_EQ(after.status, FoundPath::Status::Found);
    EXPECT_EQ(after.path, Host("d/Borland"));
}

TEST_F(OfflineDrivesTest, FoldersComeSystemDriveFirstThenByLetter)
{
    ASSERT_TRUE(m_drives.Add('E', Host("d")));
    ASSERT_TRUE(m_drives.Add('A', Host("d")));

    const auto folders = m_drives.Folders();

    // The system drive comes first whatever its letter, then the rest by letter: C, A, E, although
    // E was added before A.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].first, 'C');
    EXPECT_EQ(folders[1].first, 'A');
    EXPECT_EQ(folders[2].first, 'E');
}

TEST_F(OfflineDrivesTest, MissingNameSaysHowFarThePathWasFound)
{
    fs::create_directories(m_dir / "c/Borland");

    const FoundPath found = Find("C:\\BORLAND\\Delphi7\\Lib");

    EXPECT_EQ(found.status, FoundPath::Status::Missing);
    // A Missing result holds the path through the first name not found. "BORLAND" resolves to the
    // disk's "Borland", "Delphi7" is appended as asked, and "Lib" is never reached.
    EXPECT_EQ(found.path, Host("c/Borland/Delphi7"));
}

TEST_F(OfflineDrivesTest, PathOnNoDriveIsNotLookedFor)
{
    EXPECT_EQ(Find("\\\\server\\share\\Delphi7").status, FoundPath::Status::NotOnADrive);
    // A share and a relative path name no drive, so they are not looked for at all.
    EXPECT_EQ(Find("Delphi7\\Lib").status, FoundPath::Status::NotOnADrive);
}

TEST_F(OfflineDrivesTest, DotDotsCannotLeaveTheDrivesFolder)
{
    // "outside" beside the drive's folder, and none inside it.
    fs::create_directories(m_dir / "outside/Lib");

    // ".." stops at the drive root, so this looks for c/outside/Lib, which is absent, and not for
    // the real outside/Lib beside c.
    EXPECT_EQ(Find("C:\\..\\outside\\Lib").status, FoundPath::Status::Missing);
}

TEST_F(OfflineDrivesTest, LinkIsFollowedOnlyWhileItStaysOnTheDrive)
{
    fs::create_directories(m_dir / "c/Real/Lib");
    fs::create_directories(m_dir / "outside/Lib");
    // A relative link target resolves from the link's own folder: "Inside" leads to c/Real, and
    // "Away" climbs from c/Real to the scratch folder's "outside".
    fs::create_directory_symlink("Real", m_dir / "c/Inside");
    fs::create_directory_symlink("../../outside", m_dir / "c/Real/Away");
    fs::create_directory_symlink(m_dir / "outside", m_dir / "c/Absolute");

    const FoundPath inside = Find("C:\\inside\\Lib");
    EXPECT_EQ(inside.status, FoundPath::Status::Found);
    // The found path keeps the link's own name, c/Inside, not its target. Links whose targets
    // leave c, by a relative or an absolute target, give LeadsOutside instead of a path.
    EXPECT_EQ(inside.path, Host("c/Inside/Lib"));
    EXPECT_EQ(Find("C:\\Real\\Away\\Lib").status, FoundPath::Status::LeadsOutside);
    EXPECT_EQ(Find("C:\\Absolute\\Lib").status, FoundPath::Status::LeadsOutside);
}

} // namespace
