/*
 * Helpers that the end-to-end drivers share to find, read and operate another process's dialogs
 * from outside it. WaitForDialog polls every top-level dialog-class window every 50 ms through
 * EnumWindows, passing a DialogSearch as the callback context, so each caller filters with its own
 * predicate; HasCaption, ShowsControl and WaitForDialogWith are built on it. OwnerProcess holds a
 * handle to the process that owns a window, so a driver can wait for it to end or kill it.
 * SaveScreenshot writes what the screen shows as a 24-bit BMP, and PressKey posts keystrokes to
 * the focused control.
 */
#include "tests/e2e/window_driving.h"

#include "platform/win_handles.h"
#include "tests/support/utf8.h"

#include <cstdio>
#include <vector>

void PrintLine(const char* label, const std::wstring& text)
{
    std::printf("%s: %s\n", label, ToUtf8(text).c_str());
    // Flushed at once, so a reader of the output sees each line as soon as it is printed.
    std::fflush(stdout);
}

std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = {};
    // Text longer than 1023 characters is cut off, and a window that gives no text leaves the
    // result empty.
    SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

namespace {

struct DialogSearch {
    const std::function<bool(HWND)>* wanted;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<DialogSearch*>(context);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // Only dialog-class windows reach the predicate; returning FALSE ends the enumeration at the
    // first match.
    if (std::wstring(className) == L"#32770" && (*search->wanted)(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND WaitForDialog(const std::function<bool(HWND)>& wanted, DWORD timeoutMs)
{
    for (DWORD waited = 0;; waited += 50) {
        DialogSearch search{&wanted, nullptr};
        EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
        // The search runs once more when the time is up, so a timeout of 0 still makes one check;
        // 30000 ms gives 601 searches plus their own running time.
        if (search.found != nullptr || waited >= timeoutMs)
            return search.found;
        Sleep(50);
    }
}

bool HasCaption(HWND window, const wchar_t* caption)
{
    return TextOf(window) == caption;
}

bool ShowsControl(HWND window, int controlId)
{
    // A hidden dialog does not count, so a hidden window that holds the same control does not
    // match.
    return IsWindowVisible(window) && GetDlgItem(window, controlId) != nullptr;
}

HWND WaitForDialogWith(int controlId, DWORD timeoutMs)
{
    return WaitForDialog([controlId](HWND window) { return ShowsControl(window, controlId); }, timeoutMs);
}

OwnerProcess::OwnerProcess(HWND window)
{
    DWORD pid = 0;
    // With a null window or a failed lookup the handle stays null; WaitForEnd then returns false
    // and Terminate does nothing.
    if (window != nullptr && GetWindowThreadProcessId(window, &pid) != 0)
        m_hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
}

OwnerProcess::~OwnerProcess()
{
    if (m_hProcess != nullptr)
        CloseHandle(m_hProcess);
}

bool OwnerProcess::WaitForEnd(DWORD timeoutMs, DWORD* exitCode) const
{
    // A time-out or a failed wait returns false and leaves exitCode untouched.
    if (m_hProcess == nullptr || WaitForSingleObject(m_hProcess, timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode != nullptr)
        GetExitCodeProcess(m_hProcess, exitCode);
    return true;
}

void OwnerProcess::Terminate() const
{
    if (m_hProcess != nullptr)
        TerminateProcess(m_hProcess, 99);
}

void SaveScreenshot(HWND window, HWND also, const std::wstring& path)
{
    RECT area;
    GetWindowRect(window, &area);
    if (also != nullptr) {
        RECT other;
        GetWindowRect(also, &other);
        // With a second window, the capture covers the smallest rectangle holding both, such as
        // the main window together with a box placed over it.
        UnionRect(&area, &area, &other);
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const WindowDC screen(nullptr);
    const MemoryDC memory(screen.Get());
    const GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(screen.Get(), width, height));
    {
        const SelectedObject drawnInto(memory.Get(), bitmap.Get());
        // Copies whatever the screen shows in that area, including any window that covers it.
        BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), area.left, area.top, SRCCOPY);
    }

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A positive height stores the rows bottom-up, the order a BMP file uses.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Each row is padded to a multiple of 4 bytes: a width of 313 gives 939 bytes, rounded up to
    // 940.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(stride * static_cast<DWORD>(height));
    // GetDIBits wants the bitmap selected into no context.
    GetDIBits(memory.Get(), bitmap.Get(), 0, static_cast<UINT>(height), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    // No palette follows the headers, so the pixels start right after them.
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    if (FILE* out = _wfopen(path.c_str(), L"wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&header, sizeof header, 1, out);
        std::fwrite(pixels.data(), 1, pixels.size(), out);
        std::fclose(out);
    }
}

HWND PressKey(HWND dialog, UINT key)
{
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    // Falls back to the dialog itself when the focus is unknown or lies outside this dialog.
    HWND target = dialog;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread) && thread.hwndFocus != nullptr &&
        IsChild(dialog, thread.hwndFocus))
        target = thread.hwndFocus;
    // The scan code goes in bits 16 to 23 and repeat count 1 in the low word; the key-up also sets
    // bits 30 and 31, the previous-state and transition flags.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, 0)) << 16;
    PostMessageW(target, WM_KEYDOWN, key, 1 | scan);
    PostMessageW(target, WM_KEYUP, key, 1 | scan | (LPARAM{3} << 30));
    // Returns the window the keys were posted to, so a caller can check which control had the
    // focus.
    return target;
}
