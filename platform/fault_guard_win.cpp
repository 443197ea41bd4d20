#include "platform/fault_guard.h"

#include <windows.h>

#include <cstdint>

namespace {

// The guarded range of one thread. The fault handler does not unwind from
// inside the exception dispatcher: it lets the dispatcher resume the thread
// in ResumeAfterFault, on a small stack inside this record, and that jumps
// back to RunGuarded as an ordinary function would.
struct Guard {
    uintptr_t begin;
    uintptr_t end;
    void* resume[5]; // __builtin_setjmp buffer
    alignas(16) unsigned char stack[1024];
};

// A TLS slot rather than thread_local: the handler runs inside the exception
// dispatcher, where the emulated thread_local of this runtime may allocate.
DWORD TlsSlot()
{
    static const DWORD slot = TlsAlloc();
    return slot;
}

[[noreturn]] __attribute__((noinline)) void ResumeAfterFault()
{
    auto* guard = static_cast<Guard*>(TlsGetValue(TlsSlot()));
    __builtin_longjmp(guard->resume, 1);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR &&
        record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    auto* guard = static_cast<Guard*>(TlsGetValue(TlsSlot()));
    if (guard == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;

    // An in-page error can only come from a mapped file, and while the guard
    // is up this thread touches no other; an access violation must name an
    // address inside the range.
    if (record->NumberParameters >= 2) {
        const uintptr_t address = record->ExceptionInformation[1];
        if (address < guard->begin || address >= guard->end)
            return EXCEPTION_CONTINUE_SEARCH;
    } else if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR) {
        return EXCEPTION_CONTINUE_SEARCH;
    }

    CONTEXT* context = info->ContextRecord;
    const auto top = reinterpret_cast<uintptr_t>(guard->stack + sizeof guard->stack);
    // As if ResumeAfterFault had been called: the return address's slot below
    // a 16-byte aligned top.
    const uintptr_t stackPointer = (top & ~uintptr_t{15}) - sizeof(void*);
    const auto resume = reinterpret_cast<uintptr_t>(&ResumeAfterFault);
#if defined(_WIN64)
    context->Rsp = stackPointer;
    context->Rip = resume;
#else
    context->Esp = static_cast<DWORD>(stackPointer);
    context->Eip = static_cast<DWORD>(resume);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallHandlerOnce()
{
    static const bool installed = [] {
        TlsSlot();
        return AddVectoredExceptionHandler(1, OnException) != nullptr;
    }();
    (void)installed;
}

} // namespace

bool RunGuarded(const void* begin, size_t length, void (*body)(void*), void* context)
{
    InstallHandlerOnce();
    Guard guard{};
    guard.begin = reinterpret_cast<uintptr_t>(begin);
    guard.end = guard.begin + length;
    void* volatile const outer = TlsGetValue(TlsSlot());
    if (__builtin_setjmp(guard.resume) != 0) {
        TlsSetValue(TlsSlot(), outer);
        return false;
    }
    TlsSetValue(TlsSlot(), &guard);
    body(context);
    TlsSetValue(TlsSlot(), outer);
    return true;
}

int ReadFaultError()
{
    return ERROR_READ_FAULT;
}
