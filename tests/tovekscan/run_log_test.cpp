// --log: the run's JSON Lines appended to a log that many runs share, and the
// summary line that names the run.

#include "tovekscan/command_line.h"
#include "tovekscan/run_log.h"
#include "platform/path_text.h"
#include "platform/shared_log.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"
#include "tests/tovekscan/scanner_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Tests --log at two levels. SharedLog is opened and appended to directly. Whole tovekscan runs go
// through RunScanner on a fixture tree holding an infected, an unrepairable and a clean image,
// with the log in a separate folder. UtcTimestamp is checked on its own. The runs check that the
// log holds the same JSON Lines as standard output plus a summary stamped with computer, start,
// end and version, that later runs append, and that a log that cannot be opened stops the run
// before any file changes.
std::string Arg(const fs::path& path)
{
    return PathForDisplay(path.native());
}

// Read in binary so the bytes compare exactly, with no newline translation.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TimestampCase {
    int64_t secondsSinceEpoch;
    const char* text;
};

class UtcTimestamps : public testing::TestWithParam<TimestampCase> {};

TEST_P(UtcTimestamps, AreIsoEightSixOhOneToTheSecond)
{
    // 999 ms past each whole second: the stamp must cut to the second, not round up, so 0 s plus
    // 0.999 s still reads 00:00:00.
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(GetParam().secondsSinceEpoch)) +
                      std::chrono::milliseconds(999);
    EXPECT_EQ(UtcTimestamp(time), GetParam().text);
}

// Two of the cases fall on 29 February, one of them in a century year.
INSTANTIATE_TEST_SUITE_P(Times, UtcTimestamps,
                         testing::Values(TimestampCase{0, "1970-01-01T00:00:00Z"},
                                         TimestampCase{951782400, "2000-02-29T00:00:00Z"},
                                         TimestampCase{1709251199, "2024-02-29T23:59:59Z"},
                                         TimestampCase{1797114470, "2026-12-12T22:27:50Z"}));

TEST(SharedLogFile, IsCreatedThenOnlyAppendedTo)
{
    TempDir dir;
    const fs::path path = dir / "machine.jsonl";
    {
        SharedLog log;
        int error = 0;
        ASSERT_TRUE(log.Open(path.native(), error)) << error;
        ASSERT_TRUE(log.Append("first\n", error));
    }
    SharedLog again;
    int error = 0;
    ASSERT_TRUE(again.Open(path.native(), error));
    ASSERT_TRUE(again.Append("second\n", error));
    EXPECT_EQ(ReadText(path), "first\nsecond\n");
}

