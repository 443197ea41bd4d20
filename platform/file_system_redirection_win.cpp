/*
 * Turns off WOW64 file-system redirection for a scope, and tells which paths that redirection
 * would send elsewhere. Each FileSystemRedirectionOff links itself to the thread's previous
 * innermost guard through m_outer, and puts that guard back when it ends, so guards on one thread
 * must end in the reverse order they were made. A FileSystemRedirectionOn walks the chain to the
 * outermost guard, reverts to the state saved there, and disables redirection again when it ends.
 * IsRedirectedPath tests a path against the system folder and two paths under the Windows folder.
 */
#include "platform/file_system_redirection.h"

#include <windows.h>

#include <string>

namespace {

// The innermost FileSystemRedirectionOff of this thread.
thread_local FileSystemRedirectionOff* t_innermost = nullptr;

// Only a 32-bit program on 64-bit Windows is redirected.
bool IsRedirectedProgram()
{
    // A 64-bit build is never redirected, so the query is skipped at compile time.
    if constexpr (sizeof(void*) != 4)
        return false;
    // The query runs once per process, and the answer is kept for later calls.
    static const bool wow64 = [] {
        BOOL running = FALSE;
        return IsWow64Process(GetCurrentProcess(), &running) && running;
    }();
    return wow64;
}

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

// `path` is `folder` or lies below it.
bool IsAtOrBelow(std::wstring_view path, std::wstring_view folder)
{
    // With folder "C:\Windows\System32", "c:\windows\system32\x.dll" matches, but
    // "C:\Windows\System32x" does not, because the character after the prefix must be a backslash.
    if (folder.empty() || path.size() < folder.size() || !EqualIgnoringCase(path.substr(0, folder.size()), folder))
        return false;
    return path.size() == folder.size() || path[folder.size()] == L'\\';
}

std::wstring SystemFolder(UINT (WINAPI* query)(LPWSTR, UINT))
{
    wchar_t folder[MAX_PATH + 1] = {};
    // Zero is a failure, and a length above MAX_PATH means the buffer was too small. Either case
    // gives an empty folder, which IsAtOrBelow never matches.
    const UINT length = query(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return {};
    std::wstring result(folder, length);
    // Trailing backslashes are dropped so that the folder can be compared against paths that have
    // exactly one separator after it.
    while (!result.empty() && result.back() == L'\\')
        result.pop_back();
    return result;
}

} // namespace

FileSystemRedirectionOff::FileSystemRedirectionOff() : m_outer(t_innermost)
{
    // m_off records whether this guard changed the state; only then does the destructor revert it.
    if (IsRedirectedProgram())
        m_off = Wow64DisableWow64FsRedirection(&m_previous) != FALSE;
    t_innermost = this;
}

FileSystemRedirectionOff::~FileSystemRedirectionOff()
{
    if (m_off)
        Wow64RevertWow64FsRedirection(m_previous);
    t_innermost = m_outer;
}

FileSystemRedirectionOn::FileSystemRedirectionOn()
{
    // The outermost of the thread's guards holds the state from before any
    // of them: that is the one to go back to.
    FileSystemRedirectionOff* outermost = t_innermost;
    while (outermost != nullptr && outermost->m_outer != nullptr)
        outermost = outermost->m_outer;
    if (outermost == nullptr || !outermost->m_off)
        return;
    // m_off keeps the guard whose saved state was restored, so the destructor can disable
    // redirection again and store the new previous value back in that guard.
    if (Wow64RevertWow64FsRedirection(outermost->m_previous))
        m_off = outermost;
}

FileSystemRedirectionOn::~FileSystemRedirectionOn()
{
    if (m_off != nullptr)
        Wow64DisableWow64FsRedirection(&m_off->m_previous);
}

bool IsRedirectedPath(NativePathView path)
{
    if (!IsRedirectedProgram())
        return false;
    constexpr std::wstring_view kExtended = L"\\\\?\\";
    // The extended-length prefix is taken off, so "\\?\C:\Windows\System32" compares like
    // "C:\Windows\System32".
    if (path.starts_with(kExtended))
        path.remove_prefix(kExtended.size());
    static const std::wstring windows = SystemFolder(GetSystemWindowsDirectoryW);
    static const std::wstring system = SystemFolder(GetSystemDirectoryW);
    return IsAtOrBelow(path, system) || IsAtOrBelow(path, windows + L"\\lastgood\\system32") ||
           EqualIgnoringCase(path, windows + L"\\regedit.exe");
}
