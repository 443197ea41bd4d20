// tovekscan writes only inside what it was given: links met in the walk are
// not followed unless asked for, and a file reached through two paths named
// is checked, repaired and counted once.

#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"
#include "tests/tovekscan/scanner_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)

std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(text))
        objects.push_back(nlohmann::json::accept(line) ? nlohmann::json::parse(line) : nlohmann::json(line));
    return objects;
}

struct LinkCase {
    const char* label;
    bool relative;                  // the links' targets are relative to the link
    std::vector<std::string> flags; // besides --json; "@kept" is the folder for copies
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.label;
}

class LinkOutOfTheTree : public testing::TestWithParam<LinkCase> {};

// root/Users/virus.exe is a link to outside/host.exe, an infected file beside
// the tree, and root/Users/Lib a link to the folder outside: neither is
// followed, whatever is asked of the scan, and nothing outside changes.
TEST_P(LinkOutOfTheTree, LeavesWhatItLeadsToAlone)
{
    TempDir base;
    const fs::path root = base / "root";
    const fs::path outside = base / "outside";
    WriteFileBytes(outside / "host.exe", MakeInfectedImage());
    WriteFileBytes(outside / "lib/other.exe", MakeUnrepairableImage());
    WriteFileBytes(root / "Users/own.exe", MakeInfectedImage());
    fs::create_directories(base / "kept");
    if (GetParam().relative) {
        fs::create_symlink("../../outside/host.exe", root / "Users/virus.exe");
        fs::create_directory_symlink("../../outside/lib", root / "Users/Lib");
    } else {
        fs::create_symlink(outside / "host.exe", root / "Users/virus.exe");
        fs::create_directory_symlink(outside / "lib", root / "Users/Lib");
    }
    const auto before = TreeState(outside);

    std::vector<std::string> arguments = {"--json"};
    for (const std::string& flag : GetParam().flags)
        arguments.push_back(flag == "@kept" ? (base / "kept").string() : flag);
    arguments.push_back(root.string());
    const RunResult run = RunScanner(arguments);

    EXPECT_EQ(TreeState(outside), before);
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0]["path"], (root / "Users/own.exe").string());
    EXPECT_EQ(lines[1]["summary"]["scanned"], 1);
    EXPECT_EQ(lines[1]["summary"]["links_skipped"], 2);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(base / "kept/Users/virus.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LinkOutOfTheTree,
    testing::Values(LinkCase{"DryRun", false, {}}, LinkCase{"Repair", false, {"--repair"}},
                    LinkCase{"RepairRelativeTargets", true, {"--repair"}},
                    LinkCase{"Backup", false, {"--repair", "--backup", "@kept"}},
                    LinkCase{"Move", true, {"--repair", "--move", "@kept"}}),
    [](const auto& info) { return std::string(info.param.label); });

// With -L a file reached through a link into the folder of kept copies is
// a kept copy, never checked, repaired or kept again: the copy an earlier
// run kept of a.exe keeps its infected bytes, whatever the threads.
TEST(FollowedLinks, NeverLeadIntoTheFolderOfKeptCopies)
{
    for (const char* jobs : {"1", "4"}) {
        TempDir base;
        const fs::path root = base / "root";
        const fs::path kept = base / "kept";
        WriteFileBytes(root / "a.exe", MakeInfectedImage());
        WriteFileBytes(kept / "a.exe", MakeInfectedImage());
        fs::create_symlink(kept / "a.exe", root / "b.exe");
        fs::create_directory_symlink(kept, root / "c");

        const RunResult run =
            RunScanner({"--json", "-L", "-j", jobs, "--repair", "--backup", kept.string(), root.string()});

        const std::vector<nlohmann::json> lines = JsonLines(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[0]["path"], (root / "a.exe").string());
        EXPECT_EQ(lines[0]["backup"], (kept / "a.exe.1").string());
        EXPECT_EQ(ReadFileBytes(kept / "a.exe"), MakeInfectedImage());
        EXPECT_EQ(ReadFileBytes(kept / "a.exe.1"), MakeInfectedImage());
        EXPECT_EQ(lines[1]["summary"]["links_skipped"], 2);
        EXPECT_EQ(run.status, 1);
    }
}

#endif

// tovekscan DIR DIR/Users DIR/Users/x.exe: every file once.
TEST(OverlappingPaths, FileReachedThroughSeveralPathsIsCheckedRepairedAndCountedOnce)
{
    TempDir dir;
    WriteFileBytes(dir / "root/top.exe", MakeInfectedImage());
    WriteFileBytes(dir / "root/Users/x.exe", MakeInfectedImage());
    WriteFileBytes(dir / "root/Users/clean.txt", {'t'});
    const std::string root = (dir / "root").string();
    const std::string users = (dir / "root/Users").string();
    const std::string file = (dir / "root/Users/x.exe").string();

    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{root, users, file}, {file, users, root}, {users, root, root}}) {
        WriteFileBytes(dir / "root/top.exe", MakeInfectedImage());
        WriteFileBytes(dir / "root/Users/x.exe", MakeInfectedImage());
        std::vector<std::string> arguments = {"--json", "--repair"};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        const RunResult run = RunScanner(arguments);

        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        const nlohmann::json summary = nlohmann::json::parse(lines.back())["summary"];
        EXPECT_EQ(summary["scanned"], 3) << run.out;
        EXPECT_EQ(summary["infected"], 2);
        EXPECT_EQ(summary["repaired"], 2);
        EXPECT_EQ(run.status, 1);
    }
}

} // namespace
