#pragma once

// What the drivers of the shipped window program share: finding its dialogs
// from another process, reading their texts, printing what they read and
// saving what the screen shows.

#include <windows.h>

#include <functional>
#include <string>

// The caption of the program's main window.
inline constexpr wchar_t kMainCaption[] = L"Tovek病毒专杀工具（v1.5）";

// Prints "label: text" as one UTF-8 line on the standard output.
void PrintLine(const char* label, const std::wstring& text);

std::wstring TextOf(HWND window);

// The first top-level dialog, shown or hidden, for which `wanted` holds,
// looked for every 50 ms until `timeoutMs` has passed; null when none came.
HWND WaitForDialog(const std::function<bool(HWND)>& wanted, DWORD timeoutMs);

bool HasCaption(HWND window, const wchar_t* caption);

// Shown and holding control `controlId`: how a captionless dialog (the
// disclaimer, the About box) is known.
bool ShowsControl(HWND window, int controlId);

// WaitForDialog for a shown dialog with control `controlId`.
HWND WaitForDialogWith(int controlId, DWORD timeoutMs);

// A key as the user presses it: posted to the control of `dialog` that has
// the focus (the dialog itself when none has), so that it goes through the
// dialog's own message loop. Returns the control it went to.
HWND PressKey(HWND dialog, UINT key);

// The process that owns a window, opened while the window exists, so that
// its end can be waited for after the window has gone.
class OwnerProcess {
public:
    explicit OwnerProcess(HWND window);
    ~OwnerProcess();
    OwnerProcess(const OwnerProcess&) = delete;
    OwnerProcess& operator=(const OwnerProcess&) = delete;

    // False when it has not ended within `timeoutMs`; its exit code goes to
    // `exitCode` when given.
    bool WaitForEnd(DWORD timeoutMs, DWORD* exitCode = nullptr) const;
    // Ends it at once; for a driver that gives up, so that nothing waits for
    // a program left open.
    void Terminate() const;

private:
    HANDLE m_hProcess = nullptr;
};

// Writes what the screen shows of `window` (and of `also`, when given) as a
// 24-bit BMP file.
void SaveScreenshot(HWND window, HWND also, const std::wstring& path);
