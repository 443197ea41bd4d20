// Times a full scan of the shipped window program as a user starts it:
// agrees to the disclaimer, clicks Start, and waits for the summary box.
// Meanwhile it asks the main window for an answer every 100 ms, as a click
// would, and keeps the longest wait. Prints, as UTF-8 lines:
//     seconds: S          from the click on Start to the summary box
//     summary: TEXT       the summary box's text
//     counts: TEXT        the counts line after the box is closed
//     longest answer ms: N
//     longest answer at s: S
//     server wakes: N     the Wine server's context switches meanwhile, when
//                         TOVEK_SERVER_PID names it
// When TOVEK_DRIVER_READY names a file, the driver writes it once the window
// is ready and clicks Start only after it is gone: the bench empties the
// system's caches meanwhile.
// Exit status 0 when every step happened in time.
//
//     window_driver.exe

#include "app/resource.h"
#include "app/texts.h"
#include "tests/e2e/window_driving.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// FindWindow reads the captions the system keeps, without a message to the
// program: the driver must not cost the program it times.
HWND FindSummary()
{
    HWND box = FindWindowW(L"#32770", kSummaryCaption);
    return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

// The context switches of the host process `pid`, through Wine's view of
// the host's files; -1 when they cannot be read.
long long ContextSwitches(const std::wstring& pid)
{
    if (pid.empty())
        return -1;
    FILE* status = _wfopen((L"\\\\?\\unix\\proc\\" + pid + L"\\status").c_str(), L"rb");
    if (status == nullptr)
        return -1;
    long long total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        long long count = 0;
        if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &count) == 1 ||
            std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &count) == 1)
            total += count;
    }
    std::fclose(status);
    return total;
}

// Writes the file TOVEK_DRIVER_READY names, if any, and waits until it is
// removed; false when it stays for a minute.
bool WaitUntilBenchReady()
{
    wchar_t ready[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"TOVEK_DRIVER_READY", ready, MAX_PATH) == 0)
        return true;
    HANDLE file = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    for (int waited = 0; GetFileAttributesW(ready) != INVALID_FILE_ATTRIBUTES; waited += 20) {
        if (waited >= 60000)
            return false;
        Sleep(20);
    }
    return true;
}

int Fail(const char* what)
{
    std::printf("driver: %s\n", what);
    return 1;
}

} // namespace

int wmain()
{
    _setmode(_fileno(stdout), _O_BINARY);
    HWND disclaimer = WaitForDialogWith(IDC_BTN_AGREE, 60000);
    if (disclaimer == nullptr)
        return Fail("no disclaimer");
    PostMessageW(GetDlgItem(disclaimer, IDC_BTN_AGREE), BM_CLICK, 0, 0);
    HWND main = WaitForDialog([](HWND window) { return HasCaption(window, kMainCaption); }, 60000);
    if (main == nullptr)
        return Fail("no main window");
    Sleep(1000); // the start-up and its update check settle
    if (!WaitUntilBenchReady())
        return Fail("the ready file stayed for a minute");

    wchar_t pid[32] = {};
    GetEnvironmentVariableW(L"TOVEK_SERVER_PID", pid, 32);
    const long long switchesBefore = ContextSwitches(pid);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    PostMessageW(GetDlgItem(main, IDC_BTN_START), BM_CLICK, 0, 0);
    HWND summary = nullptr;
    double longestAnswer = 0;
    double longestAnswerAt = 0;
    LARGE_INTEGER lastAsked = start;
    for (;;) {
        summary = FindSummary();
        if (summary != nullptr)
            break;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (Seconds(start, now) > 1800)
            return Fail("no summary within half an hour");
        if (Seconds(lastAsked, now) >= 0.1) {
            // What a click costs the window to notice, without clicking.
            DWORD_PTR result = 0;
            LARGE_INTEGER asked;
            QueryPerformanceCounter(&asked);
            SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
            LARGE_INTEGER answered;
            QueryPerformanceCounter(&answered);
            if (std::getenv("TOVEK_DRIVER_VERBOSE") != nullptr && Seconds(asked, answered) > 0.05)
                std::fprintf(stderr, "slow answer: %.0f ms at %.3f s\n", Seconds(asked, answered) * 1000,
                             Seconds(start, asked));
            if (Seconds(asked, answered) > longestAnswer) {
                longestAnswer = Seconds(asked, answered);
                longestAnswerAt = Seconds(start, asked);
            }
            lastAsked = answered;
        }
        Sleep(20);
    }
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    const long long switchesAfter = ContextSwitches(pid);

    std::printf("seconds: %.3f\n", Seconds(start, end));
    PrintLine("summary", TextOf(GetDlgItem(summary, 0xFFFF)));
    PostMessageW(summary, WM_COMMAND, IDOK, 0);
    Sleep(300);
    PrintLine("counts", TextOf(GetDlgItem(main, IDC_STATIC_COUNTS)));
    std::printf("longest answer ms: %.0f\n", longestAnswer * 1000);
    std::printf("longest answer at s: %.3f\n", longestAnswerAt);
    if (switchesBefore >= 0 && switchesAfter >= 0)
        std::printf("server wakes: %lld\n", switchesAfter - switchesBefore);

    const OwnerProcess program(main);
    PostMessageW(main, WM_CLOSE, 0, 0);
    return program.WaitForEnd(60000) ? 0 : Fail("the program did not end");
}
