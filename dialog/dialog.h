#pragma once

#include "dialog/dpi.h"
#include "platform/win_handles.h"

#include <windows.h>

#include <vector>

// A dialog built from a template of the program's resources. The window
// procedure finds the object through the pointer stored at WM_INITDIALOG and
// dispatches to the virtual handlers below; whatever a handler leaves alone
// gets the platform's default dialog processing.
//
// The dialog is laid out for the DPI of its screen, and again when that
// changes (a move to another screen, a new scale in the settings). Where the
// dialog manager does not do it itself (before Windows 10 1703), this class
// places and sizes the controls, and gives them the dialog's font, at the
// new scale. What the dialog manager never scales is the subclass's part:
// see OnDpiChanged.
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
    // The first picture control (a static control showing a bitmap): how a
    // picture that has no identifier of its own is found.
    HWND FirstPicture() const;

    // Ends a modal dialog with `result`; destroys a modeless one.
    void EndDialog(INT_PTR result);

    // The DPI the dialog is laid out for: its screen's.
    UINT GetDpi() const { return m_uDpi; }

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
    // After the dialog has been laid out for a new DPI (GetDpi), for what
    // the dialog manager does not scale: pictures, fonts of the dialog's own,
    // sizes in pixels. Before OnInitDialog, the dialog is already laid out
    // for its screen's DPI.
    virtual void OnDpiChanged() {}

    HWND m_hWnd = nullptr;

private:
    // A control and its place in dialog units, as a template gives it: its
    // corner and its size.
    struct PlacedControl {
        HWND control;
        int x, y, width, height;
    };

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    bool ClickFocusedPushButton() const;
    // The DPI changed to `dpi`; `suggested` is where Windows would put the
    // window at that scale.
    void OnDpiMessage(UINT dpi, const RECT& suggested, bool& handled);
    // Lays the dialog out for `dpi` as the dialog manager would: the
    // template's font at that DPI, and every control at its place in dialog
    // units of that font. The window keeps the corner of `suggested`, or
    // when null its centre.
    void LayOutForDpi(UINT dpi, const RECT* suggested);

    UINT m_templateId;
    HWND m_hParent;
    bool m_bModal = false;
    UINT m_uDpi = kDefaultDpi;

    // The layout the dialog manager made, for LayOutForDpi: kept from the
    // first time it is needed until the window is gone.
    UINT m_uTemplateDpi = kDefaultDpi;
    std::vector<PlacedControl> m_templateLayout;
    SIZE m_templateClient{};         // in dialog units
    SIZE m_templateUnits{};          // the pixels of 4 dialog units across, 8 down
    HFONT m_hTemplateFont = nullptr; // the dialog manager's, which frees it
    GdiObject<HFONT> m_scaledFont;   // the template's font at m_uDpi
};
