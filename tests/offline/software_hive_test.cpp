// The Delphi keys of an offline Windows, read from SOFTWARE hives the tests
// write, through the same rules the window program applies to the running
// system's registry.

#include "offline/software_hive.h"
#include "tests/offline/hive_writer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Path below the hive root of one Delphi version's key: "5.0" gives Borland\Delphi\5.0.
std::string Key(const std::string& version)
{
    return "Borland\\Delphi\\" + version;
}

// The RootDir value of `key`, as REG_SZ unless another type is given.
HiveValue RootDir(const std::string& key, std::u16string_view value, RegistryType type = RegistryType::String)
{
    return StringValue(key, "RootDir", value, type);
}

// A hive with `values`, written in a scratch folder, and what the rules
// find in it.
class HiveFile {
public:
    // m_dir is declared before m_path, so the scratch folder exists in time for this initializer.
    // The write's result is kept so that each test can assert on it.
    explicit HiveFile(const std::vector<HiveValue>& values) : m_path((m_dir / "SOFTWARE").string())
    {
        m_written = WriteHive(m_path, values);
    }
    bool Written() const { return m_written; }
    const std::string& Path() const { return m_path; }

    // Each call opens the file afresh. A failed Open keeps its error and finds nothing. Otherwise
    // the error and the view flag are taken after the search, so they cover the lookup as well.
    std::optional<std::wstring> FoundRootDir()
    {
        SoftwareHive hive;
        if (!hive.Open(m_path)) {
            m_error = hive.Error();
            return std::nullopt;
        }
        std::optional<std::wstring> found = FindDelphiRootDir(hive);
        m_error = hive.Error();
        m_has32BitView = hive.Has32BitView();
        return found;
    }
    int Error() const { return m_error; }
    bool Has32BitView() const { return m_has32BitView; }

private:
    TempDir m_dir;
    std::string m_path;
    bool m_written = false;
    int m_error = 0;
    bool m_has32BitView = false;
};

class EachVersion : public testing::TestWithParam<const char*> {};

TEST_P(EachVersion, KeyOfThisVersionAloneIsFound)
{
    HiveFile hive({RootDir(Key(GetParam()), u"C:\\Delphi")});
    ASSERT_TRUE(hive.Written());

    // Each version from 4.0 to 7.0 is found when it is alone in the hive, and finding it sets no
    // error.
    EXPECT_EQ(hive.FoundRootDir(), L"C:\\Delphi");
    EXPECT_EQ(hive.Error(), 0);
}

// The index counts from 0 in the order of the values, so adding 4 names the tests Delphi4 to
// Delphi7.
INSTANTIATE_TEST_SUITE_P(Versions, EachVersion, testing::Values("4.0", "5.0", "6.0", "7.0"),
                         [](const auto& info) { return "Delphi" + std::to_string(info.index + 4); });

TEST(DelphiKeys, OtherVersionsAndNeighboursAreNotTaken)
{
    // 3.0 and 8.0 lie outside the versions looked for, C++Builder is another key under Borland,
    // and "Delphi\5.0" has no Borland key above it. None is taken, and finding nothing is not an
    // error.
    HiveFile hive({RootDir(Key("3.0"), u"C:\\D3"), RootDir(Key("8.0"), u"C:\\D8"),
                   RootDir("Borland\\C++Builder\\5.0", u"C:\\CB5"), RootDir("Delphi\\5.0", u"C:\\Loose")});
    ASSERT_TRUE(hive.Written());

    EXPECT_EQ(hive.FoundRootDir(), std::nullopt);
    EXPECT_EQ(hive.Error(), 0);
}

struct OrderCase {
    const char* label;
    std::vector<HiveValue> values;
    std::optional<std::wstring> found;
};

void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.label;
}

class KeyOrder : public testing::TestWithParam<OrderCase> {};

// Versions are tried from 4.0 upward and the first key that exists decides. When that key has no
// RootDir, the search ends with nothing instead of going on to a later version.
TEST_P(KeyOrder, FirstKeyThatExistsWinsEvenWithoutRootDir)
{
    HiveFile hive(GetParam().values);
    ASSERT_TRUE(hive.Written());

    EXPECT_EQ(hive.FoundRootDir(), GetParam().found);
    EXPECT_EQ(hive.Error(), 0);
}

