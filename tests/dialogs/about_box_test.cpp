/*
 * Opens the about box modelessly and inspects its window tree between messages: the template's
 * controls, focus, text colours, fonts and their lifetime. The fixture creates the box and pumps
 * messages once, so creation and initial focus are settled before any test looks. Font tests force
 * a synchronous paint first, because the fields get their fonts only then. The closing tests
 * instead run a fresh box modally and end it by button or key.
 */
#include "app/dialogs/about.h"
#include "app/resource.h"
#include "platform/win_handles.h"
#include "tests/dialogs/hosted_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The box as the main window opens it, but modeless, so that the test can
// look at it between messages.
class AboutBox : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_about.Create());
        m_hDialog = m_about.GetSafeHwnd();
        // Lets creation and focus messages run before a test inspects the box.
        PumpMessages();
    }

    HWND Item(int id) const { return ::GetDlgItem(m_hDialog, id); }
    // Finds an unnamed label, with id -1, by its exact text.
    HWND ChildWithText(const wchar_t* text) const { return ::FindWindowExW(m_hDialog, nullptr, L"Static", text); }
    HFONT FontOf(HWND control) const
    {
        // WM_GETFONT returns null for a control that uses the system font.
        return reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    }
    void Paint() const
    {
        ::RedrawWindow(m_hDialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }

    CAbout m_about;
    HWND m_hDialog = nullptr;
};

