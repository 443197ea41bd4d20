// The library restore against real keys in the Wine prefix's registry,
// written with the prefix's own reg.exe, and real folders on drive F:.

#include "delphi/delphi_restore.h"
#include "platform/win_handles.h"
#include "tests/support/test_files.h"
#include "tests/support/utf8.h"
#include "tests/support/wine_drives.h"

#include <gtest/gtest.h>

#include <ostream>

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The bytes a backup holds. WasRestored looks for them in the unit, so they must differ from
// kTampered, or a restored unit and an untouched one could not be told apart.
const std::vector<uint8_t> kBackup = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};
// The bytes of the unit before any restore; WasLeftAlone expects to find them still there.
const std::vector<uint8_t> kTampered = {'t', 'a', 'm', 'p', 'e', 'r', 'e', 'd'};

// Copies the characters of `text` without its terminator: "lib" gives three bytes.
std::vector<uint8_t> Bytes(const char* text)
{
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// A library folder before the restore: the tampered unit with its backup.
void PutTamperedLibrary(const std::wstring& lib)
{
    // The unit's name is in mixed case and the backup's in lower case, so every library these
    // tests build also exercises the case-blind match the restore needs.
    Put(lib + L"\\SysConst.dcu", kTampered);
    Put(lib + L"\\sysconst.bak", kBackup);
}

::testing::AssertionResult WasRestored(const std::wstring& lib)
{
    // A restore moves the backup over the unit, so both must hold: the backup is gone and the unit
    // has the backup's bytes.
    if (Exists(lib + L"\\sysconst.bak"))
        return ::testing::AssertionFailure() << "backup still in " << ToUtf8(lib);
    if (Content(lib + L"\\SysConst.dcu") != kBackup)
        return ::testing::AssertionFailure() << "unit in " << ToUtf8(lib) << " is not the backup";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WasLeftAlone(const std::wstring& lib)
{
    // Checks the backup's content rather than its presence, so a backup that was only copied over
    // the unit also counts as moved.
    if (Content(lib + L"\\sysconst.bak") != kBackup)
        return ::testing::AssertionFailure() << "backup in " << ToUtf8(lib) << " was moved";
    if (Content(lib + L"\\SysConst.dcu") != kTampered)
        return ::testing::AssertionFailure() << "unit in " << ToUtf8(lib) << " was replaced";
    return ::testing::AssertionSuccess();
}

// A chain of folders below `base` whose deepest path is exactly `length`
// units long. The chain, and what a test puts into its deepest folder, is
// removed with the system's own calls, deepest first.
class DeepFolder {
public:
    // Each step adds a separator and a name of at most 100 units. From a base of 20 units to 130:
    // 20 + 101 = 121, then 121 + 9 = 130. To 122, the first step would reach 121 and leave 1, so
    // its name is cut to 99 (to 120) and "\d" ends it at 122. A base already `length` long or
    // longer creates nothing and Path() is empty.
    DeepFolder(const std::wstring& base, size_t length)
    {
        std::wstring path = base;
        while (path.size() < length) {
            const size_t remaining = length - path.size();
            size_t name = std::min<size_t>(remaining - 1, 100);
            // A single unit left over could not hold a separator and a name.
            if (remaining - 1 - name == 1)
                --name;
            path += L"\\" + std::wstring(name, L'd');
            // On a failed create the chain stops short. It holds only the folders this object
            // made, so the destructor removes nothing it did not make, and Path() is shorter than
            // asked.
            if (!CreateDirectoryW(path.c_str(), nullptr))
                break;
            m_chain.push_back(path);
        }
    }
    ~DeepFolder()
    {
        // Only these two names are deleted. Anything else a test leaves in the deepest folder
        // keeps it from being removed, and with it every folder above.
        if (!m_chain.empty()) {
            DeleteFileW((Path() + L"\\sysconst.bak").c_str());
            DeleteFileW((Path() + L"\\SysConst.dcu").c_str());
        }
        // A folder can be removed only once it is empty, so the chain is removed in the reverse of
        // the order it was made.
        for (auto folder = m_chain.rbegin(); folder != m_chain.rend(); ++folder)
            RemoveDirectoryW(folder->c_str());
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    // Empty when no folder could be made; the tests check its length before they use it.
    std::wstring Path() const { return m_chain.empty() ? std::wstring() : m_chain.back(); }

private:
    std::vector<std::wstring> m_chain;
};

// Relative to HKEY_LOCAL_MACHINE, as KeyExists and RegOpenKeyExW take it.
std::wstring KeyPath(const std::wstring& version)
{
    return L"SOFTWARE\\Borland\\Delphi\\" + version;
}

std::wstring RegKey(const std::wstring& version)
{
    // The same key with its hive named and quoted, as an argument for reg.exe.
    return QuotedArgument(L"HKLM\\" + KeyPath(version));
}

bool KeyExists(const std::wstring& path)
{
    RegistryKey key;
    // Looks in the 32-bit view, the one the 64-bit view test sets apart from a Delphi's key.
    return key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_QUERY_VALUE | KEY_WOW64_32KEY);
}

// Every case starts without any Borland key and leaves none behind.
class DelphiRestore : public ::testing::Test {
protected:
    // The assertion stops a case before it runs if a Borland key from earlier survived removal, so
    // that a stale key cannot decide its result.
    void SetUp() override
    {
        RemoveBorlandKey();
        ASSERT_FALSE(KeyExists(L"SOFTWARE\\Borland"));
    }
    void TearDown() override { RemoveBorlandKey(); }

    // Makes the version's key with no values in it; /f lets reg.exe go ahead without asking.
    static ::testing::AssertionResult AddKey(const std::wstring& version)
    {
        if (RunAndWait(L"reg add " + RegKey(version) + L" /f" + DelphiRegistryView()) != 0)
            return ::testing::AssertionFailure() << "reg add failed for " << ToUtf8(version);
        return ::testing::AssertionSuccess();
    }

    // Reads the value back, so that a value reg.exe mangled on its way in
    // fails here and not as a missed restore.
    static ::testing::AssertionResult SetRootDir(const std::wstring& version, const std::wstring& dir)
    {
        // SetDelphiRootDir reports whether the value arrived as given.
        if (!SetDelphiRootDir(version, dir))
            return ::testing::AssertionFailure() << "RootDir did not arrive as " << ToUtf8(dir);
        return ::testing::AssertionSuccess();
    }

    // An installation of `version` at `root` whose library is tampered with.
    static ::testing::AssertionResult Install(const std::wstring& version, const std::wstring& root)
    {
        // The library restored is the Lib folder below the installation's root.
        PutTamperedLibrary(root + L"\\Lib");
        return SetRootDir(version, root);
    }
};

TEST_F(DelphiRestore, WithoutDelphiKeyNothingIsRestored)
{
    // With no Borland key at all, nothing is reported as restored.
    EXPECT_FALSE(RestoreDelphiLibrary());
}

// On 64-bit Windows a 32-bit Delphi's key is in the 32-bit view; a key of
// the same name in the 64-bit view is no Delphi's, and a 64-bit build of
// this program must not take it for one.
TEST_F(DelphiRestore, KeyInTheSixtyFourBitViewAloneIsNotDelphis)
{
    if (!IsSixtyFourBitPrefix())
        GTEST_SKIP() << "a 32-bit Windows has one view";
    DriveFolder root(L'F', L"delphi");
    PutTamperedLibrary(root / L"Lib");
    // /reg:64 writes to the 64-bit view only.
    ASSERT_EQ(RunAndWait(L"reg add " + RegKey(L"5.0") + L" /v RootDir /t REG_SZ /d " + QuotedArgument(root.Path()) +
                         L" /f /reg:64"),
              0);
    // The 32-bit view, where KeyExists looks, must still be empty, so the key now stands in the
    // 64-bit view alone.
    ASSERT_FALSE(KeyExists(L"SOFTWARE\\Borland"));

    EXPECT_FALSE(RestoreDelphiLibrary());
    EXPECT_TRUE(WasLeftAlone(root / L"Lib"));
    // Removes the key this test wrote to the 64-bit view.
    RunAndWait(L"reg delete \"HKLM\\SOFTWARE\\Borland\" /f /reg:64");
}

class EachVersion : public DelphiRestore, public ::testing::WithParamInterface<const wchar_t*> {};

// The version's key, with RootDir naming the installation, is all there is; each of the four
// versions must be found by itself.
TEST_P(EachVersion, KeyOfThisVersionAloneIsFoundAndItsUnitReplaced)
{
    DriveFolder root(L'F', L"delphi");
    ASSERT_TRUE(Install(GetParam(), root.Path()));

    EXPECT_TRUE(RestoreDelphiLibrary());
    EXPECT_TRUE(WasRestored(root / L"Lib"));
}

// The window learns of the restore as the scanners do: a Restored line for
// the unit, naming the backup moved over it.
TEST_F(DelphiRestore, EachUnitRestoredIsReported)
{
    DriveFolder root(L'F', L"delphi-report");
    ASSERT_TRUE(Install(L"7.0", root.Path()));
    // Collects the library lines the restore reports and ignores result rows.
    struct Lines final : ScanReportSink {
        void AddResultRow(const InfectedFile&) override {}
        void ReportLibrary(const LibraryRestore& library) override { lines.push_back(library); }
        std::vector<LibraryRestore> lines;
    } report;

    EXPECT_TRUE(RestoreDelphiLibrary(&report));
    // One tampered unit with one backup gives exactly one line.
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].result, LibraryResult::Restored);
    EXPECT_EQ(report.lines[0].library, root / L"Lib\\SysConst.dcu");
    EXPECT_EQ(report.lines[0].from, root / L"Lib\\sysconst.bak");
}