// Several writers at once, each with a log of its own on the same file, as
// runs on several machines write to one file on a share: lines may come in
// any order, but each arrives whole.
TEST(SharedLogFile, WritersAtOnceNeverMixWithinALine)
{
    TempDir dir;
    const fs::path path = dir / "all.jsonl";
    constexpr int kWriters = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        // Each thread gets its own copy of writer. path is shared by reference and outlives the
        // threads, which are all joined before the file is read.
        writers.emplace_back([&, writer] {
            SharedLog log;
            int error = 0;
            // A writer that cannot open just stops; its missing lines then fail the count check at
            // the end.
            if (!log.Open(path.native(), error))
                return;
            // Lines longer than a pipe's or a page's atomic size.
            const std::string line = std::string(9000, static_cast<char>('a' + writer)) + "\n";
            for (int n = 0; n < kLines; ++n)
                log.Append(line, error);
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    std::ifstream in(path, std::ios::binary);
    std::vector<int> counts(kWriters, 0);
    // Every line must be 9000 copies of one writer's letter. A line that was split or mixed with
    // another would show a second letter or a different length.
    for (std::string line; std::getline(in, line);) {
        ASSERT_EQ(line.size(), 9000u);
        const char first = line.front();
        ASSERT_EQ(line, std::string(9000, first));
        ++counts[static_cast<size_t>(first - 'a')];
    }
    // And no line is lost: each of the 4 writers has exactly 300 lines.
    EXPECT_EQ(counts, std::vector<int>(kWriters, kLines));
}

TEST(SharedLogFile, FolderIsRefused)
{
    TempDir dir;
    SharedLog log;
    int error = 0;
    EXPECT_FALSE(log.Open(dir.Path().native(), error));
    EXPECT_NE(error, 0);
}

#if !defined(_WIN32)
// A FIFO where the log should be would hold the run up until someone read it.
TEST(SharedLogFile, FifoIsRefusedWithoutWaiting)
{
    TempDir dir;
    const fs::path path = dir / "log";
    // Open must return false on the FIFO rather than wait for a reader; an open that blocked would
    // hang the test instead of failing it.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    SharedLog log;
    int error = 0;
    EXPECT_FALSE(log.Open(path.native(), error));
}
#endif

class TovekscanLog : public testing::Test {
protected:
    // One image per outcome that the summaries count. The log lives in its own TempDir, so it is
    // not part of the scanned tree.
    TovekscanLog()
    {
        WriteFileBytes(m_tree / "infected.exe", MakeInfectedImage());
        WriteFileBytes(m_tree / "unrepairable.exe", MakeUnrepairableImage());
        WriteFileBytes(m_tree / "clean.exe", MakeCleanImage());
    }
    std::string Tree() const { return Arg(m_tree.Path()); }
    fs::path LogPath() const { return m_logs / "PC-01.jsonl"; }

    TempDir m_tree;
    TempDir m_logs;
};

// The summary as the log has it: the counts, then the run's computer, its
// start and end in UTC and the version.
void ExpectStampedSummary(const nlohmann::json& line)
{
    ASSERT_TRUE(line.contains("summary")) << line.dump();
    const nlohmann::json& summary = line["summary"];
    const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    EXPECT_TRUE(summary["computer"].is_string());
    EXPECT_TRUE(std::regex_match(summary["started"].get<std::string>(), utc)) << summary.dump();
    EXPECT_TRUE(std::regex_match(summary["ended"].get<std::string>(), utc)) << summary.dump();
    // The stamps are fixed-width ISO 8601 text, so comparing them as strings orders them by time.
    EXPECT_LE(summary["started"].get<std::string>(), summary["ended"].get<std::string>());
    EXPECT_TRUE(summary["version"].is_string());
}

TEST_F(TovekscanLog, HoldsTheJsonLinesOfStandardOutputAndAStampedSummary)
{
    const RunResult run = RunScanner({"--json", "--repair", "--log", Arg(LogPath()), Tree()});

    ASSERT_EQ(run.status, kExitInfected) << run.err;
    const std::vector<std::string> printed = Lines(run.out);
    const std::vector<std::string> logged = Lines(ReadText(LogPath()));
    // Two findings and the summary; the clean file gives no line.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged, printed);
    EXPECT_EQ(nlohmann::json::parse(logged[0])["result"], "repaired");
    EXPECT_EQ(nlohmann::json::parse(logged[1])["result"], "unrepairable");
    const nlohmann::json summary = nlohmann::json::parse(logged[2]);
    ExpectStampedSummary(summary);
    // Both infected images count as infected, and the one repair that fails counts as failed.
    EXPECT_EQ(summary["summary"]["infected"], 2);
    EXPECT_EQ(summary["summary"]["failed"], 1);
}

TEST_F(TovekscanLog, HumanOutputForPeopleJsonLinesForTheLog)
{
    const RunResult run = RunScanner({"--log", Arg(LogPath()), Tree()});

    ASSERT_EQ(run.status, kExitInfected);
    // Standard output has the human summary, while the log still gets three JSON lines.
    EXPECT_NE(run.out.find("----------- SCAN SUMMARY -----------"), std::string::npos);
    const std::vector<std::string> logged = Lines(ReadText(LogPath()));
    ASSERT_EQ(logged.size(), 3u);
    for (const std::string& line : logged)
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    ExpectStampedSummary(nlohmann::json::parse(logged[2]));
}

TEST_F(TovekscanLog, SecondRunAppendsAndTheFirstStays)
{
    ASSERT_EQ(RunScanner({"--json", "--log", Arg(LogPath()), Tree()}).status, kExitInfected);
    const std::string first = ReadText(LogPath());
    ASSERT_EQ(RunScanner({"--json", "--repair", "--log", Arg(LogPath()), Tree()}).status, kExitInfected);

    const std::string both = ReadText(LogPath());
    // The first run's bytes stay unchanged at the start of the file, and the second run's three
    // lines follow them.
    ASSERT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(Lines(both).size(), 6u);
}

// Without --log the summary stays as it was: two runs print the same bytes.
TEST_F(TovekscanLog, WithoutLogTheSummaryHasNoStamp)
{
    const RunResult run = RunScanner({"--json", Tree()});

    const nlohmann::json summary = nlohmann::json::parse(Lines(run.out).back());
    EXPECT_FALSE(summary["summary"].contains("computer"));
    EXPECT_FALSE(summary["summary"].contains("started"));
}

TEST_F(TovekscanLog, LogThatCannotBeOpenedStopsTheRunBeforeAnyChange)
{
    // The folder under m_logs does not exist, so the log cannot be created.
    const RunResult run = RunScanner({"--repair", "--log", Arg(m_logs / "no-such-folder" / "x.jsonl"), Tree()});

    EXPECT_EQ(run.status, kExitError);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--log"), std::string::npos) << run.err;
    // With --repair given, the infected image is still byte for byte what was written, so the run
    // stopped before repairing anything.
    EXPECT_EQ(ReadFileBytes(m_tree / "infected.exe"), MakeInfectedImage());
}

} // namespace