TEST_F(AboutBox, ControlsFollowTheTemplateWithTheMakersAddresses)
{
    ExpectCaptionlessBox(m_hDialog, 226, 228);
    TemplateControl logo{-1, L"Static", nullptr, 27, 12, 171, 79};
    // The picture control sizes itself to its bitmap, so its template size is not checked.
    logo.ownSize = true;
    ExpectControls(m_hDialog,
                   {
                       {IDC_BTN_ABOUT_OK, L"Button", L"确\u3000定", 81, 198, 55, 17},
                       {-1, L"Static", nullptr, 15, 127, 196, 16}, // the maker's legal notice
                       {IDC_EDIT_SUPPORT_MAIL, L"Edit", CAbout::kSupportMail, 83, 155, 119, 10},
                       {IDC_EDIT_WEBSITE, L"Edit", CAbout::kWebsite, 83, 175, 119, 10},
                       {-1, L"Static", L"技术支持信箱", 30, 154, 49, 10},
                       {-1, L"Static", L"样本上报信箱", 30, 164, 49, 10},
                       {IDC_STATIC_PRODUCT, L"Static", L"Tovek病毒专杀工具\n程序版本：V1.5", 14, 100, 197, 23},
                       {-1, L"Static", L"Korvex网址", 30, 174, 49, 10},
                       {IDC_EDIT_SAMPLE_MAIL, L"Edit", CAbout::kSampleMail, 83, 165, 119, 10},
                       logo,
                   });

    // The logo is shown at its own size.
    HWND picture = ::GetWindow(Item(IDC_EDIT_SAMPLE_MAIL), GW_HWNDNEXT);
    RECT place;
    ::GetClientRect(picture, &place);
    // The picture is the window after the sample-mail field; its client area is the 256 by 128
    // image.
    EXPECT_EQ(place.right, 256);
    EXPECT_EQ(place.bottom, 128);

    // The notice is the control right after OK in window order.
    const std::wstring notice = [&] {
        wchar_t text[256] = {};
        ::GetWindowTextW(::GetWindow(Item(IDC_BTN_ABOUT_OK), GW_HWNDNEXT), text, 256);
        return std::wstring(text);
    }();
    EXPECT_NE(notice.find(L'\n'), std::wstring::npos) << "a legal notice of two lines";

    // Each address field holds an address of its kind.
    EXPECT_NE(std::wstring(CAbout::kSupportMail).find(L'@'), std::wstring::npos);
    EXPECT_NE(std::wstring(CAbout::kSampleMail).find(L'@'), std::wstring::npos);
    EXPECT_EQ(std::wstring(CAbout::kWebsite).find(L'@'), std::wstring::npos);

    // Both the big and the small icon must be set on the box.
    EXPECT_NE(::SendMessageW(m_hDialog, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(m_hDialog, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(AboutBox, OnlyTheOkButtonTakesTheFocus)
{
    EXPECT_EQ(::GetFocus(), Item(IDC_BTN_ABOUT_OK));
    // Tabbing from OK returns to OK, so no other control is a tab stop.
    EXPECT_EQ(::GetNextDlgTabItem(m_hDialog, Item(IDC_BTN_ABOUT_OK), FALSE), Item(IDC_BTN_ABOUT_OK));
}

struct ColourCase {
    UINT message;
    int id;           // 0: the support-mail label
    bool blue;
};

class AboutBoxColours : public AboutBox, public testing::WithParamInterface<ColourCase> {};

// Only the address fields are blue; every other control keeps the colour that
// default handling gives it.
TEST_P(AboutBoxColours, AddressesAreBlueTheRestKeepsTheDefault)
{
    const ColourCase& param = GetParam();
    HWND control = param.id == 0 ? ChildWithText(L"技术支持信箱") : Item(param.id);
    ASSERT_NE(control, nullptr);
    // Starts a memory DC at the marker colour RGB(1,2,3) and reads the text colour after the
    // message has gone either to the box's handler or to the default window procedure.
    auto colourAfter = [&](bool byTheBox) {
        const MemoryDC dc(nullptr);
        ::SetTextColor(dc.Get(), RGB(1, 2, 3));
        const auto wParam = reinterpret_cast<WPARAM>(dc.Get());
        if (byTheBox)
            ::SendMessageW(m_hDialog, param.message, wParam, reinterpret_cast<LPARAM>(control));
        else
            ::DefWindowProcW(m_hDialog, param.message, wParam, reinterpret_cast<LPARAM>(control));
        return ::GetTextColor(dc.Get());
    };
    // Other controls must match exactly what DefWindowProc leaves, so any colour the box sets on
    // them fails.
    EXPECT_EQ(colourAfter(true), param.blue ? RGB(0, 0, 255) : colourAfter(false));
}

INSTANTIATE_TEST_SUITE_P(Controls, AboutBoxColours,
                         testing::Values(ColourCase{WM_CTLCOLORSTATIC, IDC_EDIT_SUPPORT_MAIL, true},
                                         ColourCase{WM_CTLCOLORSTATIC, IDC_EDIT_WEBSITE, true},
                                         ColourCase{WM_CTLCOLORSTATIC, IDC_EDIT_SAMPLE_MAIL, true},
                                         ColourCase{WM_CTLCOLOREDIT, IDC_EDIT_SUPPORT_MAIL, true},
                                         ColourCase{WM_CTLCOLOREDIT, IDC_EDIT_WEBSITE, true},
                                         ColourCase{WM_CTLCOLOREDIT, IDC_EDIT_SAMPLE_MAIL, true},
                                         ColourCase{WM_CTLCOLORSTATIC, IDC_STATIC_PRODUCT, false},
                                         ColourCase{WM_CTLCOLORSTATIC, 0, false},
                                         ColourCase{WM_CTLCOLORBTN, IDC_BTN_ABOUT_OK, false}));

struct FontCase {
    int id;
    LONG weight;
    bool underline;
};

class AboutBoxFonts : public AboutBox, public testing::WithParamInterface<FontCase> {};

TEST_P(AboutBoxFonts, FieldTakesItsSongtiFontAtTheFirstPaint)
{
    // Fonts are set at the first paint, so the test paints before reading them.
    Paint();
    const HFONT font = FontOf(Item(GetParam().id));
    ASSERT_NE(font, nullptr);
    LOGFONTW face{};
    ASSERT_EQ(::GetObjectW(font, sizeof face, &face), static_cast<int>(sizeof face));
    // A positive height is the cell height in logical units.
    EXPECT_EQ(face.lfHeight, 12);
    EXPECT_EQ(face.lfWidth, 0);
    EXPECT_EQ(face.lfWeight, GetParam().weight);
    EXPECT_EQ(face.lfUnderline != 0, GetParam().underline);
    EXPECT_EQ(face.lfItalic, 0);
    EXPECT_EQ(face.lfStrikeOut, 0);
    EXPECT_EQ(face.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(face.lfOutPrecision, OUT_DEFAULT_PRECIS);
    EXPECT_EQ(face.lfClipPrecision, CLIP_DEFAULT_PRECIS);
    EXPECT_EQ(face.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(face.lfPitchAndFamily, DEFAULT_PITCH | FF_DONTCARE);
    EXPECT_EQ(std::wstring(face.lfFaceName), L"宋体");
}

INSTANTIATE_TEST_SUITE_P(Fields, AboutBoxFonts,
                         testing::Values(FontCase{IDC_EDIT_SUPPORT_MAIL, FW_NORMAL, true},
                                         FontCase{IDC_EDIT_WEBSITE, FW_NORMAL, true},
                                         FontCase{IDC_EDIT_SAMPLE_MAIL, FW_NORMAL, true},
                                         FontCase{IDC_STATIC_PRODUCT, FW_BOLD, false}));

TEST_F(AboutBox, OtherControlsKeepTheBoxFont)
{
    Paint();
    // The box's own font is what controls without a font of their own must keep.
    const HFONT boxFont = FontOf(m_hDialog);
    EXPECT_EQ(FontOf(Item(IDC_BTN_ABOUT_OK)), boxFont);
    EXPECT_EQ(FontOf(ChildWithText(L"技术支持信箱")), boxFont);
}

// Fonts made at every paint would pile up; fonts freed while the box is open
// would leave its fields drawing with a dead font.
TEST_F(AboutBox, FontsLastFromTheFirstPaintUntilTheBoxIsGone)
{
    Paint();
    const HFONT address = FontOf(Item(IDC_EDIT_SUPPORT_MAIL));
    const HFONT product = FontOf(Item(IDC_STATIC_PRODUCT));
    // All three address fields share one font object.
    EXPECT_EQ(FontOf(Item(IDC_EDIT_WEBSITE)), address);
    EXPECT_EQ(FontOf(Item(IDC_EDIT_SAMPLE_MAIL)), address);
    // Further paints must hand out the same fonts rather than new ones.
    Paint();
    Paint();
    EXPECT_EQ(FontOf(Item(IDC_EDIT_SUPPORT_MAIL)), address);
    EXPECT_EQ(FontOf(Item(IDC_STATIC_PRODUCT)), product);
    EXPECT_EQ(::GetObjectType(address), static_cast<DWORD>(OBJ_FONT));
    EXPECT_EQ(::GetObjectType(product), static_cast<DWORD>(OBJ_FONT));

    ::DestroyWindow(m_hDialog);
    // GetObjectType gives 0 for a deleted object, so destroying the box must free both fonts.
    EXPECT_EQ(::GetObjectType(address), 0u);
    EXPECT_EQ(::GetObjectType(product), 0u);
}

// Whatever closes the box, the main window goes on to its follow-up; Enter
// lands on the OK button.
struct ClosingCase {
    const char* way;
    // Given the box's handle once it is up in the modal loop.
    std::function<void(HWND)> close;
    INT_PTR result;
};

class AboutBoxClosing : public testing::TestWithParam<ClosingCase> {};

TEST_P(AboutBoxClosing, EndsTheModalBox)
{
    // A fresh object for each case; the fixture's box is modeless and plays no part here.
    CAbout about;
    EXPECT_EQ(RunModal(about, GetParam().close), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AboutBoxClosing,
    testing::Values(ClosingCase{"OkButton",
                                [](HWND box) { ::PostMessageW(::GetDlgItem(box, IDC_BTN_ABOUT_OK), BM_CLICK, 0, 0); },
                                IDOK},
                    ClosingCase{"Enter", [](HWND) { PressKey(VK_RETURN); }, IDOK},
                    ClosingCase{"Escape", [](HWND) { PressKey(VK_ESCAPE); }, IDCANCEL}),
    [](const testing::TestParamInfo<ClosingCase>& info) { return std::string(info.param.way); });

} // namespace
