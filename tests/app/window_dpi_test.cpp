// The window program on screens of other scales than 100 percent: the main
// window and the About box hosted in the test process, as they are laid out
// at the screen's DPI and after a move to a screen of another DPI.
//
// Wine gives a whole prefix one DPI, read by each program as it starts
// (HKCU\Control Panel\Desktop\LogPixels). Run as it is, this program checks
// the windows at 96 DPI; at_screen_dpis.sh runs it again in a prefix of its
// own at other DPIs, and says which in TOVEK_SCREEN_DPI.

#include "app/dialogs/about.h"
#include "app/pictures.h"
#include "app/resource.h"
#include "app/single_clean_dlg.h"
#include "dialog/dpi.h"
#include "platform/win_handles.h"
#include "tests/dialogs/hosted_dialog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The DPI this run's prefix gives the screen.
UINT ExpectedScreenDpi()
{
    wchar_t text[16] = {};
    if (::GetEnvironmentVariableW(L"TOVEK_SCREEN_DPI", text, 16) == 0)
        return kDefaultDpi;
    return static_cast<UINT>(std::wcstoul(text, nullptr, 10));
}

RECT PlaceInParent(HWND control)
{
    RECT place;
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::vector<HWND> Children(HWND dialog)
{
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

SIZE SizeOf(HBITMAP bitmap)
{
    BITMAP info{};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof info, &info) == 0)
        return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

// The picture a picture control shows.
SIZE ShownPictureSize(HWND picture)
{
    return SizeOf(reinterpret_cast<HBITMAP>(::SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)));
}

// `text` in `font`, on one line.
SIZE TextSize(HFONT font, const std::wstring& text)
{
    const WindowDC screen(nullptr);
    const SelectedObject selected(screen.Get(), font);
    RECT box{0, 0, 0, 0};
    ::DrawTextW(screen.Get(), text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE);
    return SIZE{box.right - box.left, box.bottom - box.top};
}

HFONT FontOf(HWND window)
{
    return reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
}

LONG FontHeight(HFONT font)
{
    LOGFONTW face{};
    ::GetObjectW(font, sizeof face, &face);
    return face.lfHeight;
}

std::wstring TextOf(HWND window)
{
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

void ExpectInside(const RECT& inner, const RECT& outer, const char* what)
{
    EXPECT_GE(inner.left, outer.left) << what;
    EXPECT_GE(inner.top, outer.top) << what;
    EXPECT_LE(inner.right, outer.right) << what;
    EXPECT_LE(inner.bottom, outer.bottom) << what;
}

// Every control lies inside the window's client area, and every text
// control is high enough for one line of its own text.
void ExpectNothingCutOff(HWND dialog)
{
    RECT client;
    ::GetClientRect(dialog, &client);
    for (HWND child : Children(dialog)) {
        const std::string id = "control " + std::to_string(::GetDlgCtrlID(child));
        ExpectInside(PlaceInParent(child), client, id.c_str());
        wchar_t windowClass[16] = {};
        ::GetClassNameW(child, windowClass, 16);
        const std::wstring text = TextOf(child);
        if (_wcsicmp(windowClass, L"Static") == 0 && !text.empty()) {
            RECT inside;
            ::GetClientRect(child, &inside);
            EXPECT_LE(TextSize(FontOf(child), text.substr(0, text.find(L'\n'))).cy, inside.bottom) << id;
        }
    }
}

// The main window as laid out for `dpi`: the banner drawn for that DPI, the
// result list's columns filling the list with each heading whole, and the
// current-path panel high enough for a path.
void ExpectMainWindowDrawnFor(HWND window, UINT dpi)
{
    SCOPED_TRACE(testing::Message() << "at " << dpi << " DPI");
    HWND banner = ::GetWindow(window, GW_CHILD);
    const SIZE shown = ShownPictureSize(banner);
    EXPECT_EQ(shown.cx, ScaleToDpi(558, dpi));
    EXPECT_EQ(shown.cy, ScaleToDpi(88, dpi));

    HWND list = ::GetDlgItem(window, IDC_LIST_RESULT);
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    const auto margin = static_cast<LONG>(::SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0));
    const int columns = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    ASSERT_EQ(columns, 3);
    LONG total = 0;
    for (int index = 0; index < columns; ++index) {
        wchar_t heading[128] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = heading;
        item.cchTextMax = 128;
        ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        RECT place{};
        ::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&place));
        EXPECT_LE(TextSize(FontOf(header), heading).cx + 2 * margin, place.right - place.left)
            << "the heading of column " << index << " is cut off";
        total += static_cast<LONG>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index), 0));
    }
    RECT listClient;
    ::GetClientRect(list, &listClient);
    EXPECT_EQ(total, listClient.right) << "the columns do not fill the list";

    ::SetDlgItemTextW(window, IDC_STATIC_CURPATH, L"F:\\下载\\工具\\安装程序.exe");
    ExpectNothingCutOff(window);
}