// The names count from index 0, so "Delphi4" to "Delphi7" match only as long as the values stay in
// this order.
INSTANTIATE_TEST_SUITE_P(Versions, EachVersion, ::testing::Values(L"4.0", L"5.0", L"6.0", L"7.0"),
                         [](const auto& info) { return "Delphi" + std::to_string(info.index + 4); });

struct ShadowCase {
    const char* label;
    const wchar_t* earlier;
    const wchar_t* later;
    // False makes the earlier key exist with no RootDir value in it.
    bool earlierHasRootDir;
};

class EarlierVersion : public DelphiRestore, public ::testing::WithParamInterface<ShadowCase> {};

// An earlier version's key wins even without RootDir: then nothing is restored at all, and the
// later installation is never searched.
TEST_P(EarlierVersion, KeyThatOpensFirstHidesLaterInstallations)
{
    const ShadowCase& c = GetParam();
    DriveFolder earlier(L'F', L"delphi-earlier");
    DriveFolder later(L'F', L"delphi-later");
    PutTamperedLibrary(earlier / L"Lib");
    ASSERT_TRUE(c.earlierHasRootDir ? SetRootDir(c.earlier, earlier.Path()) : AddKey(c.earlier));
    ASSERT_TRUE(Install(c.later, later.Path()));

    // A restore happens exactly when the earlier key names a folder.
    EXPECT_EQ(RestoreDelphiLibrary(), c.earlierHasRootDir);
    EXPECT_TRUE(WasLeftAlone(later / L"Lib"));
    EXPECT_TRUE(c.earlierHasRootDir ? WasRestored(earlier / L"Lib") : WasLeftAlone(earlier / L"Lib"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EarlierVersion,
    ::testing::Values(ShadowCase{"Delphi4OverDelphi5", L"4.0", L"5.0", true},
                      ShadowCase{"Delphi5OverDelphi7", L"5.0", L"7.0", true},
                      ShadowCase{"Delphi6OverDelphi7", L"6.0", L"7.0", true},
                      ShadowCase{"Delphi5WithoutRootDirOverDelphi7", L"5.0", L"7.0", false},
                      ShadowCase{"Delphi4WithoutRootDirOverDelphi6", L"4.0", L"6.0", false}),
    [](const auto& info) { return std::string(info.param.label); });

// "F:\delphi\" comes before the installation's own folder name.
constexpr size_t kRootPrefix = 10;

struct RootDirCase {
    const char* label;
    std::wstring folder; // the installation, below F:\delphi
    std::wstring suffix; // written after the installation's path
    // Whether the library below the value is expected to be restored.
    bool restored;
};

class RootDirValue : public DelphiRestore, public ::testing::WithParamInterface<RootDirCase> {};

TEST_P(RootDirValue, LibraryIsFoundBelowEveryValueTheQueryHolds)
{
    const RootDirCase& c = GetParam();
    DriveFolder top(L'F', L"delphi");
    // "F:\delphi" is 9 units and a separator makes 10; NameForValueOf counts on that to reach its
    // lengths.
    ASSERT_EQ(top.Path().size() + 1, kRootPrefix);
    const std::wstring root = top / c.folder;
    PutTamperedLibrary(root + L"\\Lib");
    // The value written is the installation's path followed by `suffix`.
    ASSERT_TRUE(SetRootDir(L"5.0", root + c.suffix));

    EXPECT_EQ(RestoreDelphiLibrary(), c.restored);
    EXPECT_TRUE(c.restored ? WasRestored(root + L"\\Lib") : WasLeftAlone(root + L"\\Lib"));
}

// A folder name that makes the value `length` units long.
std::wstring NameForValueOf(size_t length)
{
    // For 80 this gives 70 units, so "F:\delphi\" and the name make a value 80 units long.
    return std::wstring(length - kRootPrefix, L'r');
}

// These cases expect values of up to 79 units, 160 bytes with their terminator, to be read and
// used, and values from 80 units on to be passed over.
INSTANTIATE_TEST_SUITE_P(
    Values, RootDirValue,
    ::testing::Values(RootDirCase{"Plain", L"d5", L"", true},
                      RootDirCase{"TrailingBackslash", L"d5", L"\\", true},
                      RootDirCase{"NonAscii", L"\u7a0b\u5e8f\\Delphi5", L"", true},
                      // 76 to 79 units fill the query but leave no room for "\Lib".
                      RootDirCase{"NoRoomForLib76", NameForValueOf(76), L"", true},
                      RootDirCase{"NoRoomForLib79", NameForValueOf(79), L"", true},
                      RootDirCase{"TrailingBackslashAt79", NameForValueOf(78), L"\\", true},
                      // 80 units and the terminator are 162 bytes.
                      RootDirCase{"LargerThanQuery80", NameForValueOf(80), L"", false},
                      RootDirCase{"LargerThanQuery200", NameForValueOf(200), L"", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Written as binary, 80 units with no terminator are 160 bytes, the size the 79-unit cases fill;
// the restore is expected to take all 80 units as the path.
TEST_F(DelphiRestore, ValueFillingTheQueryWithoutTerminatorEndsWhereTheValueEnds)
{
    DriveFolder top(L'F', L"delphi");
    const std::wstring root = top / NameForValueOf(80);
    PutTamperedLibrary(root + L"\\Lib");
    // reg.exe terminates every string it writes; binary data it keeps as given.
    constexpr const wchar_t* kDigits = L"0123456789abcdef";
    // Each unit becomes two bytes, low byte first, and each byte two hex digits: "F" (0x0046)
    // becomes "4600". 80 units give 320 digits, that is 160 bytes.
    std::wstring hex;
    for (wchar_t unit : root)
        for (unsigned byte : {unit & 0xFFu, unit >> 8u & 0xFFu})
            hex += {kDigits[byte >> 4], kDigits[byte & 0xF]};
    ASSERT_EQ(root.size(), 80u);
    // Binary data keeps exactly those 160 bytes, with no terminator added.
    ASSERT_EQ(RunAndWait(L"reg add " + RegKey(L"5.0") + L" /v RootDir /t REG_BINARY /d " + hex + L" /f" +
                         DelphiRegistryView()),
              0);

    EXPECT_TRUE(RestoreDelphiLibrary());
    EXPECT_TRUE(WasRestored(root + L"\\Lib"));
}

TEST_F(DelphiRestore, KeyThisUserMayOnlyReadIsUsed)
{
    DriveFolder root(L'F', L"delphi");
    ASSERT_TRUE(Install(L"5.0", root.Path()));
    // Everyone may read the key and no one may change it, as a user without
    // administrator rights finds the local machine's keys.
    LONG secured = ERROR_INVALID_FUNCTION;
    {
        RegistryKey key;
        // WRITE_DAC alone is enough to replace the key's DACL.
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, KeyPath(L"5.0").c_str(), WRITE_DAC | KEY_WOW64_32KEY));
        PSECURITY_DESCRIPTOR readOnly = nullptr;
        // A protected DACL that lets Everyone read the key and grants nothing else.
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1,
                                                                         &readOnly, nullptr));
        // Keeps the descriptor held only until the end of this block.
        const LocalMemory owned(readOnly);
        // The result is checked after the block, once the key opened for WRITE_DAC has left scope.
        secured = RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, readOnly);
    }
    ASSERT_EQ(secured, ERROR_SUCCESS);
    HKEY key = nullptr;
    // Shows that the key can no longer be opened to set a value, so the restore below has read
    // access only.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(L"5.0").c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key),
              ERROR_ACCESS_DENIED);

    // Reading RootDir is all the restore needs from the key.
    EXPECT_TRUE(RestoreDelphiLibrary());
    EXPECT_TRUE(WasRestored(root / L"Lib"));
}

