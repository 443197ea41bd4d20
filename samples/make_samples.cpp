// make_samples demo DIR    a small tree of synthetic infected and clean files
//                          that shows the scanner at work
// make_samples offline DIR the drives of a Windows that is not running, as a
//                          rescue system mounts them: DIR/c holds the system
//                          drive with its SOFTWARE hive, a tampered Delphi
//                          library and infected files, DIR/d a second drive
//                          (Linux only)
// make_samples seeds DIR   the image fuzzer's starting inputs
// make_samples hive-seeds DIR
//                          the hive fuzzer's: SOFTWARE hives as the offline
//                          tests build them (Linux only)
// make_samples cases DIR   many generated images in DIR/input, with the
//                          outcomes and repaired bytes the reference rules
//                          give them in DIR/expected.jsonl and DIR/repaired
// make_samples verify DIR detect|repair RESULTS TREE
//                          checks a scanner's --json output RESULTS and the
//                          scanned copy TREE of DIR/input against them
//
// Every infected file is a synthetic byte layout that holds the signature
// text and filler, never program code.

#include "tests/support/pe_builder.h"
#include "tests/support/random_images.h"
#include "tests/support/reference_rules.h"
#if !defined(_WIN32)
#include "tests/offline/hive_writer.h"
#endif

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteDemo(const fs::path& dir)
{
    const std::string text = "Nothing to see here.\n";
    const std::vector<uint8_t> note(text.begin(), text.end());
    return Write(dir / "infected.exe", MakeInfectedImage()) &&
           Write(dir / "tools" / "unrepairable.exe", MakeUnrepairableImage()) &&
           Write(dir / "tools" / "clean.exe", MakeCleanImage()) &&
           Write(dir / "tools" / "nested" / "also-infected.dll", MakeInfectedImage()) &&
           Write(dir / "archive.rar", MakeInfectedImage()) && // counted, never examined
           Write(dir / "readme.txt", note) && Write(dir / "empty.exe", {});
}

#if !defined(_WIN32)
// A 64-bit Windows: the 32-bit Delphi registered itself below Wow6432Node.
// The names on disk are in another case than the registry's, as a Linux
// mount shows them; the recycle bin holds an infected file that is left alone.
bool WriteOffline(const fs::path& dir)
{
    const fs::path c = dir / "c";
    const fs::path lib = c / "Program Files (x86)" / "borland" / "DELPHI7" / "lib";
    const auto text = [](const std::string& line) { return std::vector<uint8_t>(line.begin(), line.end()); };
    std::error_code error;
    fs::create_directories(c / "Windows" / "System32" / "config", error);
    return WriteHive((c / "Windows" / "System32" / "config" / "SOFTWARE").string(),
                     {StringValue("Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", u"C:\\Program Files"),
                      StringValue("Wow6432Node\\Borland\\Delphi\\7.0", "RootDir",
                                  u"C:\\Program Files (x86)\\Borland\\Delphi7\\")}) &&
           Write(lib / "SysConst.dcu", text("tampered unit\n")) && Write(lib / "sysconst.bak", text("original unit\n")) &&
           Write(lib / "Debug" / "SysConst.dcu", text("tampered debug unit\n")) &&
           Write(lib / "Debug" / "SYSCONST.BAK", text("original debug unit\n")) &&
           WriteDemo(c / "Users" / "Public" / "Downloads") &&
           Write(c / "$Recycle.Bin" / "S-1-5-21-1000" / "$RZ1K0QF.exe", MakeInfectedImage()) &&
           Write(dir / "d" / "Setup" / "setup.exe", MakeInfectedImage());
}

