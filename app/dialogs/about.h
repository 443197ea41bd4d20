#pragma once

#include "dialog/dialog.h"
#include "dialog/dpi.h"
#include "platform/win_handles.h"

// The About box: product, version and the maker's addresses, which look like
// links (blue, underlined) but open nothing.
class CAbout : public CDialog {
public:
    explicit CAbout(HWND owner = nullptr);

    // The maker's addresses shown in the box.
    static const wchar_t kSupportMail[];
    static const wchar_t kSampleMail[];
    static const wchar_t kWebsite[];

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnDestroyed() override;
    void OnDpiChanged() override;

private:
    // Gives the addresses and the product line their fonts for the box's
    // DPI, made when they have none for it yet.
    void ApplyFonts();
    void ReleaseFonts();

    HICON m_hIcon;
    CPicture m_logo;
    GdiObject<HFONT> m_linkFont;    // the three addresses
    GdiObject<HFONT> m_productFont; // the product line
    UINT m_uFontDpi = 0;            // the DPI the two fonts were made for
};