TEST_F(DelphiRestore, WithoutLibFolderBackupsBesideItStayPut)
{
    DriveFolder root(L'F', L"delphi");
    // The library lies at the root itself, not in Lib, and a backup lies in Library beside it;
    // neither folder is to be searched.
    PutTamperedLibrary(root.Path());
    Put(root / L"Library\\sysconst.bak", kBackup);
    ASSERT_TRUE(SetRootDir(L"5.0", root.Path()));

    EXPECT_FALSE(RestoreDelphiLibrary());
    EXPECT_TRUE(WasLeftAlone(root.Path()));
    EXPECT_TRUE(Exists(root / L"Library\\sysconst.bak"));
}

struct BackupNameCase {
    const char* label;
    const wchar_t* name;
    bool restored;
};

// No registry here: RestoreSysConstBackups is given the library folder directly and returns
// whether anything was restored.
class BackupName : public ::testing::TestWithParam<BackupNameCase> {};

TEST_P(BackupName, OnlyTheBackupNameInAnyCaseIsMovedBack)
{
    DriveFolder lib(L'F', L"delphi-lib");
    Put(lib / L"SysConst.dcu", kTampered);
    Put(lib / GetParam().name, kBackup);

    EXPECT_EQ(RestoreSysConstBackups(lib.Path()), GetParam().restored);
    EXPECT_EQ(Content(lib / L"SysConst.dcu"), GetParam().restored ? kBackup : kTampered);
    // The backup is gone exactly when it was moved over the unit.
    EXPECT_NE(Exists(lib / GetParam().name), GetParam().restored);
}

