// tovekscan as scripts and people see it: arguments, output and exit status.

#include "tovekscan/command_line.h"
#include "platform/interrupt.h"
#include "platform/path_text.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"
#include "tests/tovekscan/scanner_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The argument naming `path`, as a shell would pass it.
std::string Arg(const fs::path& path)
{
    // Expected text is built through the same PathForDisplay call, so each comparison below uses
    // the same form of the path.
    return PathForDisplay(path.native());
}

// infected.exe, unrepairable.exe and clean.exe, in name order: clean, infected, unrepairable.
class TovekscanOutput : public testing::Test {
protected:
    // Each test gets a fresh folder with the three images; clean.exe is scanned but never given a
    // line.
    TovekscanOutput()
    {
        WriteFileBytes(m_dir / "infected.exe", MakeInfectedImage());
        WriteFileBytes(m_dir / "unrepairable.exe", MakeUnrepairableImage());
        WriteFileBytes(m_dir / "clean.exe", MakeCleanImage());
    }
    std::string Infected() const { return Arg(m_dir / "infected.exe"); }
    std::string Unrepairable() const { return Arg(m_dir / "unrepairable.exe"); }

    TempDir m_dir;
};

TEST_F(TovekscanOutput, HumanDetectionListsInfectedFilesThenSummary)
{
    // Detection only: the folder is the sole argument.
    const RunResult run = RunScanner({Arg(m_dir.Path())});

    // Only infected files get lines, in name order, then a blank line and the summary. Scanned
    // counts the clean file too, 3 against 2 infected.
    EXPECT_EQ(run.out, Infected() + ": Tovek infected\n" + Unrepairable() + ": Tovek infected\n" +
                           "\n"
                           "----------- SCAN SUMMARY -----------\n"
                           "Scanned files: 3\n"
                           "Infected files: 2\n"
                           "Repaired files: 0\n"
                           "Failed repairs: 0\n"
                           "Moved files: 0\n"
                           "Errors: 0\n"
                           "Links not followed: 0\n");
    EXPECT_EQ(run.err, "");
    // Findings without errors give the infected status.
    EXPECT_EQ(run.status, kExitInfected);
}

TEST_F(TovekscanOutput, HumanRepairReportsEachResult)
{
    const RunResult run = RunScanner({"--repair", Arg(m_dir.Path())});

    // Without --move the unrepairable file stays put and counts as a failed repair, so repaired 1
    // and failed 1 make up the 2 infected.
    EXPECT_EQ(run.out, Infected() + ": Tovek repaired\n" + Unrepairable() + ": Tovek unrepairable, left in place\n" +
                           "\n"
                           "----------- SCAN SUMMARY -----------\n"
                           "Scanned files: 3\n"
                           "Infected files: 2\n"
                           "Repaired files: 1\n"
                           "Failed repairs: 1\n"
                           "Moved files: 0\n"
                           "Errors: 0\n"
                           "Links not followed: 0\n");
    // A successful repair does not make the status clean.
    EXPECT_EQ(run.status, kExitInfected);
}

TEST_F(TovekscanOutput, JsonLinesHoldExactlyTheDocumentedKeys)
{
    // The missing path comes first but adds no stdout line: it shows on stderr and in the
    // summary's errors count.
    const RunResult run = RunScanner({"--json", "--repair", Arg(m_dir / "missing"), Arg(m_dir.Path())});

    const std::vector<std::string> lines = Lines(run.out);
    // Two findings plus the summary; the clean file and the missing path add none.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    std::vector<nlohmann::json> objects;
    for (const std::string& line : lines) {
        ASSERT_TRUE(nlohmann::json::accept(line)) << line;
        objects.push_back(nlohmann::json::parse(line));
    }
    // Comparing whole objects rejects any extra key, such as an error or backup field.
    EXPECT_EQ(objects[0], (nlohmann::json{{"path", Infected()}, {"result", "repaired"}}));
    EXPECT_EQ(objects[1], (nlohmann::json{{"path", Unrepairable()}, {"result", "unrepairable"}}));
    EXPECT_EQ(objects[2],
              (nlohmann::json{{"summary",
                               {{"scanned", 3}, {"infected", 2}, {"repaired", 1}, {"failed", 1}, {"moved", 0},
                                {"errors", 1}, {"links_skipped", 0}}}}));
    EXPECT_EQ(run.err, "tovekscan: " + Arg(m_dir / "missing") + ": No such file or directory\n");
    // One error outranks the two infected files in the status.
    EXPECT_EQ(run.status, kExitError);
}

