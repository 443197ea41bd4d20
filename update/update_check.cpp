#include "update/update_check.h"

#include "platform/win_handles.h"

#include <shellapi.h>

#include <cwchar>

namespace {

constexpr wchar_t kUpdaterName[] = L"kzupdate.exe";
constexpr wchar_t kCommandPrefix[] = L"kzupdate.exe R51738604 v1.5 ";
constexpr size_t kCommandLineUnits = 260; // terminator included
constexpr size_t kPathPartUnits = 256;    // file name or extension, terminator included
// The maker's download page on its tools server: backslashes, as the
// address has always been written.
constexpr wchar_t kDownloadPage[] = L"http:\\\\tools.example.com\\R51738604";

} // namespace

bool BuildUpdaterCommandLine(const wchar_t* modulePath, std::wstring& commandLine)
{
    wchar_t drive[3] = {};
    wchar_t directory[kPathPartUnits] = {};
    wchar_t name[kPathPartUnits] = {};
    wchar_t extension[kPathPartUnits] = {};
    if (_wsplitpath_s(modulePath, drive, 3, directory, kPathPartUnits, name, kPathPartUnits, extension,
                      kPathPartUnits) != 0)
        return false;
    std::wstring line = kCommandPrefix;
    line += name;
    line += extension;
    if (line.size() >= kCommandLineUnits)
        return false;
    commandLine = line;
    return true;
}

// The updater beside this program, by its full path. A program left under
// the same name in the current folder, or in a folder on PATH, is never run.
bool UpdaterProgramPath(const wchar_t* modulePath, std::wstring& programPath)
{
    const std::wstring module(modulePath);
    const size_t cut = module.find_last_of(L"\\/");
    if (cut == std::wstring::npos)
        return false;
    programPath = module.substr(0, cut + 1) + kUpdaterName;
    return true;
}

std::optional<DWORD> RunUpdater()
{
    wchar_t modulePath[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    std::wstring commandLine;
    std::wstring program;
    if (!BuildUpdaterCommandLine(modulePath, commandLine) || !UpdaterProgramPath(modulePath, program))
        return std::nullopt;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &started))
        return std::nullopt;
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.Get(), &exitCode);
    return exitCode;
}

DWORD WINAPI UpdateCheckThreadProc(void* window)
{
    const std::optional<DWORD> exitCode = RunUpdater();
    if (!exitCode)
        return 0;
    if (*exitCode == kUpdatePending) {
        // The window starts its blink on its own thread; a window that is
        // gone by now simply never receives this.
        ::PostMessageW(static_cast<HWND>(window), WM_UPDATE_PENDING, 0, 0);
    } else if (*exitCode == kUpdateOpenPage) {
        OpenDownloadPage();
    }
    return 0;
}

void OpenDownloadPage()
{
    ::ShellExecuteW(nullptr, L"open", kDownloadPage, nullptr, nullptr, SW_SHOW);
}

void DrawButtonFrame(HBITMAP bitmap, const RECT& rect, HDC dc)
{
    if (bitmap == nullptr || dc == nullptr)
        return;
    ::SetBkMode(dc, TRANSPARENT);
    const MemoryDC memory(dc);
    if (memory.Get() == nullptr)
        return;
    const SelectedObject selected(memory.Get(), bitmap);
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof info, &info);
    ::StretchBlt(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top, memory.Get(), 0, 0, info.bmWidth,
                 info.bmHeight, SRCCOPY);
}
