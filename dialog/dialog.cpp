#include "dialog/dialog.h"

namespace {

// Posted to a dialog when it has been laid out for a new DPI, by this class
// or by the dialog manager's default processing of WM_DPICHANGED, which
// comes after the dialog procedure: OnDpiChanged runs then.
UINT DpiAppliedMessage()
{
    static const UINT message = ::RegisterWindowMessageW(L"Tovek.Dialog.DpiApplied");
    return message;
}

// The base units of a dialog in `font`, as the dialog manager reckons them:
// across, the average width of the alphabet's letters, rounded; down, the
// font's height. A dialog unit is a quarter of the first, an eighth of the
// second.
SIZE BaseUnitsOf(HFONT font)
{
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const WindowDC screen(nullptr);
    const SelectedObject selected(screen.Get(), font);
    TEXTMETRICW metrics{};
    SIZE letters{};
    ::GetTextMetricsW(screen.Get(), &metrics);
    ::GetTextExtentPoint32W(screen.Get(), kAlphabet, 52, &letters);
    return SIZE{(letters.cx / 26 + 1) / 2, metrics.tmHeight};
}

// Dialog units and pixels, with `units` pixels for `per` dialog units. A
// dialog unit is at least a pixel, so pixels placed by the dialog manager
// give back the template's dialog units exactly.
int ToDialogUnits(LONG pixels, LONG units, int per)
{
    return ::MulDiv(static_cast<int>(pixels), per, static_cast<int>(units));
}

int ToPixels(int dialogUnits, LONG units, int per)
{
    return ::MulDiv(dialogUnits, static_cast<int>(units), per);
}

} // namespace

CDialog::CDialog(UINT templateId, HWND parent) : m_templateId(templateId), m_hParent(parent) {}

CDialog::~CDialog()
{
    if (m_hWnd != nullptr && !m_bModal)
        ::DestroyWindow(m_hWnd);
}

INT_PTR CDialog::DoModal()
{
    m_bModal = true;
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), m_hParent,
                             DialogProc, reinterpret_cast<LPARAM>(this));
}

bool CDialog::Create()
{
    m_bModal = false;
    return ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), m_hParent,
                                DialogProc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

HWND CDialog::FirstPicture() const
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t windowClass[16] = {};
        ::GetClassNameW(child, windowClass, 16);
        if (::lstrcmpiW(windowClass, L"Static") == 0 && (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
            return child;
    }
    return nullptr;
}

void CDialog::EndDialog(INT_PTR result)
{
    if (m_hWnd == nullptr)
        return;
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        ::DestroyWindow(m_hWnd);
}

