// tovekscan --windows-root as a rescue system runs it: an offline Windows's
// drives as folders, its SOFTWARE hive written by the test, and the output,
// exit status and files afterwards.

#include "tests/offline/hive_writer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"
#include "tests/tovekscan/scanner_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Two different eight-byte contents, so the bytes of a unit show which file ended up there.
const std::vector<uint8_t> kOriginal = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};
const std::vector<uint8_t> kTampered = {'t', 'a', 'm', 'p', 'e', 'r', 'e', 'd'};

// Each output line is parsed as JSON. A line that is not JSON is kept as a JSON string, so a
// comparison fails by showing it rather than throwing while parsing.
std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(text))
        objects.push_back(nlohmann::json::accept(line) ? nlohmann::json::parse(line) : nlohmann::json(line));
    return objects;
}

// A library folder before the restore: the tampered unit with its backup.
void PutTamperedLibrary(const fs::path& lib)
{
    WriteFileBytes(lib / "SysConst.dcu", kTampered);
    // The backup is lower case beside a mixed-case unit, so a restore must pair them without
    // regard to case.
    WriteFileBytes(lib / "sysconst.bak", kOriginal);
}

testing::AssertionResult WasRestored(const fs::path& lib, const char* unit = "SysConst.dcu",
                                     const char* backup = "sysconst.bak")
{
    // symlink_status looks at the name itself, so a dangling link left as the backup still counts
    // as not restored.
    if (fs::exists(fs::symlink_status(lib / backup)))
        return testing::AssertionFailure() << "backup still in " << lib;
    if (ReadFileBytes(lib / unit) != kOriginal)
        return testing::AssertionFailure() << "unit in " << lib << " is not the backup";
    return testing::AssertionSuccess();
}

testing::AssertionResult WasLeftAlone(const fs::path& lib)
{
    // Left alone means both files still hold what PutTamperedLibrary wrote: nothing was moved and
    // nothing was replaced.
    if (ReadFileBytes(lib / "sysconst.bak") != kOriginal)
        return testing::AssertionFailure() << "backup in " << lib << " was moved";
    if (ReadFileBytes(lib / "SysConst.dcu") != kTampered)
        return testing::AssertionFailure() << "unit in " << lib << " was replaced";
    return testing::AssertionSuccess();
}

// An offline Windows in a scratch folder: its system drive C: at "c", a
// second drive at "d", and beside them a folder that is no drive of it.
class OfflineWindowsRun : public testing::Test {
protected:
    // Each test gets fresh folders. m_base is built before this body runs, and its scratch folder
    // is removed together with the fixture.
    OfflineWindowsRun()
    {
        fs::create_directories(C());
        fs::create_directories(D());
        fs::create_directories(Beside());
    }

    fs::path C() const { return m_base / "c"; }
    fs::path D() const { return m_base / "d"; }
    fs::path Beside() const { return m_base / "beside"; }
    // Where the run must find the SOFTWARE hive, below the system drive's folder.
    fs::path Hive() const { return C() / "Windows/System32/config/SOFTWARE"; }

    testing::AssertionResult WriteSoftwareHive(const std::vector<HiveValue>& values) const
    {
        // The config folders are made first, since opening the hive file for writing does not make
        // them.
        fs::create_directories(Hive().parent_path());
        if (!WriteHive(Hive().string(), values))
            return testing::AssertionFailure() << "hivex refused the hive";
        return testing::AssertionSuccess();
    }

    // The Delphi 7 of a 32-bit Windows, installed at `rootDir`.
    testing::AssertionResult RegisterDelphi(std::u16string_view rootDir) const
    {
        // A hive without Wow6432Node has no 32-bit view, so this native key is the one read.
        return WriteSoftwareHive({StringValue("Borland\\Delphi\\7.0", "RootDir", rootDir)});
    }

    // Runs tovekscan; "@c", "@d" and "@base" in an argument stand for the
    // folders.
    RunResult Run(std::vector<std::string> arguments) const
    {
        // Only the first occurrence of each mark in an argument is replaced. "D=@d" becomes "D="
        // followed by the d folder, and "@c/Users" becomes the c folder followed by "/Users".
        for (std::string& argument : arguments)
            for (const auto& [mark, folder] :
                 {std::pair<std::string, fs::path>{"@base", m_base.Path()}, {"@c", C()}, {"@d", D()}})
                if (const size_t at = argument.find(mark); at != std::string::npos)
                    argument.replace(at, mark.size(), folder.string());
        return RunScanner(arguments);
    }

    TempDir m_base;
};

TEST_F(OfflineWindowsRun, RepairRestoresTheLibraryThenRepairsTheDrivesFiles)
{
    ASSERT_TRUE(RegisterDelphi(u"C:\\Borland\\Delphi7"));
    PutTamperedLibrary(C() / "Borland/Delphi7/Lib");
    WriteFileBytes(C() / "Users/setup.exe", MakeInfectedImage());
    WriteFileBytes(D() / "tool.exe", MakeInfectedImage());

    const RunResult run = Run({"--json", "--repair", "--windows-root", "@c", "--drive", "D=@d"});

    const fs::path lib = C() / "Borland/Delphi7/Lib";
    // The library line comes first, then the infected files of C, then those of D. Scanned is 4
    // because the restore happens before the walk: setup.exe, the restored SysConst.dcu and the
    // hive on C, plus tool.exe on D. sysconst.bak is gone by then.
    EXPECT_EQ(JsonLines(run.out),
              (std::vector<nlohmann::json>{
                  {{"library", (lib / "SysConst.dcu").string()},
                   {"result", "restored"},
                   {"from", (lib / "sysconst.bak").string()}},
                  {{"path", (C() / "Users/setup.exe").string()}, {"result", "repaired"}},
                  {{"path", (D() / "tool.exe").string()}, {"result", "repaired"}},
                  {{"summary",
                    {{"scanned", 4},
                     {"infected", 2},
                     {"repaired", 2},
                     {"failed", 0},
                     {"moved", 0},
                     {"errors", 0},
                     {"links_skipped", 0},
                     {"libraries_restored", 1}}}},
              }));
    EXPECT_EQ(run.err, "");
    // Even with every file repaired, the run still ends with the infected status.
    EXPECT_EQ(run.status, kExitInfected);
    EXPECT_TRUE(WasRestored(lib));
}