// The About box as laid out for `dpi`, once it has painted: the logo drawn
// for that DPI, and the addresses and the product line in their font at
// that DPI.
void ExpectAboutBoxDrawnFor(HWND box, UINT dpi)
{
    SCOPED_TRACE(testing::Message() << "at " << dpi << " DPI");
    ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HWND logo = ::GetWindow(::GetDlgItem(box, IDC_EDIT_SAMPLE_MAIL), GW_HWNDNEXT);
    const SIZE shown = ShownPictureSize(logo);
    EXPECT_EQ(shown.cx, ScaleToDpi(256, dpi));
    EXPECT_EQ(shown.cy, ScaleToDpi(128, dpi));
    RECT place;
    ::GetClientRect(logo, &place);
    EXPECT_EQ(place.right, shown.cx) << "the logo is not shown at its own size";
    EXPECT_EQ(place.bottom, shown.cy);
    for (int id : {IDC_EDIT_SUPPORT_MAIL, IDC_EDIT_SAMPLE_MAIL, IDC_EDIT_WEBSITE, IDC_STATIC_PRODUCT})
        EXPECT_EQ(FontHeight(FontOf(::GetDlgItem(box, id))), ScaleToDpi(12, dpi)) << "control " << id;
    ExpectNothingCutOff(box);
}

BOOL CALLBACK ClickAgreeIfShown(HWND window, LPARAM)
{
    HWND agree = ::GetDlgItem(window, IDC_BTN_AGREE);
    if (agree == nullptr || !::IsWindowVisible(window))
        return TRUE;
    ::PostMessageW(agree, BM_CLICK, 0, 0);
    return FALSE;
}

// Agrees to the disclaimer that the main window shows while it is created,
// from inside the disclaimer's own loop.
void CALLBACK AgreeToDisclaimer(HWND, UINT, UINT_PTR, DWORD)
{
    ::EnumThreadWindows(::GetCurrentThreadId(), ClickAgreeIfShown, 0);
}

class MainWindowAtDpi : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = 0xFF;
        ::InitCommonControlsEx(&controls);
    }

    void SetUp() override
    {
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, AgreeToDisclaimer);
        const bool created = m_dialog.Create();
        ::KillTimer(nullptr, timer);
        ASSERT_TRUE(created);
        m_window = m_dialog.GetSafeHwnd();
        PumpMessages();
    }

    void TearDown() override
    {
        if (::IsWindow(m_window))
            ::DestroyWindow(m_window);
        m_dialog.WaitForScanThreads();
    }

    CSingleCleanDlg m_dialog;
    HWND m_window = nullptr;
};

class AboutBoxAtDpi : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_about.Create());
        m_hDialog = m_about.GetSafeHwnd();
        PumpMessages();
    }

    CAbout m_about;
    HWND m_hDialog = nullptr;
};

TEST(ScreenDpi, IsTheOneThisRunIsFor)
{
    EXPECT_EQ(SystemDpi(), ExpectedScreenDpi());
}