// A repair that cannot open the file is an error with its reason, never a
// quiet "infected": the file's line keeps its result and gains the reason.
TEST(TovekscanRepair, FileThatCannotBeWrittenIsAnErrorWithItsReason)
{
#if defined(_WIN32)
    GTEST_SKIP() << "read-only files are the Linux case; the window program's tests hold one open on Windows";
#else
    // A process that can write read-only files anyway would make the repair succeed, so the test
    // is skipped.
    if (!PermissionsApply())
        GTEST_SKIP() << "this process writes read-only files";
    TempDir dir;
    const fs::path path = dir / "read-only.exe";
    WriteFileBytes(path, MakeInfectedImage());
    // Read permission only, for owner, group and others.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const RunResult run = RunScanner({"--json", "--repair", Arg(path)});

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The line keeps result infected and adds the reason. The summary counts the file both as
    // failed and as an error.
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              (nlohmann::json{{"path", Arg(path)}, {"result", "infected"}, {"error", "Permission denied"}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1]),
              (nlohmann::json{{"summary",
                               {{"scanned", 1}, {"infected", 1}, {"repaired", 0}, {"failed", 1}, {"moved", 0},
                                {"errors", 1}, {"links_skipped", 0}}}}));
    EXPECT_EQ(run.err, "tovekscan: " + Arg(path) + ": Permission denied\n");
    EXPECT_EQ(run.status, kExitError);
    // The file's bytes are as they were before the run.
    EXPECT_EQ(ReadFileBytes(path), MakeInfectedImage());
#endif
}

TEST_F(TovekscanOutput, JsonDetectionReportsInfected)
{
    const RunResult run = RunScanner({"--json", Infected()});

    // The summary is compared as raw text, so its key order must match exactly. The finding goes
    // through dump, which orders keys by name: path before result.
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  nlohmann::json{{"path", Infected()}, {"result", "infected"}}.dump(),
                                  R"({"summary":{"scanned":1,"infected":1,"repaired":0,"failed":0,"moved":0,"errors":0,"links_skipped":0}})",
                              }));
}

TEST(TovekscanPaths, JsonPathOfNonAsciiNameIsUtf8)
{
    TempDir dir;
    // Both the folder and the file have non-ASCII names, so the walk as well as the output must
    // carry them.
    const fs::path file = dir / fs::path(u8"病毒") / fs::path(u8"感染.exe");
    WriteFileBytes(file, MakeInfectedImage());

    const RunResult run = RunScanner({"--json", Arg(dir.Path())});

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const std::string path = nlohmann::json::parse(lines[0]).at("path");
    // Only the path's end is compared, since the scratch folder's own location varies.
    const std::string expectedEnd = "\xE7\x97\x85\xE6\xAF\x92" + std::string(1, static_cast<char>(fs::path::preferred_separator)) +
                                    "\xE6\x84\x9F\xE6\x9F\x93.exe";
    ASSERT_GE(path.size(), expectedEnd.size());
    EXPECT_EQ(path.substr(path.size() - expectedEnd.size()), expectedEnd);
}

#if !defined(_WIN32)
// A Linux file name is bytes: the JSON line must stay valid, and the human
// line names the byte that is not UTF-8 without writing it, since a terminal
// may act on it.
TEST(TovekscanPaths, NameThatIsNotUtf8IsReplacedInJsonAndEscapedForPeople)
{
    TempDir dir;
    // The byte 0xFF never occurs in valid UTF-8.
    WriteFileBytes(dir / "bad\xFF.exe", MakeInfectedImage());

    const RunResult json = RunScanner({"--json", Arg(dir.Path())});
    const RunResult human = RunScanner({Arg(dir.Path())});

    const std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    ASSERT_TRUE(nlohmann::json::accept(lines[0])) << lines[0];
    // The JSON path replaces the stray byte, and a path_bytes key is added beside it.
    EXPECT_EQ(nlohmann::json::parse(lines[0]).at("path"), Arg(dir.Path()) + "/bad\xEF\xBF\xBD.exe");
    EXPECT_TRUE(nlohmann::json::parse(lines[0]).contains("path_bytes")) << lines[0];
    // The human line writes the byte as the four characters \xFF instead of the raw byte.
    EXPECT_EQ(Lines(human.out).at(0), Arg(dir.Path()) + "/bad\\xFF.exe: Tovek infected");
}
#endif

// One exit-status case: the files to create, the arguments to pass and the status expected.
struct ExitCase {
    const char* name;
    std::vector<const char*> files; // created in the scratch folder: "i" infected, "c" clean
    std::vector<std::string> arguments; // "@" stands for the scratch folder
    int status;
};

void PrintTo(const ExitCase& param, std::ostream* out)
{
    *out << param.name;
}

