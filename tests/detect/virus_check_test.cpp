/*
 * Drives the image check through images built from layouts and checks each case's outcome with
 * repair off and with repair on, and that bytes change only as a repair dictates. Each layout is
 * built into a BuiltImage and may be patched. The result is then copied so that detection and
 * repair each run on their own bytes, and a repaired copy is checked a second time. Other tests
 * pin the builder's ready-made images to their outcomes, drive the signature search over
 * hand-placed copies, and hold the extension test for narrow, wide and 32-bit strings to one
 * answer shared with a reference implementation.
 */
#include "detect/virus_check.h"
#include "tests/support/pe_builder.h"
#include "tests/support/reference_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs the check over the vector in place, so with repair set the caller's bytes may be rewritten;
// the size is cut to 32 bits, as the check takes it.
CheckOutcome Check(std::vector<uint8_t>& bytes, bool repair)
{
    return CheckImageBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), repair);
}

// Builds the bytes a correct repair leaves. The call bytes at kCallOffset past the signature
// become kNop, and the first kErasedTextLength bytes from the signature become zero. The bytes are
// taken by value, so the caller's copy stays as it was.
std::vector<uint8_t> ExpectedRepair(std::vector<uint8_t> bytes, uint32_t signature)
{
    std::fill_n(bytes.data() + signature + tovek::kCallOffset, tovek::kCallLength, tovek::kNop);
    std::fill_n(bytes.data() + signature, tovek::kErasedTextLength, uint8_t{0});
    return bytes;
}

// Dereferences the optional, so the default layout must place a signature; the cut layouts below
// rely on it.
uint32_t SignatureOfDefaultLayout()
{
    return *BuildImage(ImageLayout{}).signature;
}

// Ends the file bytesFromSignature bytes past the signature's start. The signature is 26 bytes
// long, so 25 cuts it and gives Clean, while 26 keeps it whole and detects. Repair needs the whole
// five-byte call: cuts at 4157 to 4161 give Unrepairable, and 4162 is the first cut that repairs.
ImageLayout CutAfterSignature(uint32_t bytesFromSignature)
{
    ImageLayout layout;
    layout.fileSize = SignatureOfDefaultLayout() + bytesFromSignature;
    return layout;
}

// Default layout with its table replaced by exactly the given entries, in that order.
ImageLayout WithTable(std::vector<TableEntryLayout> table)
{
    ImageLayout layout;
    layout.table = std::move(table);
    return layout;
}

// Places the entry's string record at the given block and probe, with the signature
// signatureOffset bytes into its text, or none for nullopt. The last field is 0xE8, the x86 opcode
// of a relative call.
TableEntryLayout InfectedEntry(int block, int probe, std::optional<int> signatureOffset = 5)
{
    TableEntryLayout entry;
    entry.stringRecord = StringRecordLayout{block, probe, signatureOffset, 0xE8};
    return entry;
}

// One row of the parameterised test: the outcome expected with repair off, then with repair on.
struct CheckCase {
    std::string name;
    std::function<ImageLayout()> layout;
    // Runs after the build and before the snapshot, so patched bytes count as the file's own.
    std::function<void(BuiltImage&)> patch; // applied to the built bytes, may be empty
    CheckOutcome detect;
    CheckOutcome repair;
};

// Lets gtest name a failing row by its name rather than dump the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class InfectionCheck : public ::testing::TestWithParam<CheckCase> {};

// Detection never writes; a repair changes exactly the five call bytes and
// the 4076 text bytes; any other outcome leaves the file as it was.
TEST_P(InfectionCheck, GivesOutcomeAndTouchesOnlyTheVirusBytes)
{
    const CheckCase& c = GetParam();
    // The layout is a function, so each run builds its image afresh.
    BuiltImage image = BuildImage(c.layout());
    if (c.patch)
        c.patch(image);
    const std::vector<uint8_t> original = image.bytes;

    // Each run gets its own copy, so neither sees the other's writes.
    std::vector<uint8_t> detected = original;
    EXPECT_EQ(Check(detected, false), c.detect);
    EXPECT_EQ(detected, original) << "detection wrote to the file";

    std::vector<uint8_t> repaired = original;
    EXPECT_EQ(Check(repaired, true), c.repair);
    // Any outcome other than Repaired must leave every byte as it was, Unrepairable included.
    if (c.repair != CheckOutcome::Repaired) {
        EXPECT_EQ(repaired, original) << "a check that did not repair wrote to the file";
        return;
    }
    // A repair implies that a signature was placed; without one the expected bytes can't be
    // formed.
    ASSERT_TRUE(image.signature);
    EXPECT_EQ(repaired, ExpectedRepair(original, *image.signature));

    // A second pass must find nothing, and with repair on it must write nothing, so a repair can
    // be run again safely.
    std::vector<uint8_t> again = repaired;
    EXPECT_EQ(Check(again, false), CheckOutcome::Clean) << "the erased text still reads as infected";
    EXPECT_EQ(Check(again, true), CheckOutcome::Clean);
    EXPECT_EQ(again, repaired);
}

