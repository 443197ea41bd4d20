#include "update/update_check.h"

#include "platform/win_handles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

const std::wstring kPrefix = L"kzupdate.exe R51738604 v1.5 ";

struct ProgramPathCase {
    const wchar_t* modulePath;
    const wchar_t* fileName; // what follows the prefix
};

class UpdaterCommandLine : public testing::TestWithParam<ProgramPathCase> {};

TEST_P(UpdaterCommandLine, NamesTheProgramByItsFileNameAndExtensionOnly)
{
    std::wstring commandLine;
    ASSERT_TRUE(BuildUpdaterCommandLine(GetParam().modulePath, commandLine));
    EXPECT_EQ(commandLine, kPrefix + GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(
    ProgramPaths, UpdaterCommandLine,
    testing::Values(ProgramPathCase{L"D:\\tools\\Cleaner.exe", L"Cleaner.exe"},
                    ProgramPathCase{L"C:\\tovek\\clean.exe", L"clean.exe"},
                    // Spaces stay as they are: the file name is not quoted.
                    ProgramPathCase{L"C:\\Program Files\\My Cleaner.exe", L"My Cleaner.exe"},
                    ProgramPathCase{L"F:\\测试 目录\\专杀 工具.exe", L"专杀 工具.exe"},
                    // Only the last dot of the file name starts the extension,
                    // and a dot in a folder is none.
                    ProgramPathCase{L"C:\\tools.v2\\clean.v2.exe", L"clean.v2.exe"},
                    ProgramPathCase{L"C:\\tools.v2\\cleaner", L"cleaner"},
                    ProgramPathCase{L"\\\\server\\share\\clean.exe", L"clean.exe"},
                    ProgramPathCase{L"C:/tools/clean.exe", L"clean.exe"}));

// The command line has 260 units with its terminator, and the prefix takes
// 28: a file name and extension of 231 units fit, longer ones are refused
// rather than cut to the name of another program.
struct NameLengthCase {
    size_t nameUnits;
    std::wstring extension;
    bool fits;
};

class UpdaterCommandLineLength : public testing::TestWithParam<NameLengthCase> {};

TEST_P(UpdaterCommandLineLength, RefusesANameThatWouldBeCutShort)
{
    const NameLengthCase& param = GetParam();
    const std::wstring fileName = std::wstring(param.nameUnits, L'n') + param.extension;
    std::wstring commandLine;
    const bool built = BuildUpdaterCommandLine((L"C:\\t\\" + fileName).c_str(), commandLine);
    if (param.fits) {
        ASSERT_TRUE(built);
        EXPECT_EQ(commandLine, kPrefix + fileName);
    } else {
        EXPECT_FALSE(built);
        EXPECT_EQ(commandLine, L"");
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, UpdaterCommandLineLength,
                         testing::Values(NameLengthCase{227, L".exe", true},   // 231
                                         NameLengthCase{228, L".exe", false},  // 232
                                         NameLengthCase{231, L"", true},
                                         NameLengthCase{232, L"", false},
                                         NameLengthCase{1, L"." + std::wstring(229, L'x'), true},
                                         NameLengthCase{1, L"." + std::wstring(230, L'x'), false},
                                         // U+20000: one character, two units
                                         NameLengthCase{225, L"\U00020000.exe", true},
                                         NameLengthCase{226, L"\U00020000.exe", false},
                                         NameLengthCase{255, L".exe", false},
                                         NameLengthCase{300, L".exe", false}));

// A 32-bit top-down DIB section on a memory context, whose pixels the test
// reads directly.
class PixelCanvas {
public:
    PixelCanvas(int width, int height, COLORREF fill) : m_width(width)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_hBitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<uint32_t*>(bits);
        m_hDc = ::CreateCompatibleDC(nullptr);
        m_hPrevious = ::SelectObject(m_hDc, m_hBitmap);
        for (int n = 0; n < width * height; ++n)
            m_bits[n] = Pixel(fill);
    }
    ~PixelCanvas()
    {
        ::SelectObject(m_hDc, m_hPrevious);
        ::DeleteDC(m_hDc);
        ::DeleteObject(m_hBitmap);
    }
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;

    HDC Dc() const { return m_hDc; }
    COLORREF At(int x, int y) const
    {
        ::GdiFlush();
        const uint32_t pixel = m_bits[y * m_width + x];
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
    void Set(int x, int y, COLORREF colour) { m_bits[y * m_width + x] = Pixel(colour); }
    // Lets another context take the bitmap, as a frame is handed to the painter.
    HBITMAP Release()
    {
        ::SelectObject(m_hDc, m_hPrevious);
        return m_hBitmap;
    }

private:
    static uint32_t Pixel(COLORREF colour)
    {
        return (uint32_t{GetRValue(colour)} << 16) | (uint32_t{GetGValue(colour)} << 8) | GetBValue(colour);
    }

    int m_width;
    uint32_t* m_bits = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HDC m_hDc = nullptr;
    HGDIOBJ m_hPrevious = nullptr;
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kUntouched = RGB(90, 90, 90);

// A 2 x 2 frame: red, green above; blue, white below.
class FourColourFrame {
public:
    FourColourFrame() : m_canvas(2, 2, kWhite)
    {
        m_canvas.Set(0, 0, kRed);
        m_canvas.Set(1, 0, kGreen);
        m_canvas.Set(0, 1, kBlue);
        m_hBitmap = m_canvas.Release();
    }
    HBITMAP Bitmap() const { return m_hBitmap; }

private:
    PixelCanvas m_canvas;
    HBITMAP m_hBitmap;
};

// The button's client rectangle; the frame lands at the context's origin
// with the rectangle's size, wherever the rectangle lies.
class ButtonFrame : public testing::TestWithParam<RECT> {};

TEST_P(ButtonFrame, CoversTheRectangleSizeWithTheWholeBitmapAndNothingElse)
{
    FourColourFrame frame;
    PixelCanvas button(50, 30, kUntouched);
    DrawButtonFrame(frame.Bitmap(), GetParam(), button.Dc());
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 50; ++x) {
            COLORREF expected = kUntouched;
            if (x < 40 && y < 20)
                expected = y < 10 ? (x < 20 ? kRed : kGreen) : (x < 20 ? kBlue : kWhite);
            ASSERT_EQ(button.At(x, y), expected) << "at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, ButtonFrame, testing::Values(RECT{0, 0, 40, 20}, RECT{5, 3, 45, 23}));

TEST(ButtonFrameMissing, NoBitmapLeavesTheButtonAsItWas)
{
    PixelCanvas button(8, 8, kUntouched);
    DrawButtonFrame(nullptr, RECT{0, 0, 8, 8}, button.Dc());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(button.At(x, y), kUntouched);
}

TEST(ButtonFrameMissing, NoContextLeavesTheBitmapUsable)
{
    FourColourFrame frame;
    DrawButtonFrame(frame.Bitmap(), RECT{0, 0, 8, 8}, nullptr);
    PixelCanvas button(8, 8, kUntouched);
    DrawButtonFrame(frame.Bitmap(), RECT{0, 0, 8, 8}, button.Dc());
    EXPECT_EQ(button.At(0, 0), kRed);
}

// A bitmap can be selected into one context at a time: a frame that the
// painter left selected could neither be drawn again nor be freed.
TEST(ButtonFrame, GivesTheBitmapBackAfterPainting)
{
    FourColourFrame frame;
    PixelCanvas button(8, 8, kUntouched);
    DrawButtonFrame(frame.Bitmap(), RECT{0, 0, 8, 8}, button.Dc());
    const MemoryDC other(nullptr);
    HGDIOBJ previous = ::SelectObject(other.Get(), frame.Bitmap());
    EXPECT_NE(previous, nullptr);
    if (previous != nullptr)
        ::SelectObject(other.Get(), previous);
}

} // namespace