// The dialog manager turns Enter into IDOK unless the focused push button is
// the default one, and a button that got the focus by a click, or before the
// dialog was shown, is not made the default. Enter clicks the button that
// has the focus all the same, as its user expects.
bool CDialog::ClickFocusedPushButton() const
{
    HWND focus = ::GetFocus();
    if (focus == nullptr || !::IsChild(m_hWnd, focus) || ::GetDlgCtrlID(focus) == IDOK)
        return false;
    const LRESULT code = ::SendMessageW(focus, WM_GETDLGCODE, 0, 0);
    if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) == 0)
        return false;
    ::SendMessageW(focus, BM_CLICK, 0, 0);
    return true;
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = true;
    if (message == DpiAppliedMessage() && message != 0) {
        OnDpiChanged();
        return 0;
    }
    switch (message) {
    case WM_INITDIALOG: {
        // The dialog manager laid the template out for the window's screen,
        // or else for the main screen, which may have another scale.
        m_uDpi = DialogManagerFollowsDpi(m_hWnd) ? WindowDpi(m_hWnd) : SystemDpi();
        const UINT dpi = WindowDpi(m_hWnd);
        if (dpi != m_uDpi)
            LayOutForDpi(dpi, nullptr);
        return OnInitDialog();
    }
    case WM_DPICHANGED:
        OnDpiMessage(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam), handled);
        return 0;
    case WM_COMMAND: {
        const WORD id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        if (OnCommand(id, code))
            return TRUE;
        if (id == IDOK) {
            if (!ClickFocusedPushButton())
                OnOK();
            return TRUE;
        }
        if (id == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return OnMessage(message, wParam, lParam, handled);
}

void CDialog::OnDpiMessage(UINT dpi, const RECT& suggested, bool& handled)
{
    if (DialogManagerFollowsDpi(m_hWnd)) {
        // Its default processing lays the dialog out anew and gives the
        // controls the dialog's font at the new size.
        m_uDpi = dpi;
        handled = false;
    } else {
        LayOutForDpi(dpi, &suggested);
        handled = true;
    }
    ::PostMessageW(m_hWnd, DpiAppliedMessage(), 0, 0);
}

void CDialog::LayOutForDpi(UINT dpi, const RECT* suggested)
{
    if (m_templateLayout.empty()) {
        m_uTemplateDpi = m_uDpi;
        RECT units{4, 8, 0, 0};
        ::MapDialogRect(m_hWnd, &units);
        m_templateUnits = SIZE{units.left, units.top};
        if (m_templateUnits.cx <= 0 || m_templateUnits.cy <= 0)
            return;
        const LONG across = m_templateUnits.cx;
        const LONG down = m_templateUnits.cy;
        for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
            RECT place;
            ::GetWindowRect(child, &place);
            ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
            m_templateLayout.push_back(PlacedControl{child, ToDialogUnits(place.left, across, 4),
                                                     ToDialogUnits(place.top, down, 8),
                                                     ToDialogUnits(place.right - place.left, across, 4),
                                                     ToDialogUnits(place.bottom - place.top, down, 8)});
        }
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        m_templateClient = SIZE{ToDialogUnits(client.right, across, 4), ToDialogUnits(client.bottom, down, 8)};
        m_hTemplateFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    }

    // The template's font at the template's DPI; made anew at any other.
    HFONT font = m_hTemplateFont;
    HFONT scaled = nullptr;
    SIZE units = m_templateUnits;
    LOGFONTW face{};
    if (dpi != m_uTemplateDpi && m_hTemplateFont != nullptr &&
        ::GetObjectW(m_hTemplateFont, sizeof face, &face) == static_cast<int>(sizeof face)) {
        face.lfHeight = ::MulDiv(face.lfHeight, static_cast<int>(dpi), static_cast<int>(m_uTemplateDpi));
        face.lfWidth = ::MulDiv(face.lfWidth, static_cast<int>(dpi), static_cast<int>(m_uTemplateDpi));
        scaled = ::CreateFontIndirectW(&face);
        if (scaled != nullptr) {
            font = scaled;
            units = BaseUnitsOf(scaled);
        }
    }
    if (font != nullptr)
        ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const PlacedControl& placed : m_templateLayout) {
        if (font != nullptr)
            ::SendMessageW(placed.control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ::SetWindowPos(placed.control, nullptr, ToPixels(placed.x, units.cx, 4), ToPixels(placed.y, units.cy, 8),
                       ToPixels(placed.width, units.cx, 4), ToPixels(placed.height, units.cy, 8),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The controls have let go of the font made for the previous DPI.
    m_scaledFont.Reset(scaled);

    RECT frame{0, 0, ToPixels(m_templateClient.cx, units.cx, 4), ToPixels(m_templateClient.cy, units.cy, 8)};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    POINT corner;
    if (suggested != nullptr) {
        corner = POINT{suggested->left, suggested->top};
    } else {
        RECT now;
        ::GetWindowRect(m_hWnd, &now);
        corner = POINT{(now.left + now.right - width) / 2, (now.top + now.bottom - height) / 2};
    }
    ::SetWindowPos(m_hWnd, nullptr, corner.x, corner.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    m_uDpi = dpi;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->m_hWnd = window;
        ::SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
    } else {
        dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
    }
    if (dialog == nullptr)
        return FALSE;

    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
        dialog->m_templateLayout.clear();
        dialog->m_hTemplateFont = nullptr;
        dialog->m_scaledFont.Reset();
        dialog->OnDestroyed();
        return FALSE;
    }

    bool handled = false;
    const INT_PTR result = dialog->Dispatch(message, wParam, lParam, handled);
    if (!handled)
        return FALSE;
    if (message == WM_INITDIALOG || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT ||
        message == WM_CTLCOLORDLG || message == WM_CTLCOLORBTN || message == WM_QUERYDRAGICON)
        return result;
    ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}
