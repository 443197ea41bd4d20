/*
 * Windows-only test helpers, mostly for runs under Wine. They make and clear scratch folders on
 * drive letters, run programs and wait for them, write a Delphi RootDir value through reg.exe and
 * read it back, and map between Windows paths and host paths. They also start host programs and
 * poll for a result, read the host's freedesktop trash, and plant probe images in the system
 * folders. TrashFolder feeds the three trash readers. SystemFolderProbes plants its two files in
 * its constructor and deletes them in its destructor, with redirection off in both.
 */
#if defined(_WIN32)

#include "tests/support/wine_drives.h"

#include "platform/file_system_redirection.h"
#include "platform/win_handles.h"
#include "tests/support/pe_builder.h"
#include "tests/support/utf8.h"

#include <fstream>
#include <sstream>

namespace {

// Removes `path` with all it holds, in the extended-length form so that
// trees deeper than the classic limit go too. A link (a reparse point) is
// removed itself, never followed: a link back to an ancestor would loop.
void RemoveTree(const std::wstring& path)
{
    // A path that does not exist or cannot be read ends the walk quietly, and no failure is
    // reported.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Keeps only the directory bit, which drops a read-only mark that would make the delete calls
    // below fail.
    SetFileAttributesW(path.c_str(), attributes & FILE_ATTRIBUTE_DIRECTORY);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(path.c_str());
        return;
    }
    // A directory link skips the listing and goes straight to RemoveDirectoryW, so what it leads
    // to keeps its contents.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW found{};
        const FindHandle find(FindFirstFileW((path + L"\\*").c_str(), &found));
        // An invalid handle gives no iterations, and the loop ends once FindNextFileW reports no
        // more entries.
        for (bool more = find.IsValid(); more; more = FindNextFileW(find.Get(), &found) != FALSE) {
            const std::wstring name = found.cFileName;
            // Skipping the self and parent entries keeps the recursion from looping on them.
            if (name != L"." && name != L"..")
                RemoveTree(path + L"\\" + name);
        }
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

// For drive L'D' and name L"probe", m_path is D:\probe.
DriveFolder::DriveFolder(wchar_t drive, const std::wstring& name) : m_path(std::wstring{drive} + L":\\" + name)
{
    // Clears whatever an earlier run left, so each folder starts empty.
    Remove();
    std::error_code error;
    // The error_code overload keeps a failure from throwing, and the error is not checked.
    std::filesystem::create_directories(m_path, error);
}

// Windows calls alone: a host program started from here can take the test
// process down with it under Wine.
void DriveFolder::Remove()
{
    // D:\probe becomes \\?\D:\probe before the walk.
    RemoveTree(L"\\\\?\\" + m_path);
}

int RunAndWait(const std::wstring& commandLine)
{
    // CreateProcessW may write into its command-line buffer, so it gets a writable copy.
    std::wstring mutableLine = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name, the program comes from the first token of the line. A start
    // failure returns -1.
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    WaitForSingleObject(child.Get(), INFINITE);
    DWORD code = 0;
    // Waits without limit, so a child that never exits hangs the test; the child's exit code is
    // returned.
    GetExitCodeProcess(child.Get(), &code);
    return static_cast<int>(code);
}

// reg.exe splits its command line like any C program, so backslashes just
// before the closing quote are doubled to stay backslashes.
std::wstring QuotedArgument(const std::wstring& text)
{
    const size_t kept = text.find_last_not_of(L'\\');
    const size_t trailing = kept == std::wstring::npos ? text.size() : text.size() - kept - 1;
    return L"\"" + text + std::wstring(trailing, L'\\') + L"\"";
}

bool IsSixtyFourBitPrefix()
{
    // A 64-bit build needs no query; a 32-bit build counts only when it runs under WOW64.
    if constexpr (sizeof(void*) == 8)
        return true;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::wstring DelphiRegistryView()
{
    // Makes reg.exe write the 32-bit view, the same view that SetDelphiRootDir reads back with
    // KEY_WOW64_32KEY.
    return IsSixtyFourBitPrefix() ? L" /reg:32" : L"";
}

void RemoveBorlandKey()
{
    RunAndWait(L"reg delete \"HKLM\\SOFTWARE\\Borland\" /f" + DelphiRegistryView());
}

bool SetDelphiRootDir(const std::wstring& version, const std::wstring& rootDir)
{
    const std::wstring key = L"SOFTWARE\\Borland\\Delphi\\" + version;
    // A nonzero reg.exe status ends with false before any read.
    if (RunAndWait(L"reg add " + QuotedArgument(L"HKLM\\" + key) + L" /v RootDir /t REG_SZ /d " + QuotedArgument(rootDir) +
                   L" /f" + DelphiRegistryView()) != 0)
        return false;
    RegistryKey written;
    if (!written.Open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_QUERY_VALUE | KEY_WOW64_32KEY))
        return false;
    wchar_t stored[1024] = {};
    // RegGetValueW takes the size in bytes, so this is 2048 for 1024 wide characters.
    DWORD size = sizeof stored;
    // True only when the value read back equals rootDir exactly.
    return RegGetValueW(written.Get(), nullptr, L"RootDir", RRF_RT_REG_SZ, nullptr, stored, &size) == ERROR_SUCCESS &&
           rootDir == stored;
}

std::string HostPath(const std::wstring& windowsPath)
{
    using UnixName = char*(CDECL*)(LPCWSTR);
    // Looked up at run time in kernel32. Where the export is absent, the result is an empty
    // string.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (unixName == nullptr)
        return {};
    char* name = unixName(windowsPath.c_str());
    if (name == nullptr)
        return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::wstring PathOfHostFile(const std::string& hostPath)
{
    std::wstring path = L"\\\\?\\unix";
    for (wchar_t c : FromUtf8(hostPath))
        path += c == L'/' ? L'\\' : c;
    return path;
}

bool RunOnHost(const std::string& program, const std::vector<std::string>& arguments,
               bool (*done)(const void* context), const void* context)
{
    // Passing the image path means no search happens. The command line repeats the host path,
    // quoted, as its first token.
    const std::wstring image = PathOfHostFile(program);
    std::wstring commandLine = L"\"" + FromUtf8(program) + L"\"";
    for (const std::string& argument : arguments)
        commandLine += L" \"" + FromUtf8(argument) + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    // Polls done up to 500 times, 20 ms apart, about ten seconds in all. False means done never
    // held, and the child is neither waited for nor stopped.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (done(context))
            return true;
        Sleep(20);
    }
    return false;
}

namespace {

// The trash folder as a Windows path through Wine's view of the host.
std::wstring TrashFolder()
{
    wchar_t dataHome[1024] = {};
    // An unset variable gives no folder, and the trash readers then return empty.
    if (GetEnvironmentVariableW(L"XDG_DATA_HOME", dataHome, 1024) == 0)
        return {};
    std::wstring path = L"\\\\?\\unix";
    for (const wchar_t* c = dataHome; *c != 0; ++c)
        path += *c == L'/' ? L'\\' : *c;
    return path + L"\\Trash";
}


} // namespace

std::vector<std::string> TrashedFileNames()
{
    std::vector<std::string> names;
    const std::wstring folder = TrashFolder();
    if (folder.empty())
        return names;
    WIN32_FIND_DATAW data{};
    // Lists Trash\files, where the trashed files themselves sit; a missing folder yields an empty
    // list.
    const FindHandle find(FindFirstFileW((folder + L"\\files\\*").c_str(), &data));
    if (!find.IsValid())
        return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(ToUtf8(name));
    } while (FindNextFileW(find.Get(), &data));
    return names;
}