// The hives the offline tests read: views, key orders, value types, and one
// damaged on purpose.
bool WriteHiveSeeds(const fs::path& dir)
{
    std::error_code error;
    fs::create_directories(dir, error);
    const std::string delphi7 = "Borland\\Delphi\\7.0";
    const std::vector<std::vector<HiveValue>> hives = {
        {},
        {StringValue(delphi7, "RootDir", u"C:\\Borland\\Delphi7")},
        {StringValue("Borland\\Delphi\\4.0", "RootDir", u"C:\\Native"),
         StringValue("Wow6432Node\\Borland\\Delphi\\7.0", "RootDir", u"C:\\Wow")},
        {KeyOnly("Borland\\Delphi\\5.0"), StringValue(delphi7, "RootDir", u"C:\\D7")},
        {StringValue("BORLAND\\delphi\\6.0", "ROOTDIR", u"c:\\Program Files\\Borland\\Delphi6\\")},
        {StringValue(delphi7, "RootDir", u"%ProgramFiles%\\Borland", RegistryType::ExpandString)},
        {HiveValue{delphi7, "RootDir", RegistryType::Binary, {'C', 0, ':', 0, '\\', 0, 'x'}}},
        {HiveValue{delphi7, "RootDir", RegistryType::Dword, {1, 2, 3, 4}}},
        {StringValue(delphi7, "RootDir", std::u16string_view(u"C:\\\u75c5\u6bd2\0after", 11))},
        {StringValue(delphi7, "RootDir", std::u16string(300, u'a'))},
    };
    for (size_t n = 0; n < hives.size(); ++n)
        if (!WriteHive((dir / ("hive-" + std::to_string(n))).string(), hives[n]))
            return false;
    // A key whose value list leads to a cell of another kind.
    const fs::path damaged = dir / ("hive-" + std::to_string(hives.size()));
    if (!WriteHive(damaged.string(), {StringValue(delphi7, "RootDir", u"C:\\D7")}))
        return false;
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(damaged, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    Put32(bytes, KeyCellOf(bytes, "7.0") + kValueListField, RootSecurityCell(bytes));
    return Write(damaged, bytes);
}
#endif

bool WriteSeeds(const fs::path& dir)
{
    std::vector<std::vector<uint8_t>> seeds = {MakeInfectedImage(), MakeUnrepairableImage(),
                                               MakeCleanImage()};
    ImageLayout noZeroRun;
    noZeroRun.zeroRunProbe.reset();
    seeds.push_back(BuildImage(noZeroRun).bytes);
    ImageLayout decoys;
    decoys.table = {DecoyEntry(RecordTest::WrongTag), EntryOutsideSections(), TableEntryLayout{}};
    seeds.push_back(BuildImage(decoys).bytes);
    ImageLayout usedUp;
    usedUp.table = {EntryWithoutStringRecord(), TableEntryLayout{}};
    seeds.push_back(BuildImage(usedUp).bytes);
    ImageLayout shortFile;
    shortFile.fileSize = 4096;
    seeds.push_back(BuildImage(shortFile).bytes);

    for (size_t n = 0; n < seeds.size(); ++n)
        if (!Write(dir / ("seed-" + std::to_string(n)), seeds[n]))
            return false;
    return true;
}

// The result a scanner reports for a file, or none when it reports nothing.
std::string ExpectedResult(int detect, int repair, bool repairMode)
{
    if (detect != 1)
        return {};
    if (!repairMode)
        return "infected";
    return repair == 2 ? "repaired" : repair == -1 ? "unrepairable" : "infected";
}

constexpr int kCaseCount = 400;
constexpr const char* kSkippedNames[] = {"archive.rar", "ARCHIVE.RAR", "disk.iso", "backup.gho",
                                         "setup.cab"};

bool WriteCases(const fs::path& dir)
{
    fs::create_directories(dir / "input");
    std::ofstream expected(dir / "expected.jsonl", std::ios::trunc);
    auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes, bool skipped) {
        const reference::Outcome detect = reference::Check(bytes, false);
        const reference::Outcome repair = reference::Check(bytes, true);
        const int detected = skipped ? 0 : detect.result;
        const int repaired = detected == 1 ? repair.result : 0;
        expected << nlohmann::json{{"file", name}, {"detect", detected}, {"repair", repaired}}.dump()
                 << "\n";
        return Write(dir / "input" / name, bytes) &&
               Write(dir / "repaired" / name, repaired == 2 ? repair.file : bytes);
    };

    bool written = add("infected.exe", MakeInfectedImage(), false) &&
                   add("unrepairable.exe", MakeUnrepairableImage(), false) &&
                   add("clean.exe", MakeCleanImage(), false) && add("empty.exe", {}, false);
    for (const char* name : kSkippedNames)
        written = written && add(name, MakeInfectedImage(), true);

    Random random(20261212);
    for (int n = 0; written && n < kCaseCount; ++n) {
        BuiltImage image;
        try {
            image = BuildImage(RandomLayout(random));
        } catch (const std::logic_error&) {
            continue;
        }
        std::vector<uint8_t> bytes = image.bytes;
        Mutate(random, image, bytes);
        char name[32];
        std::snprintf(name, sizeof name, "case-%04d.exe", n);
        written = add(name, bytes, false);
    }
    return written && static_cast<bool>(expected);
}

