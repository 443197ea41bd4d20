#pragma once

#include <windows.h>

// A dialog built from a template of the program's resources. The window
// procedure finds the object through the pointer stored at WM_INITDIALOG and
// dispatches to the virtual handlers below; whatever a handler leaves alone
// gets the platform's default dialog processing.
class CDialog {
public:
    explicit CDialog(UINT templateId, HWND parent = nullptr);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally; returns the result given to EndDialog.
    INT_PTR DoModal();
    // Creates the dialog modeless (a test hosts it this way and drives it
    // with messages). False when the window could not be created.
    bool Create();

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    void SetDlgItemText(int id, const wchar_t* text) const { ::SetDlgItemTextW(m_hWnd, id, text); }
    void EnableDlgItem(int id, bool enable) const { ::EnableWindow(GetDlgItem(id), enable); }

    // Ends a modal dialog with `result`; destroys a modeless one.
    void EndDialog(INT_PTR result);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    // Enter when no push button has the focus, and the default handling of a
    // close request. Enter on a push button clicks that button.
    virtual void OnOK() { EndDialog(IDOK); }
    // Escape.
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // A command from a control or a menu; true when handled.
    virtual bool OnCommand(WORD /*id*/, WORD /*code*/) { return false; }
    // Any other message; set `handled` to keep it from default processing.
    virtual INT_PTR OnMessage(UINT /*message*/, WPARAM, LPARAM, bool& handled)
    {
        handled = false;
        return 0;
    }
    // After the window is gone for good.
    virtual void OnDestroyed() {}

    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    bool ClickFocusedPushButton() const;

    UINT m_templateId;
    HWND m_hParent;
    bool m_bModal = false;
};