TEST_F(OfflineWindowsRun, WithoutRepairNothingIsWrittenAndTheLibraryIsReported)
{
    ASSERT_TRUE(RegisterDelphi(u"C:\\Borland\\Delphi7"));
    PutTamperedLibrary(C() / "Borland/Delphi7/Lib");
    WriteFileBytes(C() / "setup.exe", MakeInfectedImage());
    // An empty list leaves nothing out of the snapshot, so every file below the scratch folder is
    // compared afterwards.
    const auto before = TreeState(m_base.Path(), {});

    const RunResult run = Run({"--json", "--windows-root", "@c"});

    const fs::path lib = C() / "Borland/Delphi7/Lib";
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    // The would_restore line, the infected setup.exe and the summary, which counts no restore.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], (nlohmann::json{{"library", (lib / "SysConst.dcu").string()},
                                        {"result", "would_restore"},
                                        {"from", (lib / "sysconst.bak").string()}}));
    EXPECT_EQ(lines[1]["result"], "infected");
    EXPECT_EQ(lines[2]["summary"]["libraries_restored"], 0);
    EXPECT_EQ(run.status, kExitInfected);
    EXPECT_EQ(TreeState(m_base.Path(), {}), before);
}

TEST_F(OfflineWindowsRun, HumanLinesNameUnitBackupAndKeptCopy)
{
    ASSERT_TRUE(RegisterDelphi(u"C:\\Borland\\Delphi7"));
    const fs::path lib = C() / "Borland/Delphi7/Lib";
    PutTamperedLibrary(lib);
    const fs::path kept = m_base / "kept";

    const RunResult run = Run({"--repair", "--backup", kept.string(), "--windows-root", "@c"});

    // The kept copy goes below the --backup folder at the unit's path inside the drive's folder,
    // with no folder for the drive letter. Scanned is 2: the restored unit and the hive.
    EXPECT_EQ(run.out, (lib / "SysConst.dcu").string() + ": Delphi library restored from " +
                           (lib / "sysconst.bak").string() + " (backup: " +
                           (kept / "Borland/Delphi7/Lib/SysConst.dcu").string() + ")\n" +
                           "\n"
                           "----------- SCAN SUMMARY -----------\n"
                           "Scanned files: 2\n"
                           "Infected files: 0\n"
                           "Repaired files: 0\n"
                           "Failed repairs: 0\n"
                           "Moved files: 0\n"
                           "Errors: 0\n"
                           "Links not followed: 0\n"
                           "Restored libraries: 1\n");
    // The kept copy holds the tampered bytes, because it is taken before the backup is moved over
    // the unit.
    EXPECT_EQ(ReadFileBytes(kept / "Borland/Delphi7/Lib/SysConst.dcu"), kTampered);
    EXPECT_TRUE(WasRestored(lib));
    // A tampered library is a finding, as an infected file is.
    EXPECT_EQ(run.status, kExitInfected);
}

TEST_F(OfflineWindowsRun, HumanLineWithoutRepairSaysWhatWouldBeRestored)
{
    ASSERT_TRUE(RegisterDelphi(u"C:\\Borland\\Delphi7"));
    const fs::path lib = C() / "Borland/Delphi7/Lib";
    PutTamperedLibrary(lib);

    const RunResult run = Run({"--windows-root", "@c"});

    // Without --repair the human line names the backup that would be used, and the summary still
    // ends with no restore.
    EXPECT_EQ(Lines(run.out).at(0), (lib / "SysConst.dcu").string() +
                                        ": Delphi library tampered, to be restored from " +
                                        (lib / "sysconst.bak").string());
    EXPECT_EQ(Lines(run.out).back(), "Restored libraries: 0");
}

TEST_F(OfflineWindowsRun, EveryBackupBelowLibGoesBackIntoItsOwnFolderInListingOrder)
{
    // The trailing backslash in this RootDir must not change where Lib is found.
    ASSERT_TRUE(RegisterDelphi(u"C:\\Borland\\Delphi7\\"));
    const fs::path lib = C() / "Borland/Delphi7/Lib";
    PutTamperedLibrary(lib);
    PutTamperedLibrary(lib / "Debug");
    // A backup with no unit beside it, and a file whose name only starts like a backup's.
    WriteFileBytes(lib / "Debug/Deeper/SYSCONST.BAK", kOriginal);
    WriteFileBytes(lib / "sysconst.bak.old", kOriginal);

    const RunResult run = Run({"--json", "--repair", "--windows-root", "@c"});

    std::vector<std::string> units;
    for (const nlohmann::json& line : JsonLines(run.out))
        if (line.contains("library"))
            units.push_back(line["library"]);
    // Units come in folder listing order. Upper-cased, "DEBUG" sorts before "SYSCONST", and
    // "DEEPER" sorts before Debug's own files, so the deepest unit comes first and Lib's own comes
    // last. The unit made from SYSCONST.BAK is still named SysConst.dcu.
    EXPECT_EQ(units, (std::vector<std::string>{(lib / "Debug/Deeper/SysConst.dcu").string(),
                                               (lib / "Debug/SysConst.dcu").string(),
                                               (lib / "SysConst.dcu").string()}));
    EXPECT_TRUE(WasRestored(lib));
    EXPECT_TRUE(WasRestored(lib / "Debug"));
    EXPECT_TRUE(WasRestored(lib / "Debug/Deeper", "SysConst.dcu", "SYSCONST.BAK"));
    // sysconst.bak.old is not a backup's name, so it stays.
    EXPECT_EQ(ReadFileBytes(lib / "sysconst.bak.old"), kOriginal);
    EXPECT_EQ(JsonLines(run.out).back()["summary"]["libraries_restored"], 3);
}

TEST_F(OfflineWindowsRun, NamesOnDiskInAnotherCaseAreFoundAndKept)
{
    // Each folder of the RootDir differs in case from the disk's spelling, and so do both file
    // names.
    ASSERT_TRUE(RegisterDelphi(u"C:\\Program Files\\Borland\\Delphi7"));
    const fs::path lib = C() / "PROGRAM FILES/borland/DELPHI7/lib";
    WriteFileBytes(lib / "sysconst.DCU", kTampered);
    WriteFileBytes(lib / "SysConst.Bak", kOriginal);

    const RunResult run = Run({"--json", "--repair", "--windows-root", "@c"});

    // Moved over the unit as the disk spells it: a second spelling beside it
    // would be a second file on this mount and a clash on Windows.
    EXPECT_EQ(JsonLines(run.out).at(0)["library"], (lib / "sysconst.DCU").string());
    EXPECT_TRUE(WasRestored(lib, "sysconst.DCU", "SysConst.Bak"));
    // Afterwards the folder holds only the unit: no backup is left and no second spelling was
    // made.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(lib))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sysconst.DCU"});
}

