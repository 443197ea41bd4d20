/*
 * Tests image validation, RVA-to-file-offset translation and the file-offset test against images
 * that BuildImage produces from an ImageLayout. Most validation rules sit in one parameterised
 * table: each case builds a layout, may patch the built bytes, and gives either the expected entry
 * file offset or none for a rejection. The layout factory runs a second time to read the declared
 * section count. A fixture with three sections then pins translation and offset results at and
 * around each boundary. Separate tests cover oversized sizes, null input and offset zero.
 */
#include "detect/image_view.h"
#include "tests/support/pe_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::optional<ImageView> Validate(const std::vector<uint8_t>& bytes)
{
    // Narrows the vector's size to the 32-bit size that ValidateImage takes.
    return ValidateImage(static_cast<uint32_t>(bytes.size()), bytes.data());
}

ImageLayout CleanLayout()
{
    ImageLayout layout;
    layout.infected = false;
    return layout;
}

// The smallest image that passes: NT headers at 0x40 with a short optional
// header, one section whose raw data ends at byte 313.
ImageLayout SmallImage()
{
    ImageLayout layout;
    layout.infected = false;
    layout.headerOffset = 0x40;
    layout.optionalHeaderSize = 0x60;
    // The raw data spans 0x100 + 0x39 = 0x139 = 313 bytes, and entry 0x1010 maps to 0x100 + 0x10 =
    // 0x110.
    layout.sections = std::vector<SectionLayout>{{0x1000, 0x100, 0x100, 0x39}};
    layout.entryRva = 0x1010;
    layout.fileSize = 313;
    return layout;
}

// Used by the slack cases. In {0x1000, 0x800, 0x400, 0x200}, entry 0x1300 maps to 0x400 + 0x300 =
// 0x700, which is past the raw data ending at 0x600. It passes only when another section's raw
// data covers 0x700, or when 0x700 does not exceed the first table entry's raw pointer; a pointer
// of 0x6FF makes it fail.
ImageLayout WithSections(std::vector<SectionLayout> sections, uint32_t entryRva)
{
    ImageLayout layout;
    layout.infected = false;
    layout.sections = std::move(sections);
    layout.entryRva = entryRva;
    return layout;
}

// Section headers 0..4 fill the file exactly up to byte 0x200; the header
// count claims a sixth, which lies wholly past the end.
ImageLayout SectionTableRunningPastEnd(uint32_t entryRva, uint32_t firstVirtualSize = 0x100)
{
    // Entry 0x9000 lies in none of the five spans, so the search reaches the sixth header and the
    // image is rejected. With a first virtual size of 0x800, entry 0x1300 translates to 0x700,
    // past section 0's 0x100 raw bytes, and the offset test that follows also reaches the sixth
    // header.
    ImageLayout layout;
    layout.infected = false;
    layout.headerOffset = 0x40;
    std::vector<SectionLayout> sections;
    for (uint32_t n = 0; n < 5; ++n)
        sections.push_back({0x1000 + 0x1000 * n, n == 0 ? firstVirtualSize : 0x100, 0x400 + 0x200 * n, 0x100});
    layout.sections = sections;
    // Declares six headers for five built ones, which leaves the sixth beyond the file.
    layout.sectionCount = 6;
    layout.entryRva = entryRva;
    layout.fileSize = 0x200;
    return layout;
}

struct ValidationCase {
    std::string name;
    std::function<ImageLayout()> layout;
    std::function<void(BuiltImage&)> patch; // applied to the built bytes, may be empty
    std::optional<uint32_t> entry;          // none: the image is rejected
};

// Lets gtest print the case name instead of the struct's raw bytes.
void PrintTo(const ValidationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ImageValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ImageValidation, AcceptsExactlyTheImagesTheTestsAllow)
{
    const ValidationCase& c = GetParam();
    BuiltImage image = BuildImage(c.layout());
    // Patches edit the bytes after BuildImage has laid them out.
    if (c.patch)
        c.patch(image);
    const std::optional<ImageView> view = Validate(image.bytes);
    ASSERT_EQ(view.has_value(), c.entry.has_value());
    if (view) {
        EXPECT_EQ(view->entry, *c.entry);
        EXPECT_EQ(view->nt, image.nt);
        // The expected count is the declared override when one is set, otherwise the number of
        // built sections.
        EXPECT_EQ(view->sectionCount, c.layout().sectionCount.value_or(static_cast<uint16_t>(image.sections.size())));
        EXPECT_EQ(view->bytes.Size(), image.bytes.size());
    }
}