// The whole name must match, in any case of its letters; longer, prefixed, shortened and other
// units' names stay put.
INSTANTIATE_TEST_SUITE_P(Names, BackupName,
                         ::testing::Values(BackupNameCase{"LowerCase", L"sysconst.bak", true},
                                           BackupNameCase{"UpperCase", L"SYSCONST.BAK", true},
                                           BackupNameCase{"MixedCase", L"SysConst.Bak", true},
                                           BackupNameCase{"OldBackup", L"sysconst.bak.old", false},
                                           BackupNameCase{"Prefixed", L"old-sysconst.bak", false},
                                           BackupNameCase{"Shortened", L"sysconst.ba", false},
                                           BackupNameCase{"OtherUnit", L"sysutils.bak", false},
                                           // Folds to "k" only under full Unicode case rules.
                                           BackupNameCase{"KelvinSign", L"sysconst.ba\u212a", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LibraryWalk, BackupInSubfolderReplacesOnlyThatFoldersUnit)
{
    DriveFolder lib(L'F', L"delphi-lib");
    Put(lib / L"SysConst.dcu", kTampered);
    // The Debug unit's own bytes differ from the backup's, so the overwrite shows.
    Put(lib / L"Debug\\SysConst.dcu", Bytes("debug unit"));
    Put(lib / L"Debug\\SYSCONST.BAK", kBackup);

    EXPECT_TRUE(RestoreSysConstBackups(lib.Path()));
    EXPECT_EQ(Content(lib / L"Debug\\SysConst.dcu"), kBackup);
    EXPECT_FALSE(Exists(lib / L"Debug\\SYSCONST.BAK"));
    EXPECT_EQ(Content(lib / L"SysConst.dcu"), kTampered);
}

// Each backup replaces the unit in its own folder only, at every depth and in folders with no unit
// yet.
TEST(LibraryWalk, EveryBackupGoesBackIntoItsOwnFolder)
{
    DriveFolder lib(L'F', L"delphi-lib");
    Put(lib / L"SysConst.dcu", kTampered);
    Put(lib / L"sysconst.bak", Bytes("lib"));
    Put(lib / L"Debug\\SysConst.dcu", kTampered);
    Put(lib / L"Debug\\sysconst.bak", Bytes("debug"));
    Put(lib / L"Debug\\Deeper\\sysconst.bak", Bytes("deeper"));
    // Zed has no unit, and its backup still becomes Zed's SysConst.dcu.
    Put(lib / L"Zed\\sysconst.bak", Bytes("zed"));

    EXPECT_TRUE(RestoreSysConstBackups(lib.Path()));
    EXPECT_EQ(Content(lib / L"SysConst.dcu"), Bytes("lib"));
    EXPECT_EQ(Content(lib / L"Debug\\SysConst.dcu"), Bytes("debug"));
    EXPECT_EQ(Content(lib / L"Debug\\Deeper\\SysConst.dcu"), Bytes("deeper"));
    EXPECT_EQ(Content(lib / L"Zed\\SysConst.dcu"), Bytes("zed"));
    for (const wchar_t* backup : {L"sysconst.bak", L"Debug\\sysconst.bak", L"Debug\\Deeper\\sysconst.bak",
                                  L"Zed\\sysconst.bak"})
        EXPECT_FALSE(Exists(lib / backup)) << ToUtf8(backup);
}

TEST(LibraryWalk, FolderNamedLikeTheBackupIsSearchedNotMoved)
{
    DriveFolder lib(L'F', L"delphi-lib");
    Put(lib / L"SysConst.dcu", kTampered);
    // Puts a unit and a backup inside the folder named sysconst.bak.
    PutTamperedLibrary(lib / L"sysconst.bak");

    EXPECT_TRUE(RestoreSysConstBackups(lib.Path()));
    // The folder is not moved over the unit beside it, but what is inside it is restored.
    EXPECT_EQ(Content(lib / L"SysConst.dcu"), kTampered);
    EXPECT_TRUE(WasRestored(lib / L"sysconst.bak"));
}

TEST(LibraryWalk, FolderWithoutBackupRestoresNothing)
{
    DriveFolder lib(L'F', L"delphi-lib");
    Put(lib / L"SysConst.dcu", kTampered);
    Put(lib / L"SysUtils.dcu", Bytes("sysutils"));
    Put(lib / L"Debug\\SysConst.dcu", kTampered);

    EXPECT_FALSE(RestoreSysConstBackups(lib.Path()));
    EXPECT_EQ(Content(lib / L"SysConst.dcu"), kTampered);
    EXPECT_EQ(Content(lib / L"SysUtils.dcu"), Bytes("sysutils"));
    EXPECT_EQ(Content(lib / L"Debug\\SysConst.dcu"), kTampered);
}

TEST(LibraryWalk, BackupThatCannotBeMovedIsNotCountedAndTheWalkGoesOn)
{
    DriveFolder lib(L'F', L"delphi-lib");
    PutTamperedLibrary(lib.Path());
    // Opened without sharing, the backup cannot be renamed.
    const HANDLE held = CreateFileW((lib / L"sysconst.bak").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // The one backup cannot move, so nothing counts as restored.
    EXPECT_FALSE(RestoreSysConstBackups(lib.Path()));

    // "Zed" is listed after "sysconst.bak".
    PutTamperedLibrary(lib / L"Zed");
    // The held backup does not stop the walk, and Zed's restore alone makes the result true.
    EXPECT_TRUE(RestoreSysConstBackups(lib.Path()));
    // Closed before the checks, because reading the held backup's content would fail while it is
    // open without sharing.
    CloseHandle(held);
    EXPECT_TRUE(WasLeftAlone(lib.Path()));
    EXPECT_TRUE(WasRestored(lib / L"Zed"));
}

struct DeepCase {
    const char* label;
    size_t folderLength; // of the folder that holds the deep backup
    bool restored;
};

class DeepBackup : public ::testing::TestWithParam<DeepCase> {};

// At kMaxDelphiPath - 14, the backup's path is kMaxDelphiPath - 1 units and fits with its
// terminator; one unit more does not. The shallow library must be restored either way.
TEST_P(DeepBackup, BackupWhosePathDoesNotFitIsPassedOverAndShallowOnesRestored)
{
    DriveFolder lib(L'F', L"delphi-lib");
    PutTamperedLibrary(lib.Path());
    const DeepFolder chain(lib.Path(), GetParam().folderLength);
    const std::wstring deep = chain.Path();
    // Stops the case if a folder could not be made and the chain fell short of its length.
    ASSERT_EQ(deep.size(), GetParam().folderLength);
    PutTamperedLibrary(deep);
    ASSERT_TRUE(Exists(deep + L"\\sysconst.bak"));

    // True from the shallow backup even when the deep one is passed over.
    EXPECT_TRUE(RestoreSysConstBackups(lib.Path()));
    EXPECT_TRUE(WasRestored(lib.Path()));
    EXPECT_TRUE(GetParam().restored ? WasRestored(deep) : WasLeftAlone(deep));
}

// "\sysconst.bak" adds 13 units to the folder, and the terminator one more.
INSTANTIATE_TEST_SUITE_P(Lengths, DeepBackup,
                         ::testing::Values(DeepCase{"LastThatFits", kMaxDelphiPath - 14, true},
                                           DeepCase{"FirstThatDoesNot", kMaxDelphiPath - 13, false},
                                           DeepCase{"FolderItselfTooLong", kMaxDelphiPath + 40, false}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
