// tovekscan.exe restoring the Delphi library of the Windows it runs on, as
// the window program restores it, but saying what it does, unit by unit.

#include "tovekscan/command_line.h"
#include "tests/support/utf8.h"
#include "tests/support/wine_drives.h"
#include "tests/tovekscan/scanner_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// Tests tovekscan --restore-delphi on a drive F folder that the Borland key names as the Delphi
// 7.0 root. SetUp removes the key, writes a tampered SysConst.dcu and its backup sysconst.bak with
// known contents, then sets the root. TearDown removes the key again so no other test sees it.
// Each test checks the JSON line for the unit, the summary count and what each file holds
// afterwards.
const std::vector<uint8_t> kTampered = {'t', 'a', 'm', 'p', 'e', 'r', 'e', 'd'};
const std::vector<uint8_t> kOriginal = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};

class RunningWindowsLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        RemoveBorlandKey();
        Put(m_root / L"Lib\\SysConst.dcu", kTampered);
        Put(m_root / L"Lib\\sysconst.bak", kOriginal);
        ASSERT_TRUE(SetDelphiRootDir(L"7.0", m_root.Path()));
    }
    void TearDown() override { RemoveBorlandKey(); }

    // The unit and backup paths as tovekscan reports them, in UTF-8.
    std::string Unit() const { return ToUtf8(m_root / L"Lib\\SysConst.dcu"); }
    std::string Backup() const { return ToUtf8(m_root / L"Lib\\sysconst.bak"); }

    DriveFolder m_root{L'F', L"running-delphi"};
    DriveFolder m_kept{L'F', L"running-delphi-kept"};
};

TEST_F(RunningWindowsLibrary, RepairMovesTheBackupOverTheUnitAndSaysSo)
{
    // No path is given, so apart from the summary the only line is the library's.
    const RunResult run = RunScanner({"--json", "--repair", "--restore-delphi"});

    // The status is kExitInfected even though the library was restored.
    ASSERT_EQ(run.status, kExitInfected) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              (nlohmann::json{{"library", Unit()}, {"result", "restored"}, {"from", Backup()}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1])["summary"]["libraries_restored"], 1);
    EXPECT_EQ(Content(m_root / L"Lib\\SysConst.dcu"), kOriginal);
    // The backup is moved, not copied: it is gone once the unit holds its contents.
    EXPECT_FALSE(Exists(m_root / L"Lib\\sysconst.bak"));
}

TEST_F(RunningWindowsLibrary, WithoutRepairNothingMovesAndTheUnitIsNamed)
{
    const RunResult run = RunScanner({"--json", "--restore-delphi"});

    // Without --repair the status is still kExitInfected, and the count of restored libraries is
    // 0.
    ASSERT_EQ(run.status, kExitInfected) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              (nlohmann::json{{"library", Unit()}, {"result", "would_restore"}, {"from", Backup()}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1])["summary"]["libraries_restored"], 0);
    EXPECT_EQ(Content(m_root / L"Lib\\SysConst.dcu"), kTampered);
    EXPECT_EQ(Content(m_root / L"Lib\\sysconst.bak"), kOriginal);
}

TEST_F(RunningWindowsLibrary, BackupKeepsTheReplacedUnitFirst)
{
    const RunResult run = RunScanner({"--json", "--repair", "--restore-delphi", "--backup", ToUtf8(m_kept.Path())});

    ASSERT_EQ(run.status, kExitInfected) << run.err;
    const nlohmann::json line = nlohmann::json::parse(Lines(run.out).front());
    EXPECT_EQ(line["result"], "restored");
    // The replaced unit is kept under the --backup folder, at the root folder's name followed by
    // its path inside the root. It holds the tampered bytes, which shows it was kept before the
    // backup moved over it.
    const std::string kept = ToUtf8(m_kept / L"running-delphi\\Lib\\SysConst.dcu");
    EXPECT_EQ(line["backup"], kept);
    EXPECT_EQ(Content(FromUtf8(kept)), kTampered);
    EXPECT_EQ(Content(m_root / L"Lib\\SysConst.dcu"), kOriginal);
}

TEST(RunningWindowsWithoutDelphi, NothingIsSaidAndNothingFound)
{
    RemoveBorlandKey();
    const RunResult run = RunScanner({"--json", "--repair", "--restore-delphi"});

    // With no Delphi root set, the run is clean and prints only its summary.
    EXPECT_EQ(run.status, kExitClean) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
}

} // namespace
