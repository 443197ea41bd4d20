#include "dialog/dialog.h"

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
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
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