// An entry RVA just past 2 GiB is negative as a signed value, so it does not
// lie after a table address just below 2 GiB even though the two are 0x60
// bytes apart.
ImageLayout StraddlingTwoGiB(uint32_t textVirtualAddress)
{
    // Only the text section's address and the image base move; the table keeps its default
    // distance below the entry.
    ImageLayout layout;
    layout.textVirtualAddress = textVirtualAddress;
    layout.imageBase = 0x80000000;
    return layout;
}

// Entry RVA 0x10 through an extra section that aliases the entry's bytes,
// table address 0x60 below it, wrapping to 0xFFFFFFB0: as signed values the
// table lies before the entry point, and the distance A - D is 0x60.
ImageLayout TableAddressWrappedBelowEntry()
{
    ImageLayout layout;
    // Built once only to learn the default image's entry and table-area file offsets.
    const BuiltImage plain = BuildImage(layout);
    // The new section comes first and the default sections follow unchanged.
    std::vector<SectionLayout> sections = {{0, 0x100, plain.entry - 0x10, 0x100}};
    sections.insert(sections.end(), plain.sections.begin(), plain.sections.end());
    layout.sections = sections;
    layout.entryRva = 0x10;
    // Default file distance from the table area to the entry, which the wrapped layout keeps.
    const uint32_t distance = plain.entry - plain.tableArea;
    layout.imageBase = 0xFFFFFFF0;
    // The base plus 0x10 wraps the entry VA to 0. The table pointer is the base plus the RVA 0x10
    // minus the distance, so with a distance of 0x60 its RVA is 0xFFFFFFB0.
    layout.tablePointer = layout.imageBase + (0x10 - distance);
    return layout;
}