TEST_F(OfflineWindowsRun, OnlyTheViewA32BitProgramSeesIsRestored)
{
    // With Wow6432Node present, only its 7.0 key is followed, although 4.0 would come first by
    // version. The native library must stay untouched.
    ASSERT_TRUE(WriteSoftwareHive({StringValue("Borland\\Delphi\\4.0", "RootDir", u"C:\\Native"),
                                   StringValue("Wow6432Node\\Borland\\Delphi\\7.0", "RootDir", u"C:\\Wow")}));
    PutTamperedLibrary(C() / "Native/Lib");
    PutTamperedLibrary(C() / "Wow/Lib");

    const RunResult run = Run({"--repair", "--windows-root", "@c"});

    EXPECT_TRUE(WasRestored(C() / "Wow/Lib"));
    EXPECT_TRUE(WasLeftAlone(C() / "Native/Lib"));
    EXPECT_EQ(run.status, kExitInfected);
}

TEST_F(OfflineWindowsRun, LibraryFolderMissingIsNoLibraryAndNoError)
{
    ASSERT_TRUE(RegisterDelphi(u"C:\\Borland\\Delphi7"));
    // Backups in the RootDir itself and in a folder called Library are not in Lib, so neither is
    // restored. A missing Lib gives no line and no error, which leaves the summary as the only
    // line.
    PutTamperedLibrary(C() / "Borland/Delphi7");
    PutTamperedLibrary(C() / "Borland/Delphi7/Library");

    const RunResult run = Run({"--json", "--repair", "--windows-root", "@c"});

    EXPECT_EQ(JsonLines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, kExitClean);
    EXPECT_TRUE(WasLeftAlone(C() / "Borland/Delphi7"));
    EXPECT_TRUE(WasLeftAlone(C() / "Borland/Delphi7/Library"));
}

// --drive D=root --drive E=root/Users: the drives overlap, the files do not.
TEST_F(OfflineWindowsRun, FileOnOverlappingDrivesIsCheckedRepairedAndCountedOnce)
{
    ASSERT_TRUE(WriteSoftwareHive({}));
    WriteFileBytes(C() / "Users/setup.exe", MakeInfectedImage());
    WriteFileBytes(C() / "top.exe", MakeInfectedImage());
    // A run on C alone, without repair, gives the number of files C holds, which the overlapping
    // run must match.
    const RunResult alone = Run({"--json", "--windows-root", "@c"});
    const nlohmann::json expected = JsonLines(alone.out).back()["summary"];

    const RunResult run =
        Run({"--json", "--repair", "--windows-root", "@c", "--drive", "D=@c", "--drive", "E=@c/Users"});

    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    // Two repaired lines and the summary. setup.exe is reachable through C, D and E, and top.exe
    // through C and D, yet each appears only once.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines.back()["summary"]["scanned"], expected["scanned"]);
    EXPECT_EQ(lines.back()["summary"]["infected"], 2);
    EXPECT_EQ(lines.back()["summary"]["repaired"], 2);
    EXPECT_EQ(run.status, kExitInfected);
}

// A drive full of links to files and folders beside it, by absolute and
// relative targets, through chains of links, to the folders above and to
// the root of the host: neither a plain repair nor a rescue run, even one
// told to follow links, changes a byte beside the drives and the folder of
// kept copies.
TEST_F(OfflineWindowsRun, LinksOutOfTheDrivesLeaveEveryByteOutsideAsItWas)
{
    ASSERT_TRUE(WriteSoftwareHive({}));
    WriteFileBytes(Beside() / "host.exe", MakeInfectedImage());
    WriteFileBytes(Beside() / "bad.exe", MakeUnrepairableImage());
    WriteFileBytes(Beside() / "folder/deep/host.exe", MakeInfectedImage());
    WriteFileBytes(m_base / "top.exe", MakeInfectedImage());
    WriteFileBytes(C() / "Users/own.exe", MakeInfectedImage());
    WriteFileBytes(C() / "Users/inside/real.exe", MakeInfectedImage());
    const fs::path users = C() / "Users";
    fs::create_symlink(Beside() / "host.exe", users / "virus.exe");
    fs::create_symlink("../../beside/host.exe", users / "relative.exe");
    fs::create_symlink(Beside() / "bad.exe", users / "bad.exe");
    fs::create_symlink("virus.exe", users / "chain.exe");
    fs::create_directory_symlink(Beside() / "folder", users / "folder");
    fs::create_directory_symlink("../../beside", users / "beside");
    // "../.." climbs from c/Users to the scratch folder. "base" and "host-root" reach the scratch
    // folder and the host's root by absolute targets.
    fs::create_directory_symlink("../..", users / "up");
    fs::create_directory_symlink(m_base.Path(), users / "base");
    fs::create_directory_symlink("/", users / "host-root");
    // The one link that stays inside the drive, leading to a folder that holds an infected file.
    fs::create_directory_symlink("inside", users / "inside-link");
    // A link to nowhere, which must not become an error.
    fs::create_symlink("/nowhere/at/all.exe", users / "dangling.exe");
    fs::create_symlink(Beside() / "folder/deep/host.exe", D() / "deep.exe");
    // D holds a link back into C, so C's files can be reached twice.
    fs::create_directory_symlink(C(), D() / "to-c");
    const fs::path kept = m_base / "kept";
    // The folders the runs may write: the drives and the kept copies. They are left out of the
    // snapshot, and everything else below the scratch folder is compared.
    const std::vector<fs::path> ours = {C(), D(), kept};
    const auto before = TreeState(m_base.Path(), ours);

    // A plain repair with the c folder as a path, then rescue runs keeping copies, with -L, and
    // with -L and --move.
    const std::vector<std::vector<std::string>> runs = {
        {"--json", "--repair", "@c"},
        {"--json", "--repair", "--backup", kept.string(), "--windows-root", "@c", "--drive", "D=@d"},
        {"--json", "-L", "--repair", "--backup", kept.string(), "--windows-root", "@c", "--drive", "D=@d"},
        {"--json", "-L", "--repair", "--move", kept.string(), "--windows-root", "@c", "--drive", "D=@d"},
    };
    for (const std::vector<std::string>& arguments : runs) {
        // Each run repairs these two files, so they are infected again before every run and each
        // summary can expect two repairs.
        WriteFileBytes(C() / "Users/own.exe", MakeInfectedImage());
        WriteFileBytes(C() / "Users/inside/real.exe", MakeInfectedImage());
        const RunResult run = Run(arguments);

        // After every run, each byte outside the drives and the kept folder is as it was before
        // the first run.
        EXPECT_EQ(TreeState(m_base.Path(), ours), before) << arguments[1] << " " << arguments[2];
        const std::vector<nlohmann::json> lines = JsonLines(run.out);
        ASSERT_FALSE(lines.empty()) << run.out;
        EXPECT_EQ(lines.back()["summary"]["repaired"], 2) << run.out;
        // Links that lead out, dangling ones included, are not errors.
        EXPECT_EQ(lines.back()["summary"]["errors"], 0) << run.err;
    }
}

