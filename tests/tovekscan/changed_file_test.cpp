// What tovekscan changes is the file it checked, inside what it was given:
// a repair, the copy kept before it and a move to quarantine never act on a
// file that took the checked one's name, nor on what a link leads to.

#include "tovekscan/tree_scan.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scripted_check.h"
#include "tests/support/test_files.h"
#include "tests/tovekscan/recording_report.h"
#include "tests/tovekscan/scanner_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// What is done to the infected file once it is checked.
enum class Change { Repair, BackupThenRepair, MoveUnrepairable };

// What takes its name between its check and that change.
enum class Swap { LinkToAFileOutside, AnotherFile, Fifo };

struct SwapCase {
    const char* name;
    Change change;
    Swap swap;
};

void PrintTo(const SwapCase& c, std::ostream* out)
{
    *out << c.name;
}

// Puts `swap` at `path`; false when this system cannot make it here.
bool PutInPlace(Swap swap, const fs::path& path, const fs::path& outside, const std::vector<uint8_t>& bytes)
{
    switch (swap) {
    case Swap::LinkToAFileOutside:
        return MakeFileLink(outside, path);
    case Swap::AnotherFile:
        WriteFileBytes(path, bytes);
        return true;
    case Swap::Fifo:
#if defined(_WIN32)
        return false;
#else
        return mkfifo(path.c_str(), 0600) == 0;
#endif
    }
    return false;
}

class FileSwappedBeforeItsChange : public testing::TestWithParam<SwapCase> {};

