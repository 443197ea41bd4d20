#include "platform/fault_guard.h"

#include <cerrno>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace {

// The guarded range of this thread; a fault elsewhere is somebody else's.
struct Guard {
    uintptr_t begin;
    uintptr_t end;
    sigjmp_buf resume;
};

thread_local Guard* t_guard = nullptr;
struct sigaction g_previousBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context)
{
    Guard* guard = t_guard;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (guard != nullptr && address >= guard->begin && address < guard->end)
        siglongjmp(guard->resume, 1);

    // Not ours: hand it on as if this handler were never installed.
    if (g_previousBusAction.sa_flags & SA_SIGINFO) {
        g_previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousBusAction.sa_handler != SIG_IGN && g_previousBusAction.sa_handler != SIG_DFL) {
        g_previousBusAction.sa_handler(signal);
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallHandlerOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusAction);
    });
}

} // namespace

bool RunGuarded(const void* begin, size_t length, void (*body)(void*), void* context)
{
    InstallHandlerOnce();
    Guard guard{};
    guard.begin = reinterpret_cast<uintptr_t>(begin);
    guard.end = guard.begin + length;
    Guard* volatile const outer = t_guard;
    // The handler runs with SA_NODEFER, so SIGBUS is never blocked when it
    // jumps back: the mask needs no saving, which spares a system call on
    // every file checked.
    if (sigsetjmp(guard.resume, 0) != 0) {
        t_guard = outer;
        return false;
    }
    t_guard = &guard;
    body(context);
    t_guard = outer;
    return true;
}

int ReadFaultError()
{
    return EIO;
}
