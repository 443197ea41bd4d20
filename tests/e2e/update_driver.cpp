// Drives the shipped window program through its disclaimer, its About box
// and its update notification, one step per argument, in order:
//
//     update_driver.exe PROGRAM STEP...
//
// PROGRAM is the Windows path the program runs from; only its own windows
// count, whatever else is on the desktop. The steps:
//
//     agree, escape    answer the disclaimer with Agree, or with Escape
//     give-up          check that the main window behind the disclaimer is
//                      hidden and has no columns yet, press Give up, wait for
//                      the program to end without that window ever showing;
//                      prints "exit: N"
//     main             wait for the main window to show; prints its status
//                      line and its number of columns
//     blinks           the About button alternates between the last
//                      animation frame (a blue face) and its own grey look
//     steady MS        the About button keeps its grey look for MS ms
//     about-ok, about-escape
//                      open the About box from the main window and close it
//                      with its OK button, or with Escape
//     caption          prints "caption: " and the About button's caption
//     wait-file PATH   wait for a file to exist
//     write PATH TEXT  create a file holding TEXT
//     close            close the main window, wait for the program to end;
//                      prints "exit: N"
//
// Prints "ok: STEP" after each step. At the first failure it prints
// "driver: ..." and a screenshot goes to failure.bmp beside the program, the
// program is ended and the exit status is 1. The first blue face seen is
// saved as blink.bmp beside the program.

#include "app/resource.h"
#include "platform/win_handles.h"
#include "tests/support/utf8.h"
#include "tests/e2e/window_driving.h"

#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr DWORD kWindowTimeoutMs = 20000;
constexpr DWORD kSampleMs = 25;

std::wstring g_program; // as the program's process reports its image
std::wstring g_folder;  // of the program, with the final backslash
HWND g_main = nullptr;
HWND g_seen = nullptr; // any window of the program, to end it on failure

bool OfProgram(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.IsValid())
        return false;
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    return QueryFullProcessImageNameW(process.Get(), 0, image, &size) && _wcsicmp(image, g_program.c_str()) == 0;
}

HWND WaitForOwnDialog(const std::function<bool(HWND)>& wanted)
{
    HWND found = WaitForDialog([&](HWND window) { return OfProgram(window) && wanted(window); }, kWindowTimeoutMs);
    if (found != nullptr)
        g_seen = found;
    return found;
}

HWND WaitForDisclaimer()
{
    return WaitForOwnDialog([](HWND window) { return ShowsControl(window, IDC_BTN_AGREE); });
}

int ColumnCount(HWND main)
{
    auto header = reinterpret_cast<HWND>(SendMessageW(GetDlgItem(main, IDC_LIST_RESULT), LVM_GETHEADER, 0, 0));
    return header == nullptr ? 0 : static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
}