// SmallImage fits exactly in 313 bytes, and one byte fewer is rejected.
ImageLayout SmallImageOfSize(uint32_t size)
{
    ImageLayout layout = SmallImage();
    layout.fileSize = size;
    return layout;
}

ImageLayout HeadersAtOffset0x1000OfSize(uint32_t size)
{
    // An offset of 0x1000 passes for size 0x2000, where it equals half the size. It fails for
    // 0x1FFF, whose half rounds down to 0xFFF.
    ImageLayout layout;
    layout.infected = false;
    layout.headerOffset = 0x1000;
    layout.fileSize = size;
    return layout;
}

// Writes the raw header-offset field as a signed value; -4 and INT32_MIN must both be rejected.
ImageLayout WithHeaderOffsetField(int32_t field)
{
    ImageLayout layout;
    layout.infected = false;
    layout.headerOffsetField = field;
    return layout;
}

// Used by the alignment cases. With 0x180, virtual size 0x150 rounds up to 0x180, so entry 0x117F
// maps to 0x400 + 0x17F = 0x57F and 0x1180 lies past the span. With 3, size 0xFFFFFFFE rounds to
// 0xFFFFFFFF without wrapping. With 0, size 0x123 stays unrounded and entry 0x1200 falls outside.
ImageLayout WithAlignment(ImageLayout layout, uint32_t alignment)
{
    layout.sectionAlignment = alignment;
    return layout;
}

