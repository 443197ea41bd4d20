#include "app/dialogs/about.h"

#include "app/pictures.h"
#include "app/resource.h"

const wchar_t CAbout::kSupportMail[] = L"support@example.com";
const wchar_t CAbout::kSampleMail[] = L"samples@example.com";
const wchar_t CAbout::kWebsite[] = L"www.example.com";

namespace {

constexpr COLORREF kLinkColour = RGB(0, 0, 255);

// A cell height of 12 pixels at 96 DPI.
HFONT CreateBoxFont(int weight, bool underline, UINT dpi)
{
    return ::CreateFontW(ScaleToDpi(12, dpi), 0, 0, 0, weight, FALSE, underline, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                         L"宋体");
}

bool IsAddressField(int id)
{
    return id == IDC_EDIT_SUPPORT_MAIL || id == IDC_EDIT_WEBSITE || id == IDC_EDIT_SAMPLE_MAIL;
}

} // namespace

CAbout::CAbout(HWND owner)
    : CDialog(IDD_ABOUT, owner),
      m_hIcon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                             IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED))),
      m_logo(kLogoDrawings)
{
}

BOOL CAbout::OnInitDialog()
{
    m_logo.Attach(FirstPicture());
    m_logo.ShowFor(GetDpi());
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    SetDlgItemText(IDC_EDIT_SUPPORT_MAIL, kSupportMail);
    SetDlgItemText(IDC_EDIT_SAMPLE_MAIL, kSampleMail);
    SetDlgItemText(IDC_EDIT_WEBSITE, kWebsite);
    return TRUE;
}

bool CAbout::OnCommand(WORD id, WORD code)
{
    if (id == IDC_BTN_ABOUT_OK && code == BN_CLICKED) {
        EndDialog(IDOK);
        return true;
    }
    return false;
}

// Created once per box, at its first paint, and again only for a new DPI;
// kept until the box is gone or they are replaced: the controls use them as
// long as they exist.
void CAbout::ApplyFonts()
{
    if (m_linkFont.Get() != nullptr && m_uFontDpi == GetDpi())
        return;
    HFONT link = CreateBoxFont(FW_NORMAL, true, GetDpi());
    HFONT product = CreateBoxFont(FW_BOLD, false, GetDpi());
    for (int id : {IDC_EDIT_SUPPORT_MAIL, IDC_EDIT_SAMPLE_MAIL, IDC_EDIT_WEBSITE})
        ::SendMessageW(GetDlgItem(id), WM_SETFONT, reinterpret_cast<WPARAM>(link), TRUE);
    ::SendMessageW(GetDlgItem(IDC_STATIC_PRODUCT), WM_SETFONT, reinterpret_cast<WPARAM>(product), TRUE);
    // The controls have let go of the fonts made for another DPI.
    m_linkFont.Reset(link);
    m_productFont.Reset(product);
    m_uFontDpi = GetDpi();
}

void CAbout::ReleaseFonts()
{
    m_linkFont.Reset();
    m_productFont.Reset();
    m_uFontDpi = 0;
}

// The dialog's font has gone to every control anew; the fields get theirs
// back at the new size.
void CAbout::OnDpiChanged()
{
    m_logo.ShowFor(GetDpi());
    if (m_linkFont.Get() != nullptr) {
        m_uFontDpi = 0;
        ApplyFonts();
    }
}

void CAbout::OnDestroyed()
{
    ReleaseFonts();
}

INT_PTR CAbout::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = false;
    switch (message) {
    case WM_PAINT:
        ApplyFonts(); // then the default painting
        return 0;
    case WM_DESTROY:
        m_logo.Detach();
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (!IsAddressField(id))
            return 0;
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, kLinkColour);
        ::SetBkMode(dc, TRANSPARENT);
        handled = true;
        return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
        return 0;
    }
}