bool WaitUntilGone(HWND window, DWORD timeoutMs)
{
    for (DWORD waited = 0; IsWindow(window); waited += 20) {
        if (waited >= timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

enum class Look { BlueFace, Grey, Other };

// What the screen shows of the About button at two points of its face, left
// and right of its caption and clear of its focus rectangle.
Look AboutButtonLook()
{
    HWND button = GetDlgItem(g_main, IDC_BTN_ABOUT);
    RECT client;
    GetClientRect(button, &client);
    POINT points[] = {{7, client.bottom / 2}, {client.right - 8, client.bottom / 2}};
    const WindowDC screen(nullptr);
    bool blue = true;
    bool grey = true;
    for (POINT& point : points) {
        ClientToScreen(button, &point);
        const COLORREF colour = GetPixel(screen.Get(), point.x, point.y);
        const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
        blue = blue && b >= r + 80 && b >= g + 40;
        grey = grey && std::max({r, g, b}) - std::min({r, g, b}) <= 24 && r >= 128;
    }
    return blue ? Look::BlueFace : grey ? Look::Grey : Look::Other;
}

// Blue face, grey, blue face again, within four seconds: at 500 ms a tick
// that takes two seconds at most.
bool Blinks()
{
    int changesToBlue = 0;
    bool greySinceBlue = true;
    for (DWORD waited = 0; waited < 4000; waited += kSampleMs) {
        const Look look = AboutButtonLook();
        if (look == Look::BlueFace && greySinceBlue) {
            if (++changesToBlue == 1)
                SaveScreenshot(g_main, nullptr, g_folder + L"blink.bmp");
            if (changesToBlue == 2)
                return true;
            greySinceBlue = false;
        } else if (look == Look::Grey) {
            greySinceBlue = true;
        }
        Sleep(kSampleMs);
    }
    return false;
}

bool StaysGrey(DWORD periodMs)
{
    for (DWORD waited = 0; waited < periodMs; waited += kSampleMs) {
        if (AboutButtonLook() != Look::Grey)
            return false;
        Sleep(kSampleMs);
    }
    return true;
}

bool WaitForFile(const std::wstring& path)
{
    for (DWORD waited = 0; GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 20) {
        if (waited >= 10000)
            return false;
        Sleep(20);
    }
    return true;
}

bool WriteTextFile(const std::wstring& path, const std::wstring& text)
{
    const UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return false;
    const std::string content = ToUtf8(text);
    DWORD written = 0;
    return WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

bool OpenAndCloseAbout(bool withEscape)
{
    PostMessageW(GetDlgItem(g_main, IDC_BTN_ABOUT), BM_CLICK, 0, 0);
    HWND about = WaitForOwnDialog([](HWND window) {
        return ShowsControl(window, IDC_BTN_ABOUT_OK) && GetWindow(window, GW_OWNER) == g_main;
    });
    if (about == nullptr)
        return false;
    Sleep(200);
    if (withEscape)
        PressKey(about, VK_ESCAPE);
    else
        PostMessageW(GetDlgItem(about, IDC_BTN_ABOUT_OK), BM_CLICK, 0, 0);
    return WaitUntilGone(about, 5000);
}

bool GiveUp()
{
    HWND disclaimer = WaitForDisclaimer();
    if (disclaimer == nullptr)
        return false;
    HWND owner = GetWindow(disclaimer, GW_OWNER);
    if (owner == nullptr || !HasCaption(owner, kMainCaption) || IsWindowVisible(owner) || ColumnCount(owner) != 0) {
        std::printf("driver: the disclaimer is not owned by the hidden main window without columns\n");
        return false;
    }
    const OwnerProcess program(disclaimer);
    PostMessageW(GetDlgItem(disclaimer, IDC_BTN_GIVEUP), BM_CLICK, 0, 0);
    DWORD exitCode = 0;
    for (DWORD waited = 0; !program.WaitForEnd(20, &exitCode); waited += 20) {
        if (IsWindowVisible(owner) || waited >= 10000) {
            std::printf("driver: the main window showed, or the program went on\n");
            return false;
        }
    }
    std::printf("exit: %lu\n", exitCode);
    g_seen = nullptr;
    return true;
}

bool Close()
{
    const OwnerProcess program(g_main);
    PostMessageW(g_main, WM_CLOSE, 0, 0);
    DWORD exitCode = 0;
    if (!program.WaitForEnd(10000, &exitCode))
        return false;
    std::printf("exit: %lu\n", exitCode);
    g_seen = nullptr;
    return true;
}

int Fail(const std::wstring& step)
{
    PrintLine("driver: failed at", step);
    if (g_main != nullptr && IsWindow(g_main))
        SaveScreenshot(g_main, nullptr, g_folder + L"failure.bmp");
    if (g_seen != nullptr)
        OwnerProcess(g_seen).Terminate();
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY); // "\n" line ends for the script that reads them
    if (argc < 2) {
        std::printf("usage: update_driver.exe PROGRAM STEP...\n");
        return 2;
    }
    g_program = argv[1];
    g_folder = g_program.substr(0, g_program.rfind(L'\\') + 1);

    for (int index = 2; index < argc; ++index) {
        const std::wstring step = argv[index];
        auto argument = [&]() -> std::wstring { return index + 1 < argc ? argv[++index] : L""; };
        bool done = false;
        if (step == L"agree" || step == L"escape") {
            HWND disclaimer = WaitForDisclaimer();
            if (disclaimer != nullptr) {
                Sleep(200);
                if (step == L"agree")
                    PostMessageW(GetDlgItem(disclaimer, IDC_BTN_AGREE), BM_CLICK, 0, 0);
                else
                    PressKey(disclaimer, VK_ESCAPE);
                done = WaitUntilGone(disclaimer, 5000);
            }
        } else if (step == L"give-up") {
            done = GiveUp();
        } else if (step == L"main") {
            g_main = WaitForOwnDialog([](HWND window) {
                return IsWindowVisible(window) && HasCaption(window, kMainCaption);
            });
            if (g_main != nullptr) {
                Sleep(300); // its first paint
                PrintLine("status", TextOf(GetDlgItem(g_main, IDC_STATIC_STATUS)));
                std::printf("columns: %d\n", ColumnCount(g_main));
                done = true;
            }
        } else if (step == L"blinks") {
            done = g_main != nullptr && Blinks();
        } else if (step == L"steady") {
            done = g_main != nullptr && StaysGrey(static_cast<DWORD>(_wtoi(argument().c_str())));
        } else if (step == L"about-ok" || step == L"about-escape") {
            done = g_main != nullptr && OpenAndCloseAbout(step == L"about-escape");
        } else if (step == L"caption") {
            done = g_main != nullptr;
            if (done)
                PrintLine("caption", TextOf(GetDlgItem(g_main, IDC_BTN_ABOUT)));
        } else if (step == L"wait-file") {
            done = WaitForFile(argument());
        } else if (step == L"write") {
            const std::wstring path = argument();
            done = WriteTextFile(path, argument());
        } else if (step == L"close") {
            done = g_main != nullptr && Close();
        }
        if (!done)
            return Fail(step);
        PrintLine("ok", step);
    }
    return 0;
}