// In the wrap cases, rounding 0xFFFFF001 up to the default alignment passes 2^32 and leaves an
// empty span, and 0xFFFFF000 + 0x1800 and 0xFFFFFF00 + 0x200 also wrap. Each such range holds
// nothing. Entry 0 is rejected even where a section starts at 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, ImageValidation,
    ::testing::Values(
        ValidationCase{"FileOf313BytesPasses", SmallImage, {}, 0x110},
        ValidationCase{"FileOf312BytesIsTooSmall", [] { return SmallImageOfSize(312); }, {}, std::nullopt},
        ValidationCase{"MissingMzSignature", CleanLayout, [](BuiltImage& i) { i.bytes[1] = 'X'; }, std::nullopt},
        ValidationCase{"HeaderOffsetOfHalfTheSizePasses", [] { return HeadersAtOffset0x1000OfSize(0x2000); }, {},
                       0x1300},
        ValidationCase{"HeaderOffsetPastHalfOfOddSizeFails", [] { return HeadersAtOffset0x1000OfSize(0x1FFF); },
                       {}, std::nullopt},
        ValidationCase{"NegativeHeaderOffset", [] { return WithHeaderOffsetField(-4); }, {}, std::nullopt},
        ValidationCase{"MostNegativeHeaderOffset", [] { return WithHeaderOffsetField(INT32_MIN); }, {},
                       std::nullopt},
        ValidationCase{"WrongNtSignature", CleanLayout, [](BuiltImage& i) { i.bytes[i.nt + 2] = 1; },
                       std::nullopt},
        ValidationCase{"OptionalHeaderPastEnd", CleanLayout,
                       [](BuiltImage& i) { Put16(i.bytes, i.nt + 0x14, 0xFFFF); }, std::nullopt},
        ValidationCase{"NoSections",
                       [] {
                           ImageLayout layout = CleanLayout();
                           // Overrides only the declared count, which must cause a rejection.
                           layout.sectionCount = 0;
                           return layout;
                       },
                       {}, std::nullopt},
        ValidationCase{"EntryPointZeroEvenWhereASectionStarts",
                       [] { return WithSections({{0, 0x1000, 0x400, 0x200}}, 0); }, {}, std::nullopt},
        ValidationCase{"EntryPointInSectionStartingAtZero",
                       [] { return WithSections({{0, 0x1000, 0x400, 0x200}}, 0x10); }, {}, 0x410},
        ValidationCase{"EntryInVirtualSlack",
                       [] { return WithSections({{0x1000, 0x800, 0x400, 0x200}}, 0x1300); }, {}, std::nullopt},
        ValidationCase{"EntryInSlackCoveredByLaterSectionsRawData",
                       [] { return WithSections({{0x1000, 0x800, 0x400, 0x200}, {0x3000, 0x200, 0x600, 0x200}}, 0x1300); },
                       {}, 0x700},
        ValidationCase{"EntryInSlackNotPastFirstSectionsRawPointer",
                       [] { return WithSections({{0x5000, 0x100, 0x700, 0}, {0x1000, 0x800, 0x400, 0x200}}, 0x1300); },
                       {}, 0x700},
        ValidationCase{"EntryInSlackJustPastFirstSectionsRawPointer",
                       [] { return WithSections({{0x5000, 0x100, 0x6FF, 0}, {0x1000, 0x800, 0x400, 0x200}}, 0x1300); },
                       {}, std::nullopt},
        ValidationCase{"AlignmentRoundsVirtualSizeUp",
                       [] { return WithSections({{0x1000, 0x123, 0x400, 0x400}}, 0x1200); }, {}, 0x600},
        ValidationCase{"AlignmentZeroLeavesVirtualSizeUnrounded",
                       [] { return WithAlignment(WithSections({{0x1000, 0x123, 0x400, 0x400}}, 0x1200), 0); }, {},
                       std::nullopt},
        ValidationCase{"VirtualSizeZeroSpansNothing",
                       [] { return WithSections({{0x1000, 0, 0x400, 0x400}}, 0x1010); }, {}, std::nullopt},
        ValidationCase{"NonPowerOfTwoAlignmentLastByteOfSpan",
                       [] { return WithAlignment(WithSections({{0x1000, 0x150, 0x400, 0x400}}, 0x117F), 0x180); },
                       {}, 0x57F},
        ValidationCase{"NonPowerOfTwoAlignmentPastSpan",
                       [] { return WithAlignment(WithSections({{0x1000, 0x150, 0x400, 0x400}}, 0x1180), 0x180); },
                       {}, std::nullopt},
        ValidationCase{"RoundingNearFourGiBIsNotCutShort",
                       [] { return WithAlignment(WithSections({{0, 0xFFFFFFFE, 0x400, 0x400}}, 0x10), 3); }, {},
                       0x410},
        ValidationCase{"RoundingPastFourGiBWrapsToEmptySpan",
                       [] { return WithSections({{0, 0xFFFFF001, 0x400, 0x400}}, 0x10); }, {}, std::nullopt},
        ValidationCase{"SectionEndWrappingPastFourGiBHoldsNothing",
                       [] { return WithSections({{0xFFFFF000, 0x1800, 0x400, 0x400}}, 0xFFFFF010); }, {},
                       std::nullopt},
        ValidationCase{"RawDataEndWrappingPastFourGiBHoldsNothing",
                       [] { return WithSections({{0x1000, 0x1000, 0xFFFFFF00, 0x200}}, 0x1080); }, {},
                       std::nullopt},
        ValidationCase{"EntrySectionHeaderInsideFileDespiteTableRunningPastEnd",
                       [] { return SectionTableRunningPastEnd(0x5010); }, {}, 0xC10},
        ValidationCase{"TranslationReachesHeaderPastEnd", [] { return SectionTableRunningPastEnd(0x9000); }, {},
                       std::nullopt},
        ValidationCase{"OffsetTestReachesHeaderPastEnd",
                       [] { return SectionTableRunningPastEnd(0x1300, 0x800); }, {}, std::nullopt},
        ValidationCase{"EntrySectionHeaderFieldCutByEnd",
                       [] {
                           // Entry 0x5010 lies in the fifth built section, VA 0x5000 with raw
                           // pointer 0xC00, which gives 0xC10. That header spans 0x1D8 to 0x200,
                           // so a file of 0x1EE bytes cuts the raw-pointer field at 0x1EC.
                           ImageLayout layout = SectionTableRunningPastEnd(0x5010);
                           layout.fileSize = 0x1EE;
                           return layout;
                       },
                       {}, std::nullopt},
        ValidationCase{"EntrySectionHeaderUnreadTailCutByEnd",
                       [] {
                           // At 0x1FF only the header's last byte is cut, so the entry still maps
                           // to 0xC10.
                           ImageLayout layout = SectionTableRunningPastEnd(0x5010);
                           layout.fileSize = 0x1FF;
                           return layout;
                       },
                       {}, 0xC10}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

// A size with its top bit set is negative as a signed value, so half of it
// is below every non-negative header offset. The buffer holds a complete
// valid image, so even a validation that wrongly let such a size through
// would read only inside the buffer before answering.
TEST(ImageValidation, SizeOfTwoGiBOrMoreFailsHeaderOffsetTest)
{
    const std::vector<uint8_t> bytes = MakeCleanImage();
    // The buffer is first shown to be valid at its real size, so the rejections below come from
    // the size alone.
    ASSERT_TRUE(Validate(bytes));
    for (uint32_t size : {0x80000000u, 0x80000001u, 0xC0000000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
        EXPECT_FALSE(ValidateImage(size, bytes.data())) << std::hex << size;
}

TEST(ImageValidation, NullOrEmptyBlockIsRejected)
{
    const std::vector<uint8_t> bytes = MakeCleanImage();
    // Both a null pointer and a zero size must fail.
    EXPECT_FALSE(ValidateImage(static_cast<uint32_t>(bytes.size()), nullptr));
    EXPECT_FALSE(ValidateImage(0, bytes.data()));
}

// Three sections with raw data back to back; the first two have virtual
// slack, the last is shorter in memory than on disk.
class AddressTranslation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Entry 0x1100 maps to 0x400 + 0x100 = 0x500. The raw data runs back to back over
        // 0x400–0x1000, 0x1000–0x1200 and 0x1200–0x1400.
        m_image = BuildImage(WithSections({{0x1000, 0xC00, 0x400, 0xC00},
                                           {0x2000, 0x200, 0x1000, 0x200},
                                           {0x3000, 0x180, 0x1200, 0x200}},
                                          0x1100))
                      .bytes;
        m_view = Validate(m_image);
        ASSERT_TRUE(m_view);
        ASSERT_EQ(m_view->entry, 0x500u);
    }

    std::vector<uint8_t> m_image;
    std::optional<ImageView> m_view;
};

TEST_F(AddressTranslation, RvaMapsThroughFirstSectionWhoseAlignedSpanHoldsIt)
{
    // 0x1C00 is past the first section's 0xC00 virtual size but inside its aligned span, so it
    // maps to 0x400 + 0xC00 = 0x1000 even though the second section's raw data starts there.
    // 0x3FFF maps through the third section to 0x1200 + 0xFFF = 0x21FF. Addresses in no span, such
    // as 0 and 0x4000, give 0.
    const struct {
        uint32_t rva;
        uint32_t offset;
    } cases[] = {
        {0, 0},           {0x0FFF, 0},      {0x1000, 0x400},  {0x1BFF, 0xFFF},  {0x1C00, 0x1000},
        {0x1FFF, 0x13FF}, {0x2000, 0x1000}, {0x2200, 0x1200}, {0x3180, 0x1380}, {0x3FFF, 0x21FF},
        {0x4000, 0},      {0xFFFFFFFF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RvaToFileOffset(*m_view, c.rva), c.offset) << std::hex << c.rva;
}

TEST_F(AddressTranslation, OffsetIsInsideHeadersOrSomeSectionsRawData)
{
    // Offset 0 is outside, offsets 1 and 0x400 (the first raw pointer) are inside, and 0x1400, the
    // end of the last raw data, is already outside.
    const struct {
        uint32_t offset;
        bool inside;
    } cases[] = {
        {0, false}, {1, true}, {0x400, true}, {0x401, true}, {0x1000, true}, {0x13FF, true}, {0x1400, false},
        {0xFFFFFFFF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFileOffsetInImage(*m_view, c.offset), c.inside) << std::hex << c.offset;
}

TEST(OffsetZero, IsInsideOnlyWhenSomeSectionsRawDataStartsThere)
{
    // A second section whose raw pointer is 0 puts offset 0 inside only when its raw size is
    // nonzero.
    for (uint32_t rawSize : {0u, 0x200u}) {
        const std::vector<uint8_t> bytes =
            BuildImage(WithSections({{0x1000, 0x200, 0x400, 0x200}, {0x2000, 0x200, 0, rawSize}}, 0x1010)).bytes;
        const std::optional<ImageView> view = Validate(bytes);
        ASSERT_TRUE(view);
        EXPECT_EQ(IsFileOffsetInImage(*view, 0), rawSize != 0) << rawSize;
    }
}

} // namespace