class TovekscanExitStatus : public testing::TestWithParam<ExitCase> {};

TEST_P(TovekscanExitStatus, FollowsFindingsAndErrors)
{
    const ExitCase& param = GetParam();
    TempDir dir;
    for (const char* file : param.files)
        WriteFileBytes(dir / (std::string(file) + ".exe"), file[0] == 'i' ? MakeInfectedImage() : MakeCleanImage());
    std::vector<std::string> arguments;
    for (const std::string& argument : param.arguments)
        arguments.push_back(argument[0] == '@' ? Arg(dir.Path()) + argument.substr(1) : argument);

    EXPECT_EQ(RunScanner(arguments).status, param.status);
}

// All misuse cases end in the error status. They include --move or --backup without --repair, a
// bad pattern, a negative depth, zero threads, and a folder that would have to sit under the file
// i.exe. A dashed name after -- also fails, as a missing path.
INSTANTIATE_TEST_SUITE_P(
    Cases, TovekscanExitStatus,
    testing::Values(ExitCase{"Clean", {"c"}, {"@"}, kExitClean},
                    ExitCase{"Infected", {"c", "i"}, {"@"}, kExitInfected},
                    ExitCase{"RepairedStillCountsAsFound", {"i"}, {"--repair", "@"}, kExitInfected},
                    ExitCase{"Missing", {}, {"@/missing"}, kExitError},
                    ExitCase{"ErrorOutranksInfected", {"i"}, {"@", "@/missing"}, kExitError},
                    ExitCase{"NoPath", {}, {"--json"}, kExitError},
                    ExitCase{"UnknownOption", {"c"}, {"--delete", "@"}, kExitError},
                    ExitCase{"DashedNameAfterSeparator", {}, {"--", "-missing"}, kExitError},
                    ExitCase{"MoveWithoutRepair", {"i"}, {"--move", "@/q", "@"}, kExitError},
                    ExitCase{"BackupWithoutRepair", {"i"}, {"--backup", "@/b", "@"}, kExitError},
                    ExitCase{"MalformedExclude", {"i"}, {"--exclude", "[a", "@"}, kExitError},
                    ExitCase{"NegativeDepth", {"i"}, {"--max-depth", "-1", "@"}, kExitError},
                    ExitCase{"NoThreads", {"i"}, {"-j", "0", "@"}, kExitError},
                    ExitCase{"FolderThatCannotBeMade", {"i"}, {"--repair", "--move", "@/i.exe/q", "@"}, kExitError},
                    ExitCase{"Help", {}, {"--help"}, kExitClean},
                    ExitCase{"Version", {}, {"--version"}, kExitClean}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(TovekscanOptions, VersionPrintsNameVersionAndCommitOnly)
{
    const RunResult run = RunScanner({"--version"});

    // The commit is 12 hex digits, marked when the tree differed from it, or
    // "unknown" for a tree that carries no trace of one.
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex(R"(tovekscan [0-9]+\.[0-9]+\.[0-9]+ \(commit ([0-9a-f]{12}(, modified)?|unknown)\)\n)")))
        << run.out;
    // --version writes nothing to stderr.
    EXPECT_EQ(run.err, "");
}

TEST(TovekscanOptions, HelpDescribesOptionsWithoutScanning)
{
    const RunResult run = RunScanner({"--help"});

    EXPECT_NE(run.out.find("--repair"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--json"), std::string::npos);
    EXPECT_NE(run.out.find("PATH"), std::string::npos);
    // No summary in the output means no scan ran.
    EXPECT_EQ(run.out.find("SCAN SUMMARY"), std::string::npos);
}

TEST_F(TovekscanOutput, JsonLinesNameBackupsAndMovedFiles)
{
    const fs::path kept = m_dir / "kept";
    // Three threads, yet the lines still come in name order.
    const RunResult run = RunScanner({"--json", "--repair", "--backup", Arg(kept / "backup"), "--move",
                                      Arg(kept / "quarantine"), "-j", "3", Arg(m_dir.Path())});

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0]), (nlohmann::json{{"path", Infected()},
                                                               {"result", "repaired"},
                                                               {"backup", Arg(kept / "backup" / "infected.exe")}}));
    // The unrepairable file is backed up before it is moved, so its line names both places.
    EXPECT_EQ(nlohmann::json::parse(lines[1]),
              (nlohmann::json{{"path", Unrepairable()},
                              {"result", "unrepairable"},
                              {"backup", Arg(kept / "backup" / "unrepairable.exe")},
                              {"moved_to", Arg(kept / "quarantine" / "unrepairable.exe")}}));
    // Only the unrepairable file is moved.
    EXPECT_EQ(nlohmann::json::parse(lines[2])["summary"]["moved"], 1);
    // The move leaves nothing at the original path, and the quarantined copy keeps the original
    // bytes.
    EXPECT_FALSE(fs::exists(m_dir / "unrepairable.exe"));
    EXPECT_EQ(ReadFileBytes(kept / "quarantine" / "unrepairable.exe"), MakeUnrepairableImage());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, kExitInfected);
}

