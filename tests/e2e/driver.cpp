// Drives the shipped window program as a user would: agrees to the
// disclaimer, waits for the main window, presses Enter on the Start button,
// which has the focus, answers the library notice, waits for the summary,
// reads the window's texts and result rows, saves screenshots and closes the
// program.
// Prints what it read as UTF-8 lines: "status: ...", "notice: ...",
// "summary: ...", "row: name|result|path". Exit status 0 when every step
// happened in time.
//
//     driver.exe SHOTS_FOLDER

#include "app/resource.h"
#include "app/texts.h"
#include "platform/win_handles.h"
#include "tests/e2e/window_driving.h"

#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kNoticeCaption[] = L"Tovek专杀";

// Item texts of another process's list view, through memory of that process.
std::vector<std::wstring> ReadRows(HWND list)
{
    std::vector<std::wstring> rows;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    const UniqueHandle owner(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
    if (!owner.IsValid())
        return rows;
    const HANDLE process = owner.Get();
    constexpr int kChars = 520;
    auto* remote = static_cast<BYTE*>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int item = 0; item < count; ++item) {
        std::wstring row;
        for (int column = 0; column < 3; ++column) {
            LVITEMW request{};
            request.iSubItem = column;
            request.cchTextMax = kChars;
            request.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
            WriteProcessMemory(process, remote, &request, sizeof request, nullptr);
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(remote));
            wchar_t text[kChars] = {};
            ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof text - sizeof(wchar_t), nullptr);
            row += (column == 0 ? L"" : L"|") + std::wstring(text);
        }
        rows.push_back(row);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return rows;
}

int Fail(const char* what)
{
    std::printf("driver: %s\n", what);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY); // "\n" line ends for the script that reads them
    if (argc != 2)
        return Fail("usage: driver.exe SHOTS_FOLDER");
    const std::wstring shots = argv[1];

    HWND disclaimer = WaitForDialogWith(IDC_BTN_AGREE, 30000);
    if (disclaimer == nullptr)
        return Fail("no disclaimer");
    Sleep(500);
    SaveScreenshot(disclaimer, nullptr, shots + L"\\disclaimer.bmp");
    PostMessageW(GetDlgItem(disclaimer, IDC_BTN_AGREE), BM_CLICK, 0, 0);

    HWND main = WaitForDialog([](HWND window) { return HasCaption(window, kMainCaption); }, 30000);
    if (main == nullptr)
        return Fail("no main window");
    Sleep(700); // let it paint
    PrintLine("status", TextOf(GetDlgItem(main, IDC_STATIC_STATUS)));
    PrintLine("counts", TextOf(GetDlgItem(main, IDC_STATIC_COUNTS)));
    SaveScreenshot(main, nullptr, shots + L"\\idle.bmp");

    if (PressKey(main, VK_RETURN) != GetDlgItem(main, IDC_BTN_START))
        return Fail("the Start button does not have the focus");
    HWND notice = WaitForDialog([](HWND window) { return HasCaption(window, kNoticeCaption); }, 30000);
    if (notice == nullptr)
        return Fail("no library notice");
    PrintLine("notice", TextOf(GetDlgItem(notice, 0xFFFF)));
    PostMessageW(notice, WM_COMMAND, IDOK, 0);

    HWND summary = WaitForDialog([](HWND window) { return HasCaption(window, kSummaryCaption); }, 240000);
    if (summary == nullptr)
        return Fail("no summary");
    Sleep(500);
    PrintLine("summary", TextOf(GetDlgItem(summary, 0xFFFF)));
    PrintLine("summary button", TextOf(GetDlgItem(summary, IDOK)));
    SaveScreenshot(main, summary, shots + L"\\summary.bmp");
    PostMessageW(summary, WM_COMMAND, IDOK, 0);
    Sleep(500);

    PrintLine("status", TextOf(GetDlgItem(main, IDC_STATIC_STATUS)));
    PrintLine("counts", TextOf(GetDlgItem(main, IDC_STATIC_COUNTS)));
    for (const std::wstring& row : ReadRows(GetDlgItem(main, IDC_LIST_RESULT)))
        PrintLine("row", row);
    SaveScreenshot(main, nullptr, shots + L"\\finished.bmp");

    PostMessageW(GetDlgItem(main, IDC_BTN_ABOUT), BM_CLICK, 0, 0);
    HWND about = WaitForDialogWith(IDC_BTN_ABOUT_OK, 30000);
    if (about == nullptr)
        return Fail("no About box");
    Sleep(500);
    SaveScreenshot(about, nullptr, shots + L"\\about.bmp");
    PostMessageW(GetDlgItem(about, IDC_BTN_ABOUT_OK), BM_CLICK, 0, 0);
    Sleep(300);

    const OwnerProcess program(main);
    PostMessageW(main, WM_CLOSE, 0, 0);
    return program.WaitForEnd(30000) ? 0 : Fail("the program did not end after its window was closed");
}