// The swap happens where a person sharing the folder could make it: after
// the detection pass, or for a move after the repair pass, which found the
// file unrepairable.
TEST_P(FileSwappedBeforeItsChange, ChangesNothingAndIsAnError)
{
    const SwapCase& c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> bytes =
        c.change == Change::MoveUnrepairable ? MakeUnrepairableImage() : MakeInfectedImage();
    const fs::path path = dir / "tree" / "setup.exe";
    const fs::path outside = dir / "outside" / "host.exe";
    WriteFileBytes(path, bytes);
    WriteFileBytes(outside, bytes);
    fs::create_directories(dir / "kept");
    fs::create_directories(dir / "quarantine");
    bool swapped = false;
    bool swapPossible = true;
    ScriptedCheck check({}, [&](const NativePath&, bool repair) {
        if (swapped || repair != (c.change == Change::MoveUnrepairable))
            return;
        swapped = true;
        fs::rename(path, dir / "tree" / "checked.exe");
        swapPossible = PutInPlace(c.swap, path, outside, bytes);
    });
    ScanOptions options{.mode = ScanMode::DetectAndRepair, .jobs = 1, .check = &check};
    if (c.change == Change::BackupThenRepair)
        options.backupFolder = (dir / "kept").native();
    if (c.change == Change::MoveUnrepairable)
        options.quarantineFolder = (dir / "quarantine").native();
    const auto outsideBefore = TreeState(dir / "outside");

    RecordingReport report;
    TreeScan scan(std::move(options), report);
    scan.ScanPath((dir / "tree").native());
    if (!swapPossible)
        GTEST_SKIP() << "this system cannot make that here";

    ASSERT_TRUE(swapped);
    EXPECT_EQ(TreeState(dir / "outside"), outsideBefore);
    EXPECT_EQ(ReadFileBytes(dir / "tree" / "checked.exe"), bytes);
    if (c.swap == Swap::AnotherFile) {
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }
    EXPECT_TRUE(fs::is_empty(dir / "kept"));
    EXPECT_TRUE(fs::is_empty(dir / "quarantine"));
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_NE(report.findings[0].result, InfectedFileResult::Repaired);
    EXPECT_TRUE(report.findings[0].movedTo.empty());
    EXPECT_EQ(report.errors, std::vector<NativePath>{path.native()});
    EXPECT_EQ(scan.Counters().errors, 1u);
    EXPECT_EQ(scan.Counters().repaired, 0u);
    EXPECT_EQ(scan.Counters().moved, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, FileSwappedBeforeItsChange,
    testing::Values(SwapCase{"RepairLinkToAFileOutside", Change::Repair, Swap::LinkToAFileOutside},
                    SwapCase{"RepairAnotherFile", Change::Repair, Swap::AnotherFile},
                    SwapCase{"RepairFifo", Change::Repair, Swap::Fifo},
                    SwapCase{"BackupLinkToAFileOutside", Change::BackupThenRepair, Swap::LinkToAFileOutside},
                    SwapCase{"BackupAnotherFile", Change::BackupThenRepair, Swap::AnotherFile},
                    SwapCase{"BackupFifo", Change::BackupThenRepair, Swap::Fifo},
                    SwapCase{"MoveLinkToAFileOutside", Change::MoveUnrepairable, Swap::LinkToAFileOutside},
                    SwapCase{"MoveAnotherFile", Change::MoveUnrepairable, Swap::AnotherFile},
                    SwapCase{"MoveFifo", Change::MoveUnrepairable, Swap::Fifo}),
    [](const auto& info) { return std::string(info.param.name); });

#if !defined(_WIN32)

struct LinkedTreeCase {
    const char* name;
    std::vector<std::string> options; // besides --json and the tree
};

void PrintTo(const LinkedTreeCase& c, std::ostream* out)
{
    *out << c.name;
}

class TreeWithLinksOut : public testing::TestWithParam<LinkedTreeCase> {};

// A tree whose links lead out of it, to infected and unrepairable files: a
// run writes nothing outside the tree and the folders named for it, whatever
// the walk does with the links and however many threads check files.
TEST_P(TreeWithLinksOut, LeavesEveryByteOutsideAsItWas)
{
    TempDir dir;
    WriteFileBytes(dir / "outside/host.exe", MakeInfectedImage());
    WriteFileBytes(dir / "outside/old.exe", MakeUnrepairableImage());
    WriteFileBytes(dir / "outside/folder/deep.exe", MakeInfectedImage());
    WriteFileBytes(dir / "tree/own.exe", MakeInfectedImage());
    fs::create_symlink(dir / "outside/host.exe", dir / "tree/absolute.exe");
    fs::create_symlink("../outside/host.exe", dir / "tree/relative.exe");
    fs::create_directories(dir / "tree/sub");
    fs::create_symlink("../../outside/old.exe", dir / "tree/sub/old.exe");
    fs::create_directory_symlink("../outside/folder", dir / "tree/folder");
    const auto before = TreeState(dir / "outside");

    for (const char* jobs : {"1", "3"}) {
        std::vector<std::string> arguments = {"--json", "-j", jobs};
        for (const std::string& option : GetParam().options)
            arguments.push_back(option == "@dir" ? dir.Path().string() : option);
        for (std::string& argument : arguments)
            if (argument.starts_with("@dir/"))
                argument = (dir / argument.substr(5)).string();
        arguments.push_back((dir / "tree").string());

        const RunResult run = RunScanner(arguments);

        EXPECT_EQ(TreeState(dir / "outside"), before) << run.out << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, TreeWithLinksOut,
    testing::Values(LinkedTreeCase{"Repair", {"--repair"}},
                    LinkedTreeCase{"RepairWithBackup", {"--repair", "--backup", "@dir/kept"}},
                    LinkedTreeCase{"RepairWithMove", {"--repair", "--move", "@dir/quarantine"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The backup of one file is never the repair of another: a second infected
// file that is a link to where the first one's copy is kept would have that
// copy repaired, and the line of the first would name a backup that no
// longer holds its bytes.
TEST(KeptCopy, IsNeverRepairedThroughALinkToIt)
{
    for (const char* jobs : {"1", "2"}) {
        TempDir dir;
        WriteFileBytes(dir / "tree/a.exe", MakeInfectedImage());
        fs::create_directories(dir / "tree/sub");
        fs::create_symlink(dir / "kept/a.exe", dir / "tree/sub/z.exe");

        const RunResult run =
            RunScanner({"--json", "--repair", "-j", jobs, "--backup", (dir / "kept").string(), (dir / "tree").string()});

        const nlohmann::json first = nlohmann::json::parse(Lines(run.out).at(0));
        EXPECT_EQ(first["path"], (dir / "tree/a.exe").string()) << run.out;
        EXPECT_EQ(first["backup"], (dir / "kept/a.exe").string()) << run.out;
        EXPECT_EQ(ReadFileBytes(dir / "kept/a.exe"), MakeInfectedImage()) << "with -j " << jobs;
    }
}

#endif

} // namespace