TEST_F(MainWindowAtDpi, ShowsBannerColumnsAndPathWholeAtTheScreensDpi)
{
    EXPECT_EQ(m_dialog.GetDpi(), ExpectedScreenDpi());
    ExpectMainWindowDrawnFor(m_window, ExpectedScreenDpi());
}

TEST_F(AboutBoxAtDpi, ShowsLogoAndAddressesAtTheScreensDpi)
{
    EXPECT_EQ(m_about.GetDpi(), ExpectedScreenDpi());
    ExpectAboutBoxDrawnFor(m_hDialog, ExpectedScreenDpi());
}

// A window as it stands: its frame, its controls' places and fonts.
struct Layout {
    RECT frame;
    RECT client;
    std::vector<RECT> places;
    std::vector<HFONT> fonts;
};

Layout LayoutOf(HWND dialog)
{
    Layout layout;
    ::GetWindowRect(dialog, &layout.frame);
    ::GetClientRect(dialog, &layout.client);
    for (HWND child : Children(dialog)) {
        layout.places.push_back(PlaceInParent(child));
        layout.fonts.push_back(FontOf(child));
    }
    return layout;
}

// What Windows suggests for the window when its screen's DPI changes from
// `from` to `to`: the frame scaled about its corner.
RECT SuggestedFrame(const RECT& frame, UINT from, UINT to)
{
    const auto scale = [&](LONG length) { return ::MulDiv(length, static_cast<int>(to), static_cast<int>(from)); };
    return RECT{frame.left, frame.top, frame.left + scale(frame.right - frame.left),
                frame.top + scale(frame.bottom - frame.top)};
}

void MoveToScreenOf(HWND dialog, UINT dpi, const RECT& suggested)
{
    ::SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    PumpMessages();
}

// The base units of a dialog in `font`, by the call the dialog manager
// itself makes: the pixels of 4 dialog units across and 8 down.
SIZE DialogManagerUnits(HFONT font)
{
    using CharDimensions = LONG(WINAPI*)(HDC, TEXTMETRICW*, LONG*);
    const auto charDimensions = reinterpret_cast<CharDimensions>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"gdi32.dll"), "GdiGetCharDimensions")));
    if (charDimensions == nullptr)
        return SIZE{0, 0};
    const WindowDC screen(nullptr);
    const SelectedObject selected(screen.Get(), font);
    LONG height = 0;
    const LONG width = charDimensions(screen.Get(), nullptr, &height);
    return SIZE{width, height};
}

