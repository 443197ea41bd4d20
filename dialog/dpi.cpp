#include "dialog/dpi.h"

#include <cstring>

namespace {

// A function of a system library, or null where this Windows lacks it.
template <typename Function>
Function SystemFunction(HMODULE library, const char* name)
{
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

// Every window of the program already has it loaded.
HMODULE User32()
{
    return ::GetModuleHandleW(L"user32.dll");
}

// The size of a bitmap resource of the program, from its header; empty
// when it is missing or too short to hold one.
SIZE SizeOfBitmapResource(WORD resourceId)
{
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(resourceId), RT_BITMAP);
    HGLOBAL loaded = found != nullptr ? ::LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr || ::SizeofResource(module, found) < sizeof(BITMAPINFOHEADER))
        return SIZE{0, 0};
    BITMAPINFOHEADER header;
    std::memcpy(&header, data, sizeof header);
    // A negative height is a picture stored from the top down.
    return SIZE{header.biWidth, header.biHeight < 0 ? -header.biHeight : header.biHeight};
}

// `source` resampled to `width` x `height` with halftoning, as a 32-bit
// picture that is opaque everywhere, as the drawn ones are: GDI leaves the
// alpha bytes undefined, and a picture control would blend a picture whose
// alpha bytes are not all zero. Null when it cannot be made.
HBITMAP Resampled(HBITMAP source, int width, int height)
{
    BITMAP from{};
    if (::GetObjectW(source, sizeof from, &from) == 0 || width <= 0 || height <= 0)
        return nullptr;
    const BITMAPINFO format = Rgb32Format(width, height);
    const WindowDC screen(nullptr);
    void* bits = nullptr;
    GdiObject<HBITMAP> target(::CreateDIBSection(screen.Get(), &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    const MemoryDC read(screen.Get());
    const MemoryDC write(screen.Get());
    if (target.Get() == nullptr || bits == nullptr || read.Get() == nullptr || write.Get() == nullptr)
        return nullptr;
    {
        const SelectedObject readFrom(read.Get(), source);
        const SelectedObject writeTo(write.Get(), target.Get());
        ::SetStretchBltMode(write.Get(), HALFTONE);
        ::SetBrushOrgEx(write.Get(), 0, 0, nullptr);
        if (!::StretchBlt(write.Get(), 0, 0, width, height, read.Get(), 0, 0, from.bmWidth, from.bmHeight, SRCCOPY))
            return nullptr;
    }
    ::GdiFlush();
    auto* pixel = static_cast<BYTE*>(bits);
    for (size_t n = 0; n < static_cast<size_t>(width) * static_cast<size_t>(height); ++n)
        pixel[n * 4 + 3] = 0xFF;
    return target.Detach();
}

} // namespace

BITMAPINFO Rgb32Format(int width, int height)
{
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    return format;
}

int ScaleToDpi(int pixels, UINT dpi)
{
    return ::MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
}

UINT WindowDpi(HWND window)
{
    // Windows 10 1607 and later.
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = SystemFunction<GetDpiForWindowCall>(User32(), "GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi != 0)
            return dpi;
    }
    // Windows 8.1: the effective DPI of the window's screen (MDT_EFFECTIVE_DPI,
    // 0), which an application that is not aware of each screen gets as the
    // main screen's.
    using GetDpiForMonitorCall = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const LoadedLibrary shcore(::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    static const auto getDpiForMonitor = SystemFunction<GetDpiForMonitorCall>(shcore.Get(), "GetDpiForMonitor");
    if (getDpiForMonitor != nullptr) {
        UINT dpiX = 0;
        UINT dpiY = 0;
        if (SUCCEEDED(getDpiForMonitor(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), 0, &dpiX, &dpiY)) &&
            dpiY != 0)
            return dpiY;
    }
    return SystemDpi();
}

UINT SystemDpi()
{
    const WindowDC screen(nullptr);
    const int dpi = screen.Get() != nullptr ? ::GetDeviceCaps(screen.Get(), LOGPIXELSY) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

bool DialogManagerFollowsDpi(HWND dialog)
{
    // Windows 10 1607 and later; version 2 of the awareness exists from 1703.
    using GetWindowContextCall = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
    using AreEqualCall = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
    static const auto getWindowContext =
        SystemFunction<GetWindowContextCall>(User32(), "GetWindowDpiAwarenessContext");
    static const auto areEqual = SystemFunction<AreEqualCall>(User32(), "AreDpiAwarenessContextsEqual");
    return getWindowContext != nullptr && areEqual != nullptr &&
           areEqual(getWindowContext(dialog), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

HBITMAP LoadBitmapForDpi(std::span<const DrawnBitmap> drawings, UINT dpi)
{
    if (drawings.empty())
        return nullptr;
    const DrawnBitmap* chosen = &drawings.back();
    for (const DrawnBitmap& drawing : drawings) {
        if (drawing.dpi >= dpi) {
            chosen = &drawing;
            break;
        }
    }
    GdiObject<HBITMAP> drawn(static_cast<HBITMAP>(::LoadImageW(
        ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(chosen->resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (drawn.Get() == nullptr || chosen->dpi == dpi)
        return drawn.Detach();
    const SIZE size = SizeOfBitmapResource(drawings.front().resourceId);
    return Resampled(drawn.Get(), ScaleToDpi(size.cx, dpi), ScaleToDpi(size.cy, dpi));
}

void CPicture::Attach(HWND control)
{
    m_hWnd = control;
    m_uShownDpi = kDefaultDpi;
}

void CPicture::ShowFor(UINT dpi)
{
    if (m_hWnd == nullptr || dpi == m_uShownDpi)
        return;
    HBITMAP picture = LoadBitmapForDpi(m_drawings, dpi);
    if (picture == nullptr)
        return;
    Show(picture);
    m_uShownDpi = dpi;
}

void CPicture::Detach()
{
    if (m_hWnd != nullptr && m_bitmap.Get() != nullptr)
        Show(nullptr);
    m_hWnd = nullptr;
}

void CPicture::Show(HBITMAP bitmap)
{
    const auto shown = reinterpret_cast<HBITMAP>(
        ::SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    // What the control showed is the template's picture, which is the
    // program's to free once replaced; a copy the control made of a picture
    // with alpha bytes, which it gives up here; or the picture this object
    // gave it, freed below.
    if (shown != nullptr && shown != m_bitmap.Get())
        ::DeleteObject(shown);
    m_bitmap.Reset(bitmap);
}