// The last two rows check that key names and the value name match in any case.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyOrder,
    testing::Values(
        // Written later version first, so that the order of the hive does not pass by chance.
        OrderCase{"Delphi4OverDelphi5", {RootDir(Key("5.0"), u"C:\\D5"), RootDir(Key("4.0"), u"C:\\D4")}, L"C:\\D4"},
        OrderCase{"Delphi5OverDelphi7", {RootDir(Key("7.0"), u"C:\\D7"), RootDir(Key("5.0"), u"C:\\D5")}, L"C:\\D5"},
        OrderCase{"Delphi6OverDelphi7", {RootDir(Key("7.0"), u"C:\\D7"), RootDir(Key("6.0"), u"C:\\D6")}, L"C:\\D6"},
        OrderCase{"AllFour",
                  {RootDir(Key("7.0"), u"C:\\D7"), RootDir(Key("6.0"), u"C:\\D6"), RootDir(Key("5.0"), u"C:\\D5"),
                   RootDir(Key("4.0"), u"C:\\D4")},
                  L"C:\\D4"},
        OrderCase{"Delphi5WithoutRootDirOverDelphi7",
                  {RootDir(Key("7.0"), u"C:\\D7"), KeyOnly(Key("5.0"))},
                  std::nullopt},
        OrderCase{"Delphi4WithOtherValuesOverDelphi6",
                  {RootDir(Key("6.0"), u"C:\\D6"), StringValue(Key("4.0"), "Version", u"4")},
                  std::nullopt},
        OrderCase{"KeysInAnyCase", {RootDir("BORLAND\\delphi\\5.0", u"C:\\D5")}, L"C:\\D5"},
        OrderCase{"ValueNameInAnyCase", {StringValue(Key("5.0"), "ROOTDIR", u"C:\\D5")}, L"C:\\D5"}),
    [](const auto& info) { return std::string(info.param.label); });

std::vector<uint8_t> Utf16Bytes(std::u16string_view text)
{
    std::vector<uint8_t> bytes = StringData(text);
    // StringData ends with a two-byte NUL; cutting it off leaves a value with no terminator.
    bytes.resize(bytes.size() - 2);
    return bytes;
}

struct ValueCase {
    const char* label;
    RegistryType type;
    std::vector<uint8_t> data;
    std::optional<std::wstring> found;
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.label;
}

class RootDirValue : public testing::TestWithParam<ValueCase> {};

TEST_P(RootDirValue, IsReadAsTextUpToItsFirstNulWhateverItsType)
{
    // Built field by field, so any type can be paired with any raw bytes, not only a well-formed
    // string.
    HiveFile hive({{Key("5.0"), "RootDir", GetParam().type, GetParam().data}});
    ASSERT_TRUE(hive.Written());

    EXPECT_EQ(hive.FoundRootDir(), GetParam().found);
    EXPECT_EQ(hive.Error(), 0);
}

