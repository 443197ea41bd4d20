#pragma once

// The scale of the screen a window is on, and pictures drawn for it.
//
// The calls that tell a window's own scale came with Windows 8.1 and 10;
// the program starts on Windows 7 as well, so they are looked up when it
// runs, and without them every window has the scale of the main screen.

#include "platform/win_handles.h"

#include <windows.h>

#include <span>

// The DPI that pixel sizes in the program's resources and code are given
// for: 100 percent.
inline constexpr UINT kDefaultDpi = 96;

// `pixels` at kDefaultDpi, at `dpi`; halves are rounded up, as the pictures
// were drawn.
int ScaleToDpi(int pixels, UINT dpi);

// The DPI of the screen `window` is on, as the window's thread sees it.
UINT WindowDpi(HWND window);

// The DPI of the main screen: the one the dialog manager lays a dialog out
// for, unless it follows each screen (DialogManagerFollowsDpi).
UINT SystemDpi();

// Whether the dialog manager lays `dialog` out for the screen it is on, and
// lays it out again when that screen's DPI changes: per-monitor awareness,
// version 2, from Windows 10 1703 on.
bool DialogManagerFollowsDpi(HWND dialog);

// One drawing of a picture, the resource made for one DPI.
struct DrawnBitmap {
    UINT dpi;
    WORD resourceId;
};

// The format of a 32-bit picture of `width` x `height` pixels stored from
// the top row down, four bytes a pixel (blue, green, red, alpha).
BITMAPINFO Rgb32Format(int width, int height);

// The picture at `dpi`, from its drawings in order of growing DPI (the
// first for kDefaultDpi): the one made for that DPI, or else the nearest
// larger drawing, or above them all the largest, resampled to the
// picture's size at that DPI. The caller owns it; null when the resources
// are missing.
HBITMAP LoadBitmapForDpi(std::span<const DrawnBitmap> drawings, UINT dpi);

// A picture control of a dialog (a static control with SS_BITMAP) that
// shows the drawing of its picture for the dialog's DPI. The template puts
// the kDefaultDpi drawing in it; that one stays while the DPI is the
// default.
class CPicture {
public:
    explicit CPicture(std::span<const DrawnBitmap> drawings) : m_drawings(drawings) {}
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    void Attach(HWND control);
    // Shows the picture at `dpi`; nothing when it already does.
    void ShowFor(UINT dpi);
    // Takes the picture back from the control, which is about to be
    // destroyed: the control keeps what it shows to the end, copies
    // included, and frees none of it.
    void Detach();

private:
    // Gives `bitmap` to the control; what it showed before is freed.
    void Show(HBITMAP bitmap);

    std::span<const DrawnBitmap> m_drawings;
    HWND m_hWnd = nullptr;
    UINT m_uShownDpi = kDefaultDpi;
    GdiObject<HBITMAP> m_bitmap; // what this object gave the control
};