// Writes an all-ones value at at and the signature 8 bytes further on; bytes 4 to 7 keep what the
// image held.
void PutSignatureRecord(BuiltImage& image, uint32_t at)
{
    Put32(image.bytes, at, 0xFFFFFFFF);
    std::memcpy(image.bytes.data() + at + 8, tovek::kSignature.data(), tovek::kSignature.size());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InfectionCheck,
    ::testing::Values(
        CheckCase{"DefaultLayout", [] { return ImageLayout{}; }, {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"MarkerAtFirstPosition",
                  [] {
                      ImageLayout layout;
                      // Marker indexes 0 through 47 are found; 48 is one past that window and
                      // gives Clean.
                      layout.markerIndex = 0;
                      return layout;
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"MarkerAtLastPosition",
                  [] {
                      ImageLayout layout;
                      layout.markerIndex = 47;
                      return layout;
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"MarkerOnePastWindow",
                  [] {
                      ImageLayout layout;
                      layout.markerIndex = 48;
                      return layout;
                  },
                  {}, CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"NoMarker",
                  [] {
                      ImageLayout layout;
                      layout.markerIndex.reset();
                      return layout;
                  },
                  {}, CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"ZeroRunAtFirstProbe",
                  [] {
                      ImageLayout layout;
                      // Probes 0 and 15 are the first and last positions where the zero run is
                      // looked for.
                      layout.zeroRunProbe = 0;
                      return layout;
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"ZeroRunAtLastProbe",
                  [] {
                      ImageLayout layout;
                      layout.zeroRunProbe = 15;
                      return layout;
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"NoZeroRunTableFollows136BytesOn",
                  [] {
                      ImageLayout layout;
                      layout.zeroRunProbe.reset();
                      return layout;
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"ZeroRunBetweenProbesIsNotSeen",
                  [] {
                      ImageLayout layout;
                      // Three zeros put at afterMarker + 4 sit between probe positions, so the
                      // check goes on as if there were no run.
                      layout.zeroRunProbe.reset();
                      return layout;
                  },
                  [](BuiltImage& i) { std::fill_n(i.bytes.data() + i.afterMarker + 4, 3, uint8_t{0}); },
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"TwoZerosAreNoRun",
                  [] {
                      // Two zeros at afterMarker + 3 are too short to count as a run.
                      ImageLayout layout;
                      layout.zeroRunProbe.reset();
                      return layout;
                  },
                  [](BuiltImage& i) { std::fill_n(i.bytes.data() + i.afterMarker + 3, 2, uint8_t{0}); },
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"DecoyEntriesBeforeInfectedOne",
                  [] {
                      // Each decoy fails one record test or lies outside every section. The
                      // default entry comes last, so the scan must pass over failures to reach it.
                      return WithTable({DecoyEntry(RecordTest::ZeroValue), DecoyEntry(RecordTest::WrongTag),
                                        DecoyEntry(RecordTest::ThirdValueDiffers), EntryOutsideSections(),
                                        TableEntryLayout{}});
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"OnlyDecoyEntries",
                  [] {
                      return WithTable({DecoyEntry(RecordTest::ZeroValue), DecoyEntry(RecordTest::WrongTag),
                                        DecoyEntry(RecordTest::ThirdValueDiffers), EntryOutsideSections()});
                  },
                  {}, CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"ZeroAddressEndsTable", [] { return WithTable({EntryAtAddress(0), TableEntryLayout{}}); }, {},
                  CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"UnterminatedTableRunsOffFile",
                  [] {
                      // With no terminator the scan runs off the end of the file and must stop
                      // there with Clean.
                      ImageLayout layout = WithTable({DecoyEntry(RecordTest::WrongTag)});
                      layout.tableTerminated = false;
                      return layout;
                  },
                  {}, CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"FirstPassingEntryUsesUpBlockOffsets",
                  [] { return WithTable({EntryWithoutStringRecord(), TableEntryLayout{}}); }, {},
                  CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"BlockStartsHoldingValueArePassedOver",
                  [] {
                      // Blocks 1 and 2 start with the entry's value and are passed over; the
                      // record at block 3, probe 2 is still found.
                      TableEntryLayout entry = InfectedEntry(3, 2);
                      entry.blocksHoldingValue = {1, 2};
                      return WithTable({entry});
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"StringRecordInPassedOverBlockIsNeverSeen",
                  [] {
                      // The record, with its signature at the text start, sits in block 2, which
                      // is passed over, so nothing is found.
                      TableEntryLayout entry = InfectedEntry(2, 0, 0);
                      entry.blocksHoldingValue = {2};
                      return WithTable({entry});
                  },
                  {}, CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"StringRecordAtFirstProbeWhenValueIsAllOnes",
                  [] {
                      TableEntryLayout entry = InfectedEntry(1, 0);
                      // An all-ones value still lets probe 0 of block 1 be reached.
                      entry.value = 0xFFFFFFFF;
                      return WithTable({entry});
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"StringRecordAtSecondProbe", [] { return WithTable({InfectedEntry(1, 1)}); }, {},
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"StringRecordAtFirstProbeOfLastBlock", [] { return WithTable({InfectedEntry(15, 0)}); }, {},
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"StringRecordAtLastBlockStart", [] { return WithTable({InfectedEntry(15, 7)}); }, {},
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"SignatureAtTextStart", [] { return WithTable({InfectedEntry(2, 3, 0)}); }, {},
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"SignatureAtLastStartPosition", [] { return WithTable({InfectedEntry(2, 3, 53)}); }, {},
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"SignaturePastLastStartPosition", [] { return WithTable({InfectedEntry(2, 3, 54)}); }, {},
                  CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"SignatureWithLastLetterChanged", [] { return ImageLayout{}; },
                  [](BuiltImage& i) { i.bytes[*i.signature + 25] = 'Y'; }, CheckOutcome::Clean,
                  CheckOutcome::Clean},
        CheckCase{"FirstStringRecordWithoutSignatureHidesLaterEntry",
                  [] { return WithTable({InfectedEntry(2, 3, std::nullopt), TableEntryLayout{}}); }, {},
                  CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"FirstStringRecordWithoutSignatureHidesLaterRecord",
                  [] { return WithTable({InfectedEntry(2, 3, std::nullopt)}); },
                  [](BuiltImage& i) { PutSignatureRecord(i, *i.entries[0].q + 64 * 4 - 56); }, CheckOutcome::Clean,
                  CheckOutcome::Clean},
        CheckCase{"TableAddressEqualToImageBase",
                  [] {
                      ImageLayout layout;
                      // The table address equal to the image base gives Clean; with a base of
                      // 0x1041 the same table address detects.
                      layout.imageBase = 0x1040;
                      return layout;
                  },
                  {}, CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"TableAddressJustBelowImageBase",
                  [] {
                      ImageLayout layout;
                      layout.imageBase = 0x1041;
                      return layout;
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"TableAddressAtEntryPoint", [] { return ImageLayout{}; },
                  [](BuiltImage& i) { Put32(i.bytes, i.entry - 4, ImageLayout{}.imageBase + i.entryRva); },
                  CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"TableAddressAndEntryPointBelowTwoGiB", [] { return StraddlingTwoGiB(0x7FFFFF00); }, {},
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"EntryPointPastTwoGiBIsNotAfterTable", [] { return StraddlingTwoGiB(0x7FFFFF80); }, {},
                  CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"TableAddressWrappedBelowSmallEntryPoint", TableAddressWrappedBelowEntry, {},
                  CheckOutcome::Infected, CheckOutcome::Repaired},
        CheckCase{"CallByteLeftAsFiller",
                  [] {
                      TableEntryLayout entry;
                      // Without the call byte the infection is still detected, but the call can't
                      // be undone, so repair writes nothing.
                      entry.stringRecord->callByte.reset();
                      return WithTable({entry});
                  },
                  {}, CheckOutcome::Infected, CheckOutcome::Unrepairable},
        CheckCase{"FileEndsInsideSignature", [] { return CutAfterSignature(25); }, {}, CheckOutcome::Clean,
                  CheckOutcome::Clean},
        CheckCase{"FileEndsRightAfterSignature", [] { return CutAfterSignature(26); }, {}, CheckOutcome::Infected,
                  CheckOutcome::Unrepairable},
        CheckCase{"FileEndsRightBeforeCallByte", [] { return CutAfterSignature(4157); }, {},
                  CheckOutcome::Infected, CheckOutcome::Unrepairable},
        CheckCase{"FileEndsWithCallByte", [] { return CutAfterSignature(4158); }, {}, CheckOutcome::Infected,
                  CheckOutcome::Unrepairable},
        CheckCase{"FileEndsInsideDisplacement", [] { return CutAfterSignature(4161); }, {},
                  CheckOutcome::Infected, CheckOutcome::Unrepairable},
        CheckCase{"FileEndsRightAfterCall", [] { return CutAfterSignature(4162); }, {}, CheckOutcome::Infected,
                  CheckOutcome::Repaired},
        CheckCase{"CleanImage",
                  [] {
                      ImageLayout layout;
                      // Built the same way but without the infection, so every part of the check
                      // must fail.
                      layout.infected = false;
                      return layout;
                  },
                  {}, CheckOutcome::Clean, CheckOutcome::Clean},
        CheckCase{"NotAnImage", [] { return ImageLayout{}; }, [](BuiltImage& i) { i.bytes[0] = 'N'; },
                  CheckOutcome::Clean, CheckOutcome::Clean}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// Fresh images for each run, so repair never sees the bytes that detection read.
TEST(BuilderShortcuts, GiveTheOutcomesTheyPromise)
{
    const struct {
        std::vector<uint8_t> (*make)();
        CheckOutcome detect;
        CheckOutcome repair;
    } cases[] = {
        {MakeInfectedImage, CheckOutcome::Infected, CheckOutcome::Repaired},
        {MakeUnrepairableImage, CheckOutcome::Infected, CheckOutcome::Unrepairable},
        {MakeCleanImage, CheckOutcome::Clean, CheckOutcome::Clean},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> detect = c.make();
        std::vector<uint8_t> repair = c.make();
        EXPECT_EQ(Check(detect, false), c.detect);
        EXPECT_EQ(Check(repair, true), c.repair);
    }
}

struct SignatureCase {
    const char* name;
    // The search covers 54 start positions from text.
    int64_t text;                       // where the search starts
    std::vector<int64_t> signatures;    // where copies of the signature are placed
    uint32_t size;                      // of the file
    // Offset that the search must return, or nullopt for no match.
    std::optional<int64_t> found;
};

TEST(SignatureSearch, FindsFirstCopyStartingInFirst54Positions)
{
    // With a 26-byte signature and text at 40, a copy at 93 (40 + 53) is the last hit. A copy at
    // 60 needs a size of 86 (60 + 26). The lower of two copies wins even when it is placed second.
    const SignatureCase cases[] = {
        {"AtTextStart", 40, {40}, 200, 40},
        {"AtLastStartPosition", 40, {93}, 200, 93},
        {"PastLastStartPosition", 40, {94}, 200, std::nullopt},
        {"BeforeText", 40, {39}, 200, std::nullopt},
        {"FirstOfTwoCopies", 40, {60, 50}, 200, 50},
        {"EndingExactlyAtFileEnd", 40, {60}, 86, 60},
        {"CutByFileEnd", 40, {60}, 85, std::nullopt},
        {"TextBeforeFileStart", -1, {0}, 200, std::nullopt},
        {"TextPastFileEnd", 200, {}, 200, std::nullopt},
    };
    for (const SignatureCase& c : cases) {
        // Filler covers the whole buffer, so only planted copies can match; c.size may be smaller
        // than the buffer to cut the view short.
        std::vector<uint8_t> bytes(200);
        for (size_t n = 0; n < bytes.size(); ++n)
            bytes[n] = FillerByte(n);
        for (int64_t at : c.signatures)
            std::memcpy(bytes.data() + at, tovek::kSignature.data(), tovek::kSignature.size());
        EXPECT_EQ(FindVirusSignature(ImageBytes::ReadOnly(bytes.data(), c.size), c.text), c.found) << c.name;
    }
}

struct ExtensionCase {
    const char* name;
    std::wstring_view path;
    bool skipped;
};

// Keeps the low 8 bits of each wide character; every case is ASCII, so the narrow path gets the
// same text.
std::string Narrow(std::wstring_view path)
{
    std::string out;
    for (wchar_t c : path)
        out += static_cast<char>(c);
    return out;
}

std::u32string Wide32(std::wstring_view path)
{
    return std::u32string(path.begin(), path.end());
}

TEST(SkippedExtension, ComparesLastDotOfWholePathWithArchiveExtensions)
{
    // The extension after the last dot anywhere in the path is compared case-insensitively and
    // whole, so a dot in a folder name counts and a trailing space or extra letter does not match.
    const ExtensionCase cases[] = {
        {"Empty", L"", false},
        {"NoDot", L"C:\\setup", false},
        {"Rar", L"C:\\a.rar", true},
        {"UpperCaseRar", L"C:\\A.RAR", true},
        {"MixedCaseCab", L"x.Cab", true},
        {"Iso", L"D:\\disk.ISO", true},
        {"Gho", L"c:\\backup.gho", true},
        {"OnlyExtension", L".rar", true},
        {"RarFollowedByExe", L"C:\\a.rar.exe", false},
        {"DottedFolderFileWithoutExtension", L"C:\\dir.rar\\file", false},
        {"DottedFolderFileWithIso", L"C:\\dir.b\\c.iso", true},
        {"TrailingDot", L"file.", false},
        {"LongerExtension", L"a.rarx", false},
        {"ShorterExtension", L"a.ra", false},
        {"TrailingSpace", L"a.rar ", false},
        {"OtherArchive", L"a.zip", false},
    };
    for (const ExtensionCase& c : cases) {
        EXPECT_EQ(IsSkippedExtension(c.path), c.skipped) << c.name;
        EXPECT_EQ(IsSkippedExtension(std::string_view(Narrow(c.path))), c.skipped) << c.name;
        // The reference rules, fed 32-bit characters, must give the same answer.
        EXPECT_EQ(reference::IsSkippedExtension(Wide32(c.path)), c.skipped) << c.name;
    }
}

// Lower-casing stays within ASCII: a capital dotted I (U+0130) lower-cases
// to "i" in Unicode-aware libraries, which would turn ".\u0130so" into ".iso".
TEST(SkippedExtension, NonAsciiLettersAreNotFolded)
{
    EXPECT_FALSE(IsSkippedExtension(std::wstring_view(L"x.\u0130SO")));
    // U+FF0E, a fullwidth full stop, is no dot. Non-ASCII letters before a real dot don't matter.
    // The UTF-8 bytes of U+0130 are not folded either.
    EXPECT_FALSE(IsSkippedExtension(std::wstring_view(L"x\uFF0Erar")));
    EXPECT_TRUE(IsSkippedExtension(std::wstring_view(L"\u75C5\u6BD2.RAR")));
    EXPECT_FALSE(IsSkippedExtension(std::string_view("x.\xC4\xB0SO")));
}

} // namespace