// Bytes are read as UTF-16LE whatever the type. A missing terminator is no problem, and reading
// stops at the first NUL: the length-11 u16string keeps the NUL that a plain literal would end at.
// No bytes give an empty string, and 32768 units count as nothing found, without an error.
INSTANTIATE_TEST_SUITE_P(
    Types, RootDirValue,
    testing::Values(
        ValueCase{"String", RegistryType::String, StringData(u"C:\\Borland\\Delphi5"), L"C:\\Borland\\Delphi5"},
        // Not expanded, as the window program's query does not expand it.
        ValueCase{"ExpandString", RegistryType::ExpandString, StringData(u"C:\\Borland\\Delphi5"),
                  L"C:\\Borland\\Delphi5"},
        ValueCase{"ExpandStringWithVariable", RegistryType::ExpandString, StringData(u"%SystemDrive%\\D5"),
                  L"%SystemDrive%\\D5"},
        ValueCase{"BinaryWithoutTerminator", RegistryType::Binary, Utf16Bytes(u"C:\\D5"), L"C:\\D5"},
        ValueCase{"OddLastByteLeftOut", RegistryType::Binary,
                  [] {
                      // Five UTF-16 units make 10 bytes. The 'x' makes 11, and that half unit at
                      // the end is left out.
                      std::vector<uint8_t> bytes = Utf16Bytes(u"C:\\D5");
                      bytes.push_back('x');
                      return bytes;
                  }(),
                  L"C:\\D5"},
        ValueCase{"EndsAtEmbeddedNul", RegistryType::String, StringData(std::u16string(u"C:\\D5\0C:\\D7", 11)),
                  L"C:\\D5"},
        ValueCase{"NonAscii", RegistryType::String, StringData(u"C:\\\u7a0b\u5e8f\\Delphi5"),
                  L"C:\\\u7a0b\u5e8f\\Delphi5"},
        ValueCase{"Empty", RegistryType::String, {}, L""},
        ValueCase{"LongerThanAnyPath", RegistryType::String, StringData(std::u16string(32768, u'a')), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// has32BitView is what Has32BitView must report after the search.
struct ViewCase {
    const char* label;
    std::vector<HiveValue> values;
    std::optional<std::wstring> found;
    bool has32BitView;
};

void PrintTo(const ViewCase& c, std::ostream* out)
{
    *out << c.label;
}

class RegistryView : public testing::TestWithParam<ViewCase> {};

TEST_P(RegistryView, KeysAreReadWhereA32BitProgramSeesThem)
{
    HiveFile hive(GetParam().values);
    ASSERT_TRUE(hive.Written());

    EXPECT_EQ(hive.FoundRootDir(), GetParam().found);
    EXPECT_EQ(hive.Has32BitView(), GetParam().has32BitView);
}

// Once Wow6432Node exists, only keys below it are read. Its 7.0 beats a native 4.0, and native
// keys alone find nothing even when Wow6432Node holds no Borland key. The node's name matches in
// any case.
INSTANTIATE_TEST_SUITE_P(
    Views, RegistryView,
    testing::Values(
        ViewCase{"Windows32BitHasOneView", {RootDir(Key("5.0"), u"C:\\Native")}, L"C:\\Native", false},
        ViewCase{"Wow6432NodeOnly", {RootDir("Wow6432Node\\" + Key("7.0"), u"C:\\Wow")}, L"C:\\Wow", true},
        ViewCase{"Wow6432NodeWinsOverEarlierNativeVersion",
                 {RootDir(Key("4.0"), u"C:\\Native"), RootDir("Wow6432Node\\" + Key("7.0"), u"C:\\Wow")},
                 L"C:\\Wow",
                 true},
        // What no 32-bit program on that Windows sees is not looked at.
        ViewCase{"NativeKeysOfWindows64BitAreNotSeen",
                 {RootDir(Key("5.0"), u"C:\\Native"), KeyOnly("Wow6432Node\\Microsoft")},
                 std::nullopt,
                 true},
        ViewCase{"Wow6432NodeInAnyCase", {RootDir("WOW6432NODE\\" + Key("6.0"), u"C:\\Wow")}, L"C:\\Wow", true}),
    [](const auto& info) { return std::string(info.param.label); });

// Bytes of a good hive with one Delphi key, changed by `damage`.
std::vector<uint8_t> DamagedHive(void (*damage)(std::vector<uint8_t>& bytes))
{
    // The good hive is written in a scratch folder that is removed when this function returns. A
    // refused write returns an empty vector without calling `damage`.
    TempDir dir;
    const std::string path = (dir / "SOFTWARE").string();
    if (!WriteHive(path, {RootDir(Key("5.0"), u"C:\\D5")}))
        return {};
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    damage(bytes);
    return bytes;
}

// Points a cell reference of the key cell `name` at `target`.
void Repoint(std::vector<uint8_t>& bytes, std::string_view name, size_t field, uint32_t target)
{
    // KeyCellOf finds the first place the name's bytes occur and steps back to the start of that
    // key's fixed part, so `field` is an offset within it.
    Put32(bytes, KeyCellOf(bytes, name) + field, target);
}

struct DamageCase {
    const char* label;
    void (*damage)(std::vector<uint8_t>& bytes);
    bool opens; // damage that hivex finds only when the key is looked up
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.label;
}

class DamagedHiveFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedHiveFile, IsAnErrorAndNothingIsFound)
{
    TempDir dir;
    const std::vector<uint8_t> bytes = DamagedHive(GetParam().damage);
    WriteFileBytes(dir / "SOFTWARE", bytes);

    SoftwareHive hive;
    // Whether Open succeeds depends on the damage. When it does, reading the 5.0 key itself is
    // Unreadable. In every case an error is set, nothing is found, and the file keeps every byte.
    EXPECT_EQ(hive.Open((dir / "SOFTWARE").string()), GetParam().opens);
    std::wstring rootDir;
    if (GetParam().opens) {
        EXPECT_EQ(hive.ReadRootDir(Key("5.0"), rootDir), DelphiKey::Unreadable);
    }
    EXPECT_NE(hive.Error(), 0);
    EXPECT_EQ(FindDelphiRootDir(hive), std::nullopt);
    EXPECT_EQ(ReadFileBytes(dir / "SOFTWARE"), bytes);
}

// Cutting 0x800 bytes from the end leaves the file ending inside a bin, and flipping a bit at
// 0x1FC breaks the checksum. The last three rows point a key's list at the root's security cell,
// which is a cell of another kind, or past the end of the file. That damage shows only when the
// key is read.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedHiveFile,
    testing::Values(DamageCase{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }, false},
                    DamageCase{"BaseBlockAlone", [](std::vector<uint8_t>& b) { b.resize(0x1000); }, false},
                    DamageCase{"TruncatedInsideABin", [](std::vector<uint8_t>& b) { b.resize(b.size() - 0x800); },
                               false},
                    DamageCase{"NotAHive", [](std::vector<uint8_t>& b) { b[0] = 'R'; }, false},
                    DamageCase{"ChecksumWrong", [](std::vector<uint8_t>& b) { b[0x1FC] ^= 1; }, false},
                    DamageCase{"RootOutsideTheBins",
                               [](std::vector<uint8_t>& b) {
                                   // The root key's offset at 0x24 now points far past the bins.
                                   // Resealing the checksum leaves this bad offset as the file's
                                   // only fault.
                                   Put32(b, 0x24, 0x7FFFFF00);
                                   SealBaseBlock(b);
                               },
                               false},
                    DamageCase{"SubkeyListIsAnotherCell",
                               [](std::vector<uint8_t>& b) { Repoint(b, "Borland", kSubkeyListField, RootSecurityCell(b)); },
                               true},
                    DamageCase{"ValueListIsAnotherCell",
                               [](std::vector<uint8_t>& b) { Repoint(b, "5.0", kValueListField, RootSecurityCell(b)); }, true},
                    DamageCase{"ValueListOutsideTheHive",
                               [](std::vector<uint8_t>& b) { Repoint(b, "5.0", kValueListField, 0x7FFFFFF0); }, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HiveFileErrors, MissingFileOrFolderIsAnError)
{
    TempDir dir;
    // A missing file and a folder standing in its place both fail to open, with an error set.
    for (const std::string& path : {(dir / "SOFTWARE").string(), dir.Path().string()}) {
        SoftwareHive hive;
        EXPECT_FALSE(hive.Open(path)) << path;
        EXPECT_NE(hive.Error(), 0) << path;
    }
}

TEST(HiveFileErrors, ReadingLeavesEveryByteAndTheTimeOfTheFile)
{
    // The Wow6432Node key gives the hive a 32-bit view, so the read goes through that view.
    HiveFile file({RootDir(Key("5.0"), u"C:\\D5"), RootDir("Wow6432Node\\" + Key("7.0"), u"C:\\D7")});
    ASSERT_TRUE(file.Written());
    const std::vector<uint8_t> before = ReadFileBytes(file.Path());
    const auto modified = std::filesystem::last_write_time(file.Path());

    // The optional tests true only when a RootDir was found, so the read went all the way to a
    // value.
    ASSERT_TRUE(file.FoundRootDir());

    EXPECT_EQ(ReadFileBytes(file.Path()), before);
    // The modification time is compared as well, because writing the same bytes back would still
    // change it.
    EXPECT_EQ(std::filesystem::last_write_time(file.Path()), modified);
}

} // namespace