// One RootDir, the extra arguments that name drives, and where the library must be either restored
// or left alone.
struct DriveCase {
    const char* label;
    std::u16string rootDir;
    std::vector<std::string> arguments; // besides --json --repair --windows-root @c
    const char* library;                // where the library is, below the scratch folder
    bool restored;
    std::string reason; // of the failure, when not restored
};

void PrintTo(const DriveCase& c, std::ostream* out)
{
    *out << c.label;
}

// Joining the fixture with WithParamInterface gives each row its own fresh folders.
class LibraryDrive : public OfflineWindowsRun, public testing::WithParamInterface<DriveCase> {};

TEST_P(LibraryDrive, LibraryIsRestoredOnlyOnADriveGivenAndNeverGuessed)
{
    const DriveCase& c = GetParam();
    ASSERT_TRUE(RegisterDelphi(c.rootDir));
    PutTamperedLibrary(m_base / c.library);
    std::vector<std::string> arguments = {"--json", "--repair", "--windows-root", "@c"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

    const RunResult run = Run(arguments);

    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    // Exactly one library line and the summary, since no drive holds an infected file.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    if (c.restored) {
        EXPECT_EQ(lines[0]["result"], "restored");
        EXPECT_EQ(lines[0]["library"], (m_base / c.library / "SysConst.dcu").string());
        EXPECT_TRUE(WasRestored(m_base / c.library));
        EXPECT_EQ(run.status, kExitInfected);
    } else {
        // The table's RootDirs are ASCII, so copying the units one by one into chars gives the
        // text the failed line shows.
        const std::string windowsLibrary(c.rootDir.begin(), c.rootDir.end());
        // A library that cannot be placed on a given drive is named by its Windows path plus
        // "\Lib", with a reason, and counts as one error.
        EXPECT_EQ(lines[0], (nlohmann::json{{"library", windowsLibrary + "\\Lib"},
                                            {"result", "failed"},
                                            {"reason", c.reason}}));
        EXPECT_EQ(lines[1]["summary"]["errors"], 1);
        EXPECT_TRUE(WasLeftAlone(m_base / c.library));
        EXPECT_EQ(run.status, kExitError);
    }
}

// A lower-case letter in --drive or in the RootDir still matches. --system-drive E makes the c
// folder drive E, after which a C: RootDir lies on no given drive. A share names no drive at all.
INSTANTIATE_TEST_SUITE_P(
    Drives, LibraryDrive,
    testing::Values(
        DriveCase{"OtherDriveGiven", u"D:\\Borland\\Delphi7", {"--drive", "d=@d"}, "d/Borland/Delphi7/Lib", true, ""},
        DriveCase{"OtherDriveNotGiven",
                  u"D:\\Borland\\Delphi7",
                  {},
                  "d/Borland/Delphi7/Lib",
                  false,
                  "drive D: is not given: name its folder with --drive D=DIR"},
        DriveCase{"LowerCaseLetter", u"c:\\Borland\\Delphi7", {}, "c/Borland/Delphi7/Lib", true, ""},
        DriveCase{"SystemDriveByAnotherLetter",
                  u"E:\\Borland\\Delphi7",
                  {"--system-drive", "E"},
                  "c/Borland/Delphi7/Lib",
                  true,
                  ""},
        DriveCase{"CIsNotTheSystemDriveThen",
                  u"C:\\Borland\\Delphi7",
                  {"--system-drive", "E:"},
                  "c/Borland/Delphi7/Lib",
                  false,
                  "drive C: is not given: name its folder with --drive C=DIR"},
        DriveCase{"Share",
                  u"\\\\server\\tools\\Delphi7",
                  {},
                  "c/server/tools/Delphi7/Lib",
                  false,
                  "RootDir \\\\server\\tools\\Delphi7 names no folder on a drive"}),
    [](const auto& info) { return std::string(info.param.label); });

struct HiveDamage {
    const char* label;
    void (*damage)(const fs::path& hive);
};

void PrintTo(const HiveDamage& c, std::ostream* out)
{
    *out << c.label;
}

class UnreadableHive : public OfflineWindowsRun, public testing::WithParamInterface<HiveDamage> {};

TEST_P(UnreadableHive, IsOneErrorLineAndTheDriveIsStillScanned)
{
    ASSERT_TRUE(RegisterDelphi(u"C:\\Borland\\Delphi7"));
    PutTamperedLibrary(C() / "Borland/Delphi7/Lib");
    WriteFileBytes(C() / "setup.exe", MakeInfectedImage());
    // The hive is damaged only after the library and the infected file are in place, so both would
    // be found if the hive could be read.
    GetParam().damage(Hive());
    // There is no --repair, so nothing below the scratch folder may change.
    const auto before = TreeState(m_base.Path(), {});

    const RunResult run = Run({"--json", "--windows-root", "@c"});

    const std::vector<std::string> errors = Lines(run.err);
    ASSERT_EQ(errors.size(), 1u) << run.err;
    // The one line on standard error names the hive's path. The reason after it depends on the
    // damage and is not compared.
    EXPECT_TRUE(errors[0].starts_with("tovekscan: " + Hive().string() + ": cannot read the registry hive: "))
        << errors[0];
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The tampered library goes unreported because no RootDir could be read, but setup.exe is
    // still scanned. The hive's failure counts as one error.
    EXPECT_EQ(lines[0], (nlohmann::json{{"path", (C() / "setup.exe").string()}, {"result", "infected"}}));
    EXPECT_EQ(lines[1]["summary"]["errors"], 1);
    EXPECT_EQ(lines[1]["summary"]["libraries_restored"], 0);
    EXPECT_EQ(run.status, kExitError);
    EXPECT_EQ(TreeState(m_base.Path(), {}), before);
}