TEST_F(TovekscanOutput, HumanLinesNameBackupsAndMovedFiles)
{
    const RunResult run = RunScanner({"--repair", "--backup", Arg(m_dir / "b"), "--move", Arg(m_dir / "q"),
                                      Arg(m_dir.Path())});

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u);
    // The human line puts the backup in parentheses after the result.
    EXPECT_EQ(lines[0], Infected() + ": Tovek repaired (backup: " + Arg(m_dir / "b" / "infected.exe") + ")");
    EXPECT_EQ(lines[1], Unrepairable() + ": Tovek unrepairable, moved to " + Arg(m_dir / "q" / "unrepairable.exe") +
                            " (backup: " + Arg(m_dir / "b" / "unrepairable.exe") + ")");
}

TEST_F(TovekscanOutput, RepeatedExcludesLeaveThePathsAlone)
{
    // One exact name and one pattern each remove their file, while the folder named on the command
    // line stays in the scan.
    const RunResult run =
        RunScanner({"--json", "--exclude", "infected.exe", "--exclude", "clean*", Arg(m_dir.Path())});

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
    EXPECT_EQ(nlohmann::json::parse(lines[0])["path"], Unrepairable());
    // Excluded files are not counted as scanned.
    EXPECT_EQ(nlohmann::json::parse(lines[1])["summary"]["scanned"], 1);
}

#if !defined(_WIN32)
TEST(TovekscanInterrupt, InterruptEndsTheScanIncompleteWithStatusTwo)
{
    TempDir dir;
    // The child installs the handler and raises SIGINT before the run, so the stop flag is already
    // set when the scan starts. Any finding line makes it exit 99, which fails the expected
    // status.
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    // In a child: the handler and its flag belong to the whole process.
    EXPECT_EXIT(
        {
            StopOnInterrupt();
            std::raise(SIGINT);
            std::ostringstream out;
            const int status = RunTovekscan({"--repair", Arg(dir.Path())}, out, std::cerr);
            std::exit(out.str().find("Tovek") == std::string::npos ? status : 99);
        },
        testing::ExitedWithCode(kExitError), "interrupted: the scan is incomplete");
    // Back in the parent, the file is still unrepaired, since the interrupted child changed
    // nothing.
    EXPECT_EQ(ReadFileBytes(dir / "infected.exe"), MakeInfectedImage());
}
#endif

#if !defined(_WIN32)
// Each of these asks for something only a running Windows has.
class RunningWindowsOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RunningWindowsOptions, AreRefusedElsewhereBeforeAnything)
{
    TempDir dir;
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    std::vector<std::string> arguments = GetParam();
    // The options alone must be refused, whatever paths follow them.
    const RunResult run = RunScanner(arguments);

    EXPECT_EQ(run.status, kExitError);
    // Refused before any scan, so stdout stays empty.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Windows only"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Options, RunningWindowsOptions,
                         testing::Values(std::vector<std::string>{"--all-drives"},
                                         std::vector<std::string>{"--repair", "--recycle", "."}));
#endif

TEST(TovekscanOptions, RecycleBinFoldersOptionNeedsDrivesToApplyTo)
{
    // With no drives option, the flag has nothing to apply to, and the message names it.
    const RunResult run = RunScanner({"--include-recycle-bin", "."});

    EXPECT_EQ(run.status, kExitError);
    EXPECT_NE(run.err.find("--include-recycle-bin"), std::string::npos) << run.err;
}

TEST(TovekscanOptions, UnrepairableFilesGoToTheBinOrToQuarantineNotBoth)
{
    TempDir dir;
    // Asking for both --recycle and --move is refused.
    const RunResult run = RunScanner({"--repair", "--recycle", "--move", Arg(dir / "q"), Arg(dir.Path())});

    EXPECT_EQ(run.status, kExitError);
    // The quarantine folder is never made, so the refusal comes before any folder is created.
    EXPECT_FALSE(fs::exists(dir / "q"));
}

TEST(TovekscanOptions, UsageErrorGoesToStderrOnly)
{
    const RunResult run = RunScanner({"--json", "--no-such-option", "."});

    // Even with --json, a usage error writes nothing to stdout.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--no-such-option"), std::string::npos) << run.err;
}

} // namespace
