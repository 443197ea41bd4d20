#include "platform/interrupt.h"

#include <atomic>
#include <csignal>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#if defined(_WIN32)
// Set when the run is over, so that a handler that holds the process open
// for it can let it end.
HANDLE RunEndedEvent()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// The console's window closing, or the system shutting down, ends the
// process as soon as the handler returns: it holds the process until the
// run has finished its file and written its summary, within the few seconds
// Windows allows. A user logging off is not a reason: a run under a service
// account is told of every user's logoff.
constexpr DWORD kClosingGraceMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (g_interrupted.exchange(true))
            return FALSE; // the second time: the default handler ends the process
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_interrupted.store(true);
        WaitForSingleObject(RunEndedEvent(), kClosingGraceMs);
        return TRUE;
    default:
        return FALSE;
    }
}

// A stop asked for as other programs ask one: `taskkill` without /F, the
// Task Scheduler's End and the management tools that use them close the
// program's windows. A console program has none, so it gets one, never shown,
// on a thread of its own that turns the close into a stop between files.
LRESULT CALLBACK StopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        g_interrupted.store(true);
        return 0;
    case WM_QUERYENDSESSION:
        g_interrupted.store(true);
        return TRUE;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

DWORD WINAPI StopWindowThread(void*)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = StopWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"tovekscan stop request";
    if (RegisterClassW(&windowClass) == 0)
        return 1;
    if (CreateWindowExW(0, windowClass.lpszClassName, L"tovekscan", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                        instance, nullptr) == nullptr)
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
#else
extern "C" void OnSignal(int)
{
    g_interrupted.store(true);
}
#endif

} // namespace

void StopOnInterrupt()
{
#if defined(_WIN32)
    RunEndedEvent();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    if (const HANDLE thread = CreateThread(nullptr, 0, StopWindowThread, nullptr, 0, nullptr))
        CloseHandle(thread);
#else
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // The first signal only sets the flag; the next one finds the default
    // action back in place.
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
#endif
}

bool InterruptRequested()
{
    return g_interrupted.load(std::memory_order_relaxed);
}

void RunEnded()
{
#if defined(_WIN32)
    SetEvent(RunEndedEvent());
#endif
}