// No file, half a file, 8192 bytes that are not a hive, a folder, and a hive that opens but fails
// when the 7.0 key is read.
INSTANTIATE_TEST_SUITE_P(
    Damage, UnreadableHive,
    testing::Values(HiveDamage{"Missing", [](const fs::path& hive) { fs::remove(hive); }},
                    HiveDamage{"Truncated",
                               [](const fs::path& hive) { fs::resize_file(hive, fs::file_size(hive) / 2); }},
                    HiveDamage{"NotAHive",
                               [](const fs::path& hive) { WriteFileBytes(hive, std::vector<uint8_t>(8192, 'x')); }},
                    HiveDamage{"AFolder",
                               [](const fs::path& hive) {
                                   // The file is removed first, since a folder cannot be made over
                                   // it.
                                   fs::remove(hive);
                                   fs::create_directory(hive);
                               }},
                    // The key's value list leads to a cell of another kind.
                    HiveDamage{"DamagedKey",
                               [](const fs::path& hive) {
                                   std::vector<uint8_t> bytes = ReadFileBytes(hive);
                                   // The 7.0 key's value list now points at the root's security
                                   // cell, so the failure comes when RootDir is read, not when the
                                   // hive is opened.
                                   Put32(bytes, KeyCellOf(bytes, "7.0") + kValueListField, RootSecurityCell(bytes));
                                   WriteFileBytes(hive, bytes);
                               }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(OfflineWindowsRun, HiveKeepsEveryByteAndItsTimeThroughARepairRun)
{
    // With Wow6432Node present, only its 5.0 key is followed, so D5's Lib is restored and the
    // native 7.0 key is left unread.
    ASSERT_TRUE(WriteSoftwareHive({StringValue("Wow6432Node\\Borland\\Delphi\\5.0", "RootDir", u"C:\\D5"),
                                   StringValue("Borland\\Delphi\\7.0", "RootDir", u"C:\\D7")}));
    PutTamperedLibrary(C() / "D5/Lib");
    const std::vector<uint8_t> before = ReadFileBytes(Hive());
    const auto modified = fs::last_write_time(Hive());

    const RunResult run = Run({"--repair", "--windows-root", "@c"});

    ASSERT_TRUE(WasRestored(C() / "D5/Lib")) << run.out << run.err;
    // The hive is read during a repair run, yet it keeps every byte and its modification time.
    EXPECT_EQ(ReadFileBytes(Hive()), before);
    EXPECT_EQ(fs::last_write_time(Hive()), modified);
}

// A RootDir, the links made before the run, the expected status, and how many failed library lines
// come first.
struct OutsideCase {
    const char* label;
    std::u16string rootDir;
    void (*prepare)(const fs::path& c, const fs::path& beside);
    int status;
    size_t libraryLines;
};

void PrintTo(const OutsideCase& c, std::ostream* out)
{
    *out << c.label;
}

class OutsideTheDrives : public OfflineWindowsRun, public testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideTheDrives, NothingBesideTheDrivesIsWritten)
{
    ASSERT_TRUE(RegisterDelphi(GetParam().rootDir));
    // Tampered libraries and an infected file lie beside the drives, reachable only by a way out
    // of them.
    PutTamperedLibrary(Beside() / "Delphi7/Lib");
    PutTamperedLibrary(Beside() / "Lib");
    WriteFileBytes(Beside() / "Delphi7/setup.exe", MakeInfectedImage());
    GetParam().prepare(C(), Beside());
    WriteFileBytes(D() / "tool.exe", MakeInfectedImage());
    // The drives may change and are left out of the snapshot; everything beside them is compared.
    const auto before = TreeState(m_base.Path(), {C(), D()});

    const RunResult run = Run({"--json", "--repair", "--windows-root", "@c", "--drive", "D=@d"});

    EXPECT_EQ(TreeState(m_base.Path(), {C(), D()}), before);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    // The failed library lines come first, then D's repaired tool.exe, then the summary.
    ASSERT_EQ(lines.size(), GetParam().libraryLines + 2) << run.out;
    EXPECT_EQ(lines.back()["summary"]["repaired"], 1);
    for (size_t n = 0; n < GetParam().libraryLines; ++n)
        EXPECT_EQ(lines[n]["result"], "failed") << lines[n];
}

// ".." stops at the drive's root, so "C:\..\..\beside\Delphi7" names c/beside/Delphi7, which does
// not exist: no library and no error. A link on the way to Lib gives a failed line and an error. A
// linked folder below Lib and a linked backup are passed by with no line.
INSTANTIATE_TEST_SUITE_P(
    Ways, OutsideTheDrives,
    testing::Values(
        OutsideCase{"DotDotsInRootDir", u"C:\\..\\..\\beside\\Delphi7", [](const fs::path&, const fs::path&) {},
                    kExitInfected, 0},
        OutsideCase{"LinkOnTheWayToTheLibrary", u"C:\\Borland\\Delphi7",
                    [](const fs::path& c, const fs::path& beside) {
                        fs::create_directories(c / "Borland");
                        // On C, Borland/Delphi7 is a link to the Delphi7 folder beside the drives.
                        fs::create_directory_symlink(beside / "Delphi7", c / "Borland/Delphi7");
                    },
                    kExitError, 1},
        OutsideCase{"LinkedFolderInTheLibrary", u"C:\\Delphi7",
                    [](const fs::path& c, const fs::path& beside) {
                        fs::create_directories(c / "Delphi7/Lib");
                        // A link inside Lib to a library folder beside the drives.
                        fs::create_directory_symlink(beside / "Lib", c / "Delphi7/Lib/Debug");
                    },
                    kExitInfected, 0},
        OutsideCase{"LinkedBackup", u"C:\\Delphi7",
                    [](const fs::path& c, const fs::path& beside) {
                        WriteFileBytes(c / "Delphi7/Lib/SysConst.dcu", kTampered);
                        // The unit is a real file, but its backup is a link to a backup beside the
                        // drives.
                        fs::create_symlink(beside / "Lib/sysconst.bak", c / "Delphi7/Lib/sysconst.bak");
                    },
                    kExitInfected, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(OfflineWindowsRun, BackupThatCannotBeMovedIsAFailureAndTheOthersAreRestored)
{
    // Skipped when this process is not held to write permissions, since it could then still write
    // the folder below.
    if (!PermissionsApply())
        GTEST_SKIP() << "this process may write anywhere";
    ASSERT_TRUE(RegisterDelphi(u"C:\\Delphi7"));
    const fs::path lib = C() / "Delphi7/Lib";
    PutTamperedLibrary(lib / "Debug");
    PutTamperedLibrary(lib / "Release");
    // Without write permission on Debug, the backup there cannot be renamed over the unit.
    fs::permissions(lib / "Debug", fs::perms::owner_write, fs::perm_options::remove);

    const RunResult run = Run({"--json", "--repair", "--windows-root", "@c"});

    // Permission is given back before any assertion, so a failing ASSERT cannot leave behind a
    // folder that the scratch folder's removal could not empty.
    fs::permissions(lib / "Debug", fs::perms::owner_write, fs::perm_options::add);
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // Debug's failure comes first in listing order, with the system's text for the error as its
    // reason. Release is still restored after it.
    EXPECT_EQ(lines[0], (nlohmann::json{{"library", (lib / "Debug/SysConst.dcu").string()},
                                        {"result", "failed"},
                                        {"from", (lib / "Debug/sysconst.bak").string()},
                                        {"reason", "cannot move the backup over it: Permission denied"}}));
    EXPECT_EQ(lines[1]["result"], "restored");
    EXPECT_EQ(lines[2]["summary"]["libraries_restored"], 1);
    EXPECT_EQ(lines[2]["summary"]["errors"], 1);
    EXPECT_TRUE(WasLeftAlone(lib / "Debug"));
    EXPECT_TRUE(WasRestored(lib / "Release"));
    EXPECT_EQ(run.status, kExitError);
}

TEST_F(OfflineWindowsRun, UnitThatCannotBeKeptIsNotReplaced)
{
    ASSERT_TRUE(RegisterDelphi(u"C:\\Delphi7"));
    PutTamperedLibrary(C() / "Delphi7/Lib");
    // A file where the backup folder's subfolder would have to be made.
    WriteFileBytes(m_base / "kept/Delphi7", {});

    const RunResult run = Run({"--json", "--repair", "--backup", (m_base / "kept").string(), "--windows-root", "@c"});

    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // A copy must be kept first. When keeping it fails, the unit is not replaced and the backup
    // stays where it was.
    EXPECT_EQ(lines[0]["result"], "failed");
    EXPECT_TRUE(lines[0]["reason"].get<std::string>().starts_with("cannot back up")) << lines[0];
    EXPECT_TRUE(WasLeftAlone(C() / "Delphi7/Lib"));
    EXPECT_EQ(run.status, kExitError);
}

struct RecycleCase {
    const char* label;
    const char* file;
    std::vector<std::string> arguments; // besides --json --windows-root @c
    bool scanned;
};

void PrintTo(const RecycleCase& c, std::ostream* out)
{
    *out << c.label;
}

class RecycleBin : public OfflineWindowsRun, public testing::WithParamInterface<RecycleCase> {};

TEST_P(RecycleBin, BinsAtADriveRootAreSkippedUnlessAskedFor)
{
    ASSERT_TRUE(WriteSoftwareHive({}));
    // The file's path is relative to the scratch folder, so it lands on c, or on d, which is drive
    // E here.
    WriteFileBytes(m_base / GetParam().file, MakeInfectedImage());
    std::vector<std::string> arguments = {"--json", "--windows-root", "@c", "--drive", "E=@d"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());

    const RunResult run = Run(arguments);

    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    // Only a scanned file can count as infected, so 1 means the file was scanned and 0 means its
    // folder was skipped.
    EXPECT_EQ(lines.back()["summary"]["infected"], GetParam().scanned ? 1 : 0) << run.out;
    EXPECT_EQ(run.status, GetParam().scanned ? kExitInfected : kExitClean);
}

// Only a folder named RECYCLER or $Recycle.Bin, in any case, directly at a drive's root is
// skipped. One deeper down, a file with that name, a longer name and RECYCLED are all scanned.
// --include-recycle-bin scans the bins too.
INSTANTIATE_TEST_SUITE_P(
    Bins, RecycleBin,
    testing::Values(RecycleCase{"Recycler", "c/RECYCLER/S-1-5-21/Dc1.exe", {}, false},
                    RecycleCase{"RecycleBin", "c/$Recycle.Bin/S-1-5-21/$R0A1.exe", {}, false},
                    RecycleCase{"RecycleBinInAnyCase", "c/$RECYCLE.BIN/$R0A1.exe", {}, false},
                    RecycleCase{"RecyclerOnOtherDrive", "d/Recycler/Dc1.exe", {}, false},
                    RecycleCase{"RecyclerIncluded", "c/RECYCLER/Dc1.exe", {"--include-recycle-bin"}, true},
                    RecycleCase{"RecycleBinIncluded", "d/$Recycle.Bin/$R0A1.exe", {"--include-recycle-bin"}, true},
                    RecycleCase{"RecyclerDeeperDown", "c/data/RECYCLER/x.exe", {}, true},
                    RecycleCase{"FileNamedLikeTheBin", "c/RECYCLER", {}, true},
                    RecycleCase{"SimilarName", "c/RECYCLER2/x.exe", {}, true},
                    RecycleCase{"OlderWindowsBinIsScanned", "c/RECYCLED/x.exe", {}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TovekscanPaths, RecycleBinIsScannedOutsideTheOfflineMode)
{
    TempDir dir;
    WriteFileBytes(dir / "RECYCLER/x.exe", MakeInfectedImage());

    // The same bin name below a plain PATH is scanned when --windows-root is not given.
    EXPECT_EQ(RunScanner({dir.Path().string()}).status, kExitInfected);
}

struct ArgumentCase {
    const char* label;
    std::vector<std::string> arguments;
    const char* error; // the start of the one line on standard error
};

void PrintTo(const ArgumentCase& c, std::ostream* out)
{
    *out << c.label;
}

class WrongArguments : public OfflineWindowsRun, public testing::WithParamInterface<ArgumentCase> {};

// Each wrong argument ends the run with an error line before anything is read: standard output
// stays empty and no file changes.
TEST_P(WrongArguments, AreRefusedBeforeAnythingIsReadOrWritten)
{
    ASSERT_TRUE(RegisterDelphi(u"C:\\Delphi7"));
    PutTamperedLibrary(C() / "Delphi7/Lib");
    WriteFileBytes(C() / "setup.exe", MakeInfectedImage());
    const auto before = TreeState(m_base.Path(), {});

    const RunResult run = Run(GetParam().arguments);

    EXPECT_EQ(run.status, kExitError);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(GetParam().error)) << run.err;
    EXPECT_EQ(TreeState(m_base.Path(), {}), before);
}

// The expected starts quote each argument as it was given, such as "d:=" for the second D and "C="
// for the system drive claimed again.
INSTANTIATE_TEST_SUITE_P(
    Arguments, WrongArguments,
    testing::Values(
        ArgumentCase{"DriveWithoutFolder", {"--repair", "--windows-root", "@c", "--drive", "D"}, "tovekscan: --drive D:"},
        ArgumentCase{"DriveWithEmptyFolder", {"--repair", "--windows-root", "@c", "--drive", "D="}, "tovekscan: --drive D=:"},
        ArgumentCase{"DriveNotALetter", {"--repair", "--windows-root", "@c", "--drive", "DD=@d"}, "tovekscan: --drive DD="},
        ArgumentCase{"DriveFolderMissing",
                     {"--repair", "--windows-root", "@c", "--drive", "D=@base/missing"},
                     "tovekscan: --drive D="},
        ArgumentCase{"DriveGivenTwice",
                     {"--repair", "--windows-root", "@c", "--drive", "D=@d", "--drive", "d:=@d"},
                     "tovekscan: --drive d:="},
        ArgumentCase{"SystemDriveGivenAgain",
                     {"--repair", "--windows-root", "@c", "--drive", "C=@d"},
                     "tovekscan: --drive C="},
        ArgumentCase{"SystemDriveNotALetter", {"--repair", "--windows-root", "@c", "--system-drive", "CD"},
                     "tovekscan: --system-drive CD:"},
        ArgumentCase{"RootMissing", {"--repair", "--windows-root", "@base/missing"}, "tovekscan: --windows-root "},
        ArgumentCase{"RootIsAFile", {"--repair", "--windows-root", "@c/setup.exe"}, "tovekscan: --windows-root "},
        ArgumentCase{"PathBesideRoot", {"--repair", "--windows-root", "@c", "@c"}, "--windows-root excludes PATH"},
        ArgumentCase{"DriveWithoutRoot", {"--repair", "--drive", "D=@d", "@c"}, "--drive requires --windows-root"},
        ArgumentCase{"RecycleBinWithoutRoot", {"--include-recycle-bin", "@c"}, "--include-recycle-bin requires"},
        ArgumentCase{"NothingToScan", {"--repair"}, "PATH is required"}),
    [](const auto& info) { return std::string(info.param.label); });

// A RootDir is text from the disk: on a line for people it is shown, never
// obeyed, and cannot forge a line of its own.
TEST_F(OfflineWindowsRun, RootDirWithTerminalCodesIsShownAsText)
{
    // A RootDir that starts with two backslashes, so it names no folder on a drive, and that holds
    // terminal codes, a newline and a bell.
    const std::u16string rootDir = u"\\\\srv\\\x1B[31mRED\x1B[0m\nFAKE: Delphi library restored\a";
    ASSERT_TRUE(RegisterDelphi(rootDir));

    const RunResult human = Run({"--repair", "--windows-root", "@c"});
    const RunResult json = Run({"--json", "--repair", "--windows-root", "@c"});

    EXPECT_TRUE(ShowsOnlyText(human.out + human.err));
    // On the human line the escape character appears as the four characters \x1B and the newline
    // as \n, while the path's own backslashes stay as they are. The fake text therefore stays
    // inside this line.
    EXPECT_NE(human.out.find("Delphi library not restored: RootDir \\\\srv\\\\x1B[31mRED\\x1B[0m\\nFAKE"),
              std::string::npos)
        << human.out;
    // The JSON line carries the text unchanged: the parser turns the escapes back, so the raw
    // control characters compare equal.
    EXPECT_EQ(JsonLines(json.out).at(0)["reason"],
              "RootDir \\\\srv\\\x1B[31mRED\x1B[0m\nFAKE: Delphi library restored\a names no folder on a drive");
}

// Runs tovekscan on another thread. A run still going after ten seconds,
// which takes a fraction of one, waits on `fifo`: a writer opening and
// closing it sets the run free, and it counts as stuck.
struct WatchedRun {
    RunResult run;
    bool stuck = false;
};

// After each 10-second wait without a result, the run is marked stuck and the FIFO is opened for
// writing without blocking. That open succeeds only while a reader has the FIFO open, and closing
// it at once lets a reader that was waiting go on and read end of file. The loop lasts until the
// run returns, so the future's destructor never waits on a run that is still stuck.
WatchedRun RunWatched(std::function<RunResult()> run, const fs::path& fifo)
{
    WatchedRun watched;
    std::future<RunResult> done = std::async(std::launch::async, std::move(run));
    while (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        watched.stuck = true;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    // get returns the result, or rethrows whatever the run threw.
    watched.run = done.get();
    return watched;
}

TEST_F(OfflineWindowsRun, FifoInPlaceOfTheHiveIsAnErrorAndNothingWaits)
{
    fs::create_directories(Hive().parent_path());
    // A FIFO where the hive should be: opening it for reading would wait for a writer.
    ASSERT_EQ(mkfifo(Hive().c_str(), 0600), 0);
    WriteFileBytes(C() / "setup.exe", MakeInfectedImage());

    const WatchedRun watched = RunWatched([&] { return Run({"--json", "--windows-root", "@c"}); }, Hive());

    EXPECT_FALSE(watched.stuck) << "the run waited on the FIFO";
    // The message is exact: the FIFO is refused as not a regular file, and the drive is still
    // scanned after it.
    EXPECT_EQ(watched.run.err,
              "tovekscan: " + Hive().string() + ": cannot read the registry hive: not a regular file\n");
    EXPECT_EQ(JsonLines(watched.run.out).at(0)["path"], (C() / "setup.exe").string()) << watched.run.out;
    EXPECT_EQ(watched.run.status, kExitError);
}

// What stands where a unit or its backup should be, and the folder that
// must then be left as it is.
struct UnrestorableCase {
    const char* label;
    std::vector<std::pair<const char*, const char*>> files; // name in Lib, and "tampered", "original" or "fifo"
    const char* unit;                                       // the unit the line names
    std::vector<const char*> named;                         // what the reason names
};

void PrintTo(const UnrestorableCase& c, std::ostream* out)
{
    *out << c.label;
}

class UnrestorableLibrary : public OfflineWindowsRun, public testing::WithParamInterface<UnrestorableCase> {};

TEST_P(UnrestorableLibrary, FolderIsLeftAsItIsAndTheLineSaysWhy)
{
    const UnrestorableCase& c = GetParam();
    ASSERT_TRUE(RegisterDelphi(u"C:\\Delphi7"));
    const fs::path lib = C() / "Delphi7/Lib";
    fs::create_directories(lib);
    // "fifo" entries become FIFOs; the others become regular files holding the original or the
    // tampered bytes.
    for (const auto& [name, content] : c.files) {
        if (std::string(content) == "fifo")
            ASSERT_EQ(mkfifo((lib / name).c_str(), 0600), 0);
        else
            WriteFileBytes(lib / name, std::string(content) == "original" ? kOriginal : kTampered);
    }
    // A good pair in Debug, which must still be restored despite the failure beside it.
    PutTamperedLibrary(lib / "Debug");
    // Debug is left out of the snapshot because it gets restored, so the comparison covers Lib's
    // own files only.
    const auto before = TreeState(lib, {lib / "Debug"});

    // Each case runs once without and once with --backup; "" stands for no option.
    for (const char* kept : {"", "--backup"}) {
        std::vector<std::string> arguments = {"--json", "--repair", "--windows-root", "@c"};
        if (*kept != 0)
            arguments.insert(arguments.begin(), {kept, (m_base / "kept").string()});
        // The case's first file is the FIFO to wake; in the FIFO cases that file is the FIFO
        // itself.
        const WatchedRun watched = RunWatched([&] { return Run(arguments); }, lib / c.files.front().first);

        EXPECT_FALSE(watched.stuck);
        EXPECT_EQ(TreeState(lib, {lib / "Debug"}), before);
        const std::vector<nlohmann::json> lines = JsonLines(watched.run.out);
        ASSERT_EQ(lines.size(), 3u) << watched.run.out;
        // Debug comes first in listing order, ahead of Lib's own unit.
        EXPECT_EQ(lines[0]["library"], (lib / "Debug/SysConst.dcu").string());
        EXPECT_EQ(lines[0]["result"], "restored");
        EXPECT_EQ(lines[1]["library"], (lib / c.unit).string());
        EXPECT_EQ(lines[1]["result"], "failed");
        for (const char* name : c.named)
            EXPECT_NE(lines[1]["reason"].get<std::string>().find(name), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2]["summary"]["libraries_restored"], 1);
        EXPECT_EQ(watched.run.status, kExitError);
        // The kept copies are removed and Debug is made tampered again, so the second run starts
        // as the first one did.
        fs::remove_all(m_base / "kept");
        PutTamperedLibrary(lib / "Debug");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnrestorableLibrary,
    testing::Values(
        // Which of the two Windows would take is not known; moving both
        // loses the first one's bytes and reports two restores of one unit.
        UnrestorableCase{"BackupsDifferingOnlyInCase",
                         {{"SYSCONST.BAK", "original"}, {"SysConst.dcu", "tampered"}, {"sysconst.bak", "tampered"}},
                         "SysConst.dcu",
                         {"SYSCONST.BAK", "sysconst.bak", "differ only in case"}},
        // One would be restored, the other left tampered.
        UnrestorableCase{"UnitsDifferingOnlyInCase",
                         {{"SYSCONST.DCU", "tampered"}, {"SysConst.dcu", "tampered"}, {"sysconst.bak", "original"}},
                         "SysConst.dcu",
                         {"SYSCONST.DCU", "SysConst.dcu", "differ only in case"}},
        UnrestorableCase{"BackupIsAFifo",
                         {{"sysconst.bak", "fifo"}, {"SysConst.dcu", "tampered"}},
                         "SysConst.dcu",
                         {"sysconst.bak is not a regular file"}},
        UnrestorableCase{"UnitIsAFifo",
                         {{"SysConst.dcu", "fifo"}, {"sysconst.bak", "original"}},
                         "SysConst.dcu",
                         {"SysConst.dcu is not a regular file"}}),
    [](const auto& info) { return std::string(info.param.label); });

struct UnfollowedKeyCase {
    const char* label;
    std::u16string rootDir;
    void (*prepare)(const fs::path& c);
    const char* library; // what the line names: below the scratch folder, or a key
    const char* reason;
};

void PrintTo(const UnfollowedKeyCase& c, std::ostream* out)
{
    *out << c.label;
}

class UnfollowedDelphiKey : public OfflineWindowsRun, public testing::WithParamInterface<UnfollowedKeyCase> {};

// The key the window program would read names a library that cannot be
// followed: the run says so, and does not end as if there were none.
TEST_P(UnfollowedDelphiKey, GivesAFailedLibraryLine)
{
    const UnfollowedKeyCase& c = GetParam();
    ASSERT_TRUE(RegisterDelphi(c.rootDir));
    c.prepare(C());

    const RunResult run = Run({"--json", "--repair", "--windows-root", "@c"});

    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    // A library named by a hive key is compared as it stands; any other is a path below the
    // scratch folder.
    const std::string library = std::string(c.library).starts_with("SOFTWARE") ? c.library : (m_base / c.library).string();
    EXPECT_EQ(lines[0], (nlohmann::json{{"library", library}, {"result", "failed"}, {"reason", c.reason}})) << run.out;
    EXPECT_EQ(run.status, kExitError);
}

// A link to itself, and two links naming each other, reached once "\Bin\.." is taken back to
// Delphi7 in the Windows path. Then a RootDir of 32768 units, for which the line names the key
// instead of a path.
INSTANTIATE_TEST_SUITE_P(
    Keys, UnfollowedDelphiKey,
    testing::Values(
        UnfollowedKeyCase{"LinkLoopingOnTheWay", u"C:\\Borland\\Delphi7",
                          [](const fs::path& c) {
                              fs::create_directories(c / "Borland");
                              fs::create_directory_symlink("Delphi7", c / "Borland/Delphi7");
                          },
                          "c/Borland/Delphi7", "Too many levels of symbolic links"},
        UnfollowedKeyCase{"TwoLinksLoopingOnTheWay", u"C:\\Borland\\Delphi7\\Bin\\..",
                          [](const fs::path& c) {
                              fs::create_directories(c / "Borland");
                              fs::create_directory_symlink("Other", c / "Borland/Delphi7");
                              fs::create_directory_symlink("Delphi7", c / "Borland/Other");
                          },
                          "c/Borland/Delphi7", "Too many levels of symbolic links"},
        UnfollowedKeyCase{"RootDirLongerThanAnyPath", std::u16string(32768, u'a'), [](const fs::path&) {},
                          "SOFTWARE\\Borland\\Delphi\\7.0", "its RootDir is longer than any Windows path"}),
    [](const auto& info) { return std::string(info.param.label); });

// A RootDir longer than the window program reads is followed all the same:
// a line, not silence.
TEST_F(OfflineWindowsRun, RootDirLongerThanTheWindowProgramReadsIsRestored)
{
    const std::string name(100, 'x');
    ASSERT_TRUE(RegisterDelphi(u"C:\\" + std::u16string(name.begin(), name.end())));
    PutTamperedLibrary(C() / name / "Lib");

    const RunResult run = Run({"--json", "--repair", "--windows-root", "@c"});

    // It is found and restored, not passed by.
    EXPECT_EQ(JsonLines(run.out).at(0)["result"], "restored") << run.out;
    EXPECT_TRUE(WasRestored(C() / name / "Lib"));
}

// Files on the drives that are links to files beside them: whatever the walk
// does with such a link, nothing beside the drives is written.
TEST_F(OfflineWindowsRun, LinkedFilesBesideTheDrivesAreNeverWritten)
{
    ASSERT_TRUE(WriteSoftwareHive({}));
    WriteFileBytes(Beside() / "host.exe", MakeInfectedImage());
    WriteFileBytes(Beside() / "old.exe", MakeUnrepairableImage());
    fs::create_directories(C() / "Users");
    fs::create_symlink(Beside() / "host.exe", C() / "Users/virus.exe");
    fs::create_symlink("../../beside/host.exe", C() / "Users/relative.exe");
    fs::create_symlink(Beside() / "old.exe", D() / "old.exe");
    // Only the folder beside the drives is compared, after each of the three runs.
    const auto before = TreeState(Beside());

    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--repair"}, {"--repair", "--backup", "@base/kept"}, {"--repair", "--move", "@base/q"}}) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--json", "--windows-root", "@c", "--drive", "D=@d"});
        const RunResult run = Run(arguments);
        EXPECT_EQ(TreeState(Beside()), before) << run.out << run.err;
    }
}

} // namespace