SystemFolderProbes::SystemFolderProbes()
{
    wchar_t windows[MAX_PATH + 1] = {};
    wchar_t wow64[MAX_PATH + 1] = {};
    // Either call failing leaves every path empty, so nothing is planted and the destructor
    // deletes nothing.
    if (GetSystemWindowsDirectoryW(windows, MAX_PATH + 1) == 0 || GetSystemWow64DirectoryW(wow64, MAX_PATH + 1) == 0)
        return;
    m_windows = windows;
    m_inSystem32 = m_windows + L"\\System32\\tovek-probe-system32.exe";
    m_inSysWow64 = std::wstring(wow64) + L"\\tovek-probe-syswow64.exe";
    // With redirection off, the System32 path names that folder itself, even for a 32-bit process.
    const FileSystemRedirectionOff onDisk;
    Put(m_inSystem32, MakeInfectedImage());
    Put(m_inSysWow64, MakeInfectedImage());
    m_planted = Exists(m_inSystem32) && Exists(m_inSysWow64);
}

SystemFolderProbes::~SystemFolderProbes()
{
    const FileSystemRedirectionOff onDisk;
    for (const std::wstring* path : {&m_inSystem32, &m_inSysWow64})
        if (!path->empty())
            DeleteFileW(path->c_str());
}

std::vector<uint8_t> SystemFolderProbes::ContentOnDisk(const std::wstring& path) const
{
    // Reads with redirection off, so the path names the same file the constructor wrote.
    const FileSystemRedirectionOff onDisk;
    return Content(path);
}

std::wstring ThisProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path);
    // Under Wine the module name may start with unix\, and the extended prefix makes it usable as
    // a path.
    if (program.starts_with(L"unix\\"))
        return L"\\\\?\\" + program;
    return program;
}

std::filesystem::path TrashedFilePath(const std::string& trashedName)
{
    std::wstring path = TrashFolder() + L"\\files\\";
    // Each byte of the name is widened to one character of the same value.
    for (char c : trashedName)
        path += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return std::filesystem::path(path);
}

std::string TrashedFrom(const std::string& trashedName)
{
    const std::wstring folder = TrashFolder();
    std::wstring info = folder + L"\\info\\";
    for (char c : trashedName)
        info += static_cast<wchar_t>(static_cast<unsigned char>(c));
    info += L".trashinfo";
    std::ifstream in{std::filesystem::path(info)};
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Path=", 0) == 0)
            return line.substr(5);
    return {};
}

#endif