// The file name a scanner reported, whatever the separators of its platform.
std::string BaseName(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

int Verify(const fs::path& dir, bool repairMode, const fs::path& results, const fs::path& tree)
{
    int failures = 0;
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "verify: %s\n", message.c_str());
        ++failures;
    };

    std::map<std::string, std::string> expected;
    uint32_t files = 0, infected = 0, repaired = 0, failed = 0;
    std::ifstream cases(dir / "expected.jsonl");
    for (std::string line; std::getline(cases, line);) {
        const auto entry = nlohmann::json::parse(line);
        const auto name = entry["file"].get<std::string>();
        const int detect = entry["detect"].get<int>();
        const int repair = entry["repair"].get<int>();
        ++files;
        const std::string result = ExpectedResult(detect, repair, repairMode);
        if (result.empty())
            continue;
        expected[name] = result;
        ++infected;
        repaired += repairMode && repair == 2;
        failed += repairMode && repair == -1;
        const fs::path after = repairMode ? dir / "repaired" / name : dir / "input" / name;
        if (Read(tree / name) != Read(after))
            fail(name + ": bytes differ from the expected " + (repairMode ? "repair" : "original"));
    }
    for (const auto& entry : fs::directory_iterator(dir / "input")) {
        const std::string name = entry.path().filename().string();
        if (!expected.count(name) && Read(tree / name) != Read(entry.path()))
            fail(name + ": written although not infected");
    }

    std::map<std::string, std::string> reported;
    bool summarySeen = false;
    std::ifstream output(results);
    for (std::string line; std::getline(output, line);) {
        nlohmann::json object;
        try {
            object = nlohmann::json::parse(line);
        } catch (const nlohmann::json::exception&) {
            fail("not a JSON line: " + line);
            continue;
        }
        if (summarySeen)
            fail("a line after the summary: " + line);
        if (object.contains("summary")) {
            summarySeen = true;
            const auto& summary = object["summary"];
            // Later versions may add keys; these must hold as they are.
            const nlohmann::json want = {{"scanned", files}, {"infected", infected}, {"repaired", repaired},
                                         {"failed", failed}, {"errors", 0}};
            bool agrees = true;
            for (const auto& [key, value] : want.items())
                agrees = agrees && summary.contains(key) && summary[key] == value;
            if (!agrees)
                fail("summary " + summary.dump() + ", expected " + want.dump());
            continue;
        }
        reported[BaseName(object["path"].get<std::string>())] = object["result"].get<std::string>();
    }
    if (!summarySeen)
        fail("no summary line");
    for (const auto& [name, result] : expected)
        if (reported.count(name) == 0 || reported[name] != result)
            fail(name + ": reported '" + (reported.count(name) ? reported[name] : "") + "', expected '" +
                 result + "'");
    for (const auto& [name, result] : reported)
        if (expected.count(name) == 0)
            fail(name + ": reported '" + result + "', expected nothing");

    std::printf("verify: %u files, %u infected, %d mismatches\n", files, infected, failures);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "verify" && argc == 6 && (std::string(argv[3]) == "detect" || std::string(argv[3]) == "repair"))
        return Verify(argv[2], std::string(argv[3]) == "repair", argv[4], argv[5]);
    if (argc != 3 ||
        (kind != "demo" && kind != "seeds" && kind != "hive-seeds" && kind != "cases" && kind != "offline")) {
        std::fprintf(stderr, "usage: make_samples demo|offline|seeds|hive-seeds|cases DIR\n"
                             "       make_samples verify DIR detect|repair RESULTS TREE\n");
        return 2;
    }
    const fs::path dir = argv[2];
    bool written = false;
    if (kind == "offline" || kind == "hive-seeds") {
#if !defined(_WIN32)
        written = kind == "offline" ? WriteOffline(dir) : WriteHiveSeeds(dir);
#endif
    } else {
        written = kind == "demo" ? WriteDemo(dir) : kind == "seeds" ? WriteSeeds(dir) : WriteCases(dir);
    }
    if (!written) {
        std::fprintf(stderr, "make_samples: cannot write %s samples to %s\n", kind.c_str(), argv[2]);
        return 1;
    }
    return 0;
}
