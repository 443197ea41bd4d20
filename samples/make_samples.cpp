// make_samples demo DIR   writes a small tree of synthetic infected and clean
//                         files to show the scanner at work
// make_samples seeds DIR  writes the fuzzer's starting inputs
//
// Every infected file is a synthetic byte layout that holds the signature
// text and filler, never program code.

#include "tests/support/pe_builder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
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

bool WriteSeeds(const fs::path& dir)
{
    std::vector<std::vector<uint8_t>> seeds = {MakeInfectedImage(), MakeUnrepairableImage(),
                                               MakeCleanImage()};
    ImageSpec noZeroRun;
    noZeroRun.zeroRunProbe.reset();
    seeds.push_back(BuildImage(noZeroRun).bytes);
    ImageSpec decoys;
    decoys.table = {DecoyEntry(RecordTest::WrongTag), EntryOutsideSections(), TableEntrySpec{}};
    seeds.push_back(BuildImage(decoys).bytes);
    ImageSpec usedUp;
    usedUp.table = {EntryWithoutStringRecord(), TableEntrySpec{}};
    seeds.push_back(BuildImage(usedUp).bytes);
    ImageSpec shortFile;
    shortFile.fileSize = 4096;
    seeds.push_back(BuildImage(shortFile).bytes);

    for (size_t n = 0; n < seeds.size(); ++n)
        if (!Write(dir / ("seed-" + std::to_string(n)), seeds[n]))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_samples demo|seeds DIR\n");
        return 2;
    }
    const std::string kind = argv[1];
    const fs::path dir = argv[2];
    const bool written = kind == "demo" ? WriteDemo(dir) : kind == "seeds" ? WriteSeeds(dir) : false;
    if (!written) {
        std::fprintf(stderr, "make_samples: cannot write %s samples to %s\n", kind.c_str(), argv[2]);
        return 1;
    }
    return 0;
}
