// What Windows shows under Properties, Details for each shipped program:
// read from the built files with the system's own version calls.

#include "app/resource.h"
#include "tests/support/utf8.h"
#include "tests/support/wine_drives.h"
#include "tovek_version.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// The window program's built file: the first case checks it, and every case loads it for its About
// box.
const std::string kSingleClean = TOVEK_SINGLECLEAN_EXE;

// One built program; hostPath goes through PathOfHostFile, and fileName and description are the
// exact OriginalFilename and FileDescription strings expected.
struct ProgramCase {
    const char* name;
    std::string hostPath;
    const wchar_t* fileName;
    const wchar_t* description;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const ProgramCase& param, std::ostream* out)
{
    *out << param.name;
}

// The version resource of one file, with its first translation's strings.
class VersionInfo {
public:
    // The size is asked first to size the buffer; a size of zero or a failed fetch empties m_data,
    // so Found() is false and Fixed() and Text() return nullptr or empty.
    explicit VersionInfo(const std::wstring& path)
    {
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
        m_data.resize(size);
        if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, m_data.data()))
            m_data.clear();
    }

    bool Found() const { return !m_data.empty(); }

    // The root block "\\" holds the VS_FIXEDFILEINFO; a result shorter than that structure counts
    // as missing.
    const VS_FIXEDFILEINFO* Fixed() const
    {
        void* fixed = nullptr;
        UINT length = 0;
        if (!Found() || !VerQueryValueW(m_data.data(), L"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(fixed);
    }

    // The string `key` in the language and code page that VarFileInfo names,
    // which is where Windows looks; empty when missing.
    std::wstring Text(const wchar_t* key) const
    {
        // One entry of the Translation value, two WORDs in this order; only the first entry is
        // read.
        struct Translation {
            WORD language;
            WORD codePage;
        };
        void* found = nullptr;
        UINT length = 0;
        if (!Found() || !VerQueryValueW(m_data.data(), L"\\VarFileInfo\\Translation", &found, &length) ||
            length < sizeof(Translation))
            return {};
        const auto* translation = static_cast<const Translation*>(found);
        wchar_t block[64];
        // For a language of 0x0409 and a code page of 0x04b0 the block reads
        // "\\StringFileInfo\\040904b0\\FileVersion": eight lowercase hex digits, then the key.
        std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage,
                      key);
        if (!VerQueryValueW(m_data.data(), block, &found, &length) || length == 0)
            return {};
        // wcsnlen stops at the first null within the returned length, so a terminator counted in
        // that length does not become part of the string.
        return std::wstring(static_cast<const wchar_t*>(found), wcsnlen(static_cast<const wchar_t*>(found), length));
    }

private:
    std::vector<BYTE> m_data;
};

// The About box's template as the window program carries it.
std::wstring_view AboutBoxTemplate(HMODULE program)
{
    // A failure at any of the three steps leaves data null, and the empty view then makes every
    // find in the test fail.
    HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
    HGLOBAL loaded = found != nullptr ? LoadResource(program, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return {};
    // The whole template read as UTF-16 units, so the dialog's texts can be found as substrings;
    // the view is valid only while the module stays loaded.
    return std::wstring_view(static_cast<const wchar_t*>(data), SizeofResource(program, found) / sizeof(wchar_t));
}

class ShippedProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(ShippedProgram, CarriesTheProjectVersionAndTheNamesOfTheAboutBox)
{
    const ProgramCase& param = GetParam();
    const VersionInfo info(PathOfHostFile(param.hostPath));
    ASSERT_TRUE(info.Found()) << param.hostPath;

    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    // MAKELONG puts its second argument in the high word: version 1.2.3 gives dwFileVersionMS
    // 0x00010002 and dwFileVersionLS 0x00030000.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(TOVEK_VERSION_MINOR, TOVEK_VERSION_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, TOVEK_VERSION_PATCH)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(info.Text(L"FileVersion"), FromUtf8(TOVEK_FILE_VERSION_TEXT));
    EXPECT_EQ(info.Text(L"ProductVersion"), FromUtf8(TOVEK_FILE_VERSION_TEXT));
    EXPECT_EQ(info.Text(L"OriginalFilename"), param.fileName);
    EXPECT_EQ(info.Text(L"FileDescription"), param.description);
    EXPECT_EQ(info.Text(L"ProductName"), L"Tovek病毒专杀工具");

    // The maker and the product read as the About box shows them.
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> program(
        LoadLibraryExW(PathOfHostFile(kSingleClean).c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE),
        &FreeLibrary);
    // The window program is loaded as a data file, so none of its code runs. Since every case
    // reads that one About box, the scanner's version strings must match the window program's
    // dialog too.
    ASSERT_NE(program, nullptr);
    const std::wstring_view about = AboutBoxTemplate(program.get());
    const std::wstring maker = info.Text(L"CompanyName");
    const std::wstring copyright = info.Text(L"LegalCopyright");
    EXPECT_FALSE(maker.empty());
    EXPECT_NE(about.find(copyright + L"\n"), std::wstring_view::npos) << ToUtf8(copyright);
    EXPECT_NE(copyright.find(maker), std::wstring::npos) << ToUtf8(maker);
    EXPECT_NE(about.find(info.Text(L"ProductName") + L"\n"), std::wstring_view::npos);
}

// Each instance is named after its case, such as
// ShippedProgram.CarriesTheProjectVersionAndTheNamesOfTheAboutBox/Scanner.
INSTANTIATE_TEST_SUITE_P(
    Programs, ShippedProgram,
    testing::Values(ProgramCase{"WindowProgram", kSingleClean, L"singleclean.exe", L"Tovek病毒专杀工具"},
                    ProgramCase{"Scanner", TOVEK_TOVEKSCAN_EXE, L"tovekscan.exe", L"Tovek病毒命令行扫描程序"}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

} // namespace