// Each control, and the client area, keep their places in dialog units:
// where the dialog manager put them in dialog units of `was`, they are now
// in those of `now`.
void ExpectSameDialogUnits(HWND dialog, const Layout& before, SIZE was, SIZE now)
{
    ASSERT_GT(was.cx, 0);
    ASSERT_GT(now.cx, 0);
    const auto across = [&](LONG pixels) { return ::MulDiv(::MulDiv(pixels, 4, was.cx), now.cx, 4); };
    const auto down = [&](LONG pixels) { return ::MulDiv(::MulDiv(pixels, 8, was.cy), now.cy, 8); };
    RECT client;
    ::GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, across(before.client.right)) << "the client area";
    EXPECT_EQ(client.bottom, down(before.client.bottom)) << "the client area";
    const std::vector<HWND> children = Children(dialog);
    ASSERT_EQ(children.size(), before.places.size());
    for (size_t n = 0; n < children.size(); ++n) {
        const RECT place = PlaceInParent(children[n]);
        const RECT& was = before.places[n];
        SCOPED_TRACE(testing::Message() << "control " << ::GetDlgCtrlID(children[n]));
        EXPECT_EQ(place.left, across(was.left));
        EXPECT_EQ(place.top, down(was.top));
        // A picture sizes itself to the picture it shows.
        if ((::GetWindowLongW(children[n], GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) {
            EXPECT_EQ(place.right - place.left, across(was.right - was.left));
            EXPECT_EQ(place.bottom - place.top, down(was.bottom - was.top));
        }
    }
}

void ExpectSameLayout(HWND dialog, const Layout& before)
{
    const Layout after = LayoutOf(dialog);
    EXPECT_TRUE(::EqualRect(&after.frame, &before.frame)) << "the window's frame";
    ASSERT_EQ(after.places.size(), before.places.size());
    for (size_t n = 0; n < after.places.size(); ++n) {
        EXPECT_TRUE(::EqualRect(&after.places[n], &before.places[n])) << "control " << n;
        EXPECT_EQ(after.fonts[n], before.fonts[n]) << "control " << n;
    }
}

// The DPI of the screen a window moves to: `wanted`, or 96 when the window
// is already there.
UINT OtherDpi(UINT wanted, UINT screen)
{
    return wanted != screen ? wanted : kDefaultDpi;
}

// A move to a screen of another DPI: 125, 150 and 200 percent have
// drawings of their own, 175 percent shows resampled ones. Windows before
// 10 1703 leave the layout to the program; that is what runs under Wine.
class MainWindowMoved : public MainWindowAtDpi, public testing::WithParamInterface<UINT> {};

TEST_P(MainWindowMoved, IsLaidOutAndDrawnForTheNewScreenAndBackAgain)
{
    const UINT screen = m_dialog.GetDpi();
    const UINT dpi = OtherDpi(GetParam(), screen);
    const Layout before = LayoutOf(m_window);
    const LONG fontHeight = FontHeight(FontOf(m_window));
    std::vector<LRESULT> widths;
    for (WPARAM column = 0; column < 3; ++column)
        widths.push_back(::SendMessageW(::GetDlgItem(m_window, IDC_LIST_RESULT), LVM_GETCOLUMNWIDTH, column, 0));

    const SIZE units = DialogManagerUnits(FontOf(m_window));
    const RECT suggested = SuggestedFrame(before.frame, screen, dpi);
    MoveToScreenOf(m_window, dpi, suggested);
    EXPECT_EQ(m_dialog.GetDpi(), dpi);
    RECT frame;
    ::GetWindowRect(m_window, &frame);
    EXPECT_EQ(frame.left, suggested.left) << "the window leaves the corner Windows suggests";
    EXPECT_EQ(frame.top, suggested.top) << "the window leaves the corner Windows suggests";
    const HFONT font = FontOf(::GetDlgItem(m_window, IDC_LIST_RESULT));
    EXPECT_EQ(FontHeight(font), ::MulDiv(fontHeight, static_cast<int>(dpi), static_cast<int>(screen)));
    ExpectSameDialogUnits(m_window, before, units, DialogManagerUnits(font));
    ExpectMainWindowDrawnFor(m_window, dpi);

    MoveToScreenOf(m_window, screen, before.frame);
    EXPECT_EQ(m_dialog.GetDpi(), screen);
    ExpectSameLayout(m_window, before);
    for (WPARAM column = 0; column < 3; ++column)
        EXPECT_EQ(::SendMessageW(::GetDlgItem(m_window, IDC_LIST_RESULT), LVM_GETCOLUMNWIDTH, column, 0),
                  widths[column])
            << "column " << column;
    ExpectMainWindowDrawnFor(m_window, screen);
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowMoved, testing::Values(120u, 144u, 168u, 192u),
                         [](const testing::TestParamInfo<UINT>& info) { return std::to_string(info.param) + "Dpi"; });

class AboutBoxMoved : public AboutBoxAtDpi, public testing::WithParamInterface<UINT> {};

TEST_P(AboutBoxMoved, IsLaidOutAndDrawnForTheNewScreenAndBackAgain)
{
    const UINT screen = m_about.GetDpi();
    const UINT dpi = OtherDpi(GetParam(), screen);
    ::RedrawWindow(m_hDialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const Layout before = LayoutOf(m_hDialog);
    const SIZE units = DialogManagerUnits(FontOf(m_hDialog));

    MoveToScreenOf(m_hDialog, dpi, SuggestedFrame(before.frame, screen, dpi));
    ExpectSameDialogUnits(m_hDialog, before, units, DialogManagerUnits(FontOf(::GetDlgItem(m_hDialog, IDC_BTN_ABOUT_OK))));
    ExpectAboutBoxDrawnFor(m_hDialog, dpi);

    MoveToScreenOf(m_hDialog, screen, before.frame);
    ExpectAboutBoxDrawnFor(m_hDialog, screen);
    const Layout after = LayoutOf(m_hDialog);
    ASSERT_EQ(after.places.size(), before.places.size());
    for (size_t n = 0; n < after.places.size(); ++n)
        EXPECT_TRUE(::EqualRect(&after.places[n], &before.places[n])) << "control " << n;
}

INSTANTIATE_TEST_SUITE_P(Scales, AboutBoxMoved, testing::Values(120u, 144u, 168u, 192u),
                         [](const testing::TestParamInfo<UINT>& info) { return std::to_string(info.param) + "Dpi"; });

// A picture for a DPI it was drawn for is that drawing, pixel for pixel;
// for any other it is the nearest larger drawing (the largest, above them
// all) resampled to its size there, and as opaque as the drawings.
struct PictureCase {
    UINT dpi;
    WORD drawnFrom; // the drawing it is, or is made from
    bool resampled;
};

void PrintTo(const PictureCase& param, std::ostream* out)
{
    *out << param.dpi << " DPI";
}

std::vector<BYTE> Pixels(HBITMAP bitmap)
{
    const SIZE size = SizeOf(bitmap);
    BITMAPINFO format = Rgb32Format(size.cx, size.cy);
    std::vector<BYTE> pixels(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4);
    const WindowDC screen(nullptr);
    ::GetDIBits(screen.Get(), bitmap, 0, static_cast<UINT>(size.cy), pixels.data(), &format, DIB_RGB_COLORS);
    return pixels;
}

class PictureForDpi : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureForDpi, IsTheDrawingForItOrTheNearestLargerResampled)
{
    const PictureCase& param = GetParam();
    const GdiObject<HBITMAP> picture(LoadBitmapForDpi(kBannerDrawings, param.dpi));
    ASSERT_NE(picture.Get(), nullptr);
    const SIZE size = SizeOf(picture.Get());
    EXPECT_EQ(size.cx, ScaleToDpi(558, param.dpi));
    EXPECT_EQ(size.cy, ScaleToDpi(88, param.dpi));

    const GdiObject<HBITMAP> drawing(static_cast<HBITMAP>(::LoadImageW(
        ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(param.drawnFrom), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    const std::vector<BYTE> pixels = Pixels(picture.Get());
    if (!param.resampled) {
        EXPECT_TRUE(pixels == Pixels(drawing.Get())) << "not the drawing made for this DPI";
        return;
    }
    size_t transparent = 0;
    for (size_t n = 3; n < pixels.size(); n += 4)
        transparent += pixels[n] != 0xFF ? 1u : 0u;
    EXPECT_EQ(transparent, 0u) << "a picture control would blend it with what lies beneath";
    // The banner's deep blue left edge and light blue right edge survive.
    const size_t row = static_cast<size_t>(size.cx) * 4 * static_cast<size_t>(size.cy / 2);
    const size_t last = row + static_cast<size_t>(size.cx - 1) * 4;
    EXPECT_LT(pixels[row + 2], pixels[last + 2]) << "the red of the left edge is not below the right's";
}

INSTANTIATE_TEST_SUITE_P(Drawings, PictureForDpi,
                         testing::Values(PictureCase{96, IDB_BANNER, false}, PictureCase{120, IDB_BANNER_125, false},
                                         PictureCase{144, IDB_BANNER_150, false},
                                         PictureCase{192, IDB_BANNER_200, false}, PictureCase{72, IDB_BANNER, true},
                                         PictureCase{168, IDB_BANNER_200, true},
                                         PictureCase{288, IDB_BANNER_200, true}),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             return std::to_string(info.param.dpi) + "Dpi";
                         });

} // namespace
