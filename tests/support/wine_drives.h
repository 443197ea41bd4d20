#pragma once

// The test drives of the project's Wine prefix, real folders behind real
// drive letters: A: (never scanned), D: a CD-ROM, E: removable, F: fixed.
// Windows builds only.

#include "tests/support/test_files.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Whole-file writes and reads, and existence, by Windows path.
inline void Put(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    WriteFileBytes(std::filesystem::path(path), bytes);
}

inline std::vector<uint8_t> Content(const std::wstring& path)
{
    return ReadFileBytes(std::filesystem::path(path));
}

inline bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A path in lower case, to compare names that Windows compares without case.
inline std::wstring Lowered(std::wstring path)
{
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

// A fresh folder on a test drive, removed with all it holds at the end. The
// host removes it, without following links and whatever the length of the
// paths inside: a folder left over would change what the next run sees.
class DriveFolder {
public:
    DriveFolder(wchar_t drive, const std::wstring& name);
    ~DriveFolder() { Remove(); }
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(const std::wstring& relative) const { return m_path + L"\\" + relative; }

private:
    void Remove();
    std::wstring m_path;
};

// Runs a program of the prefix (reg.exe, cmd.exe ...) and waits for it.
// Returns its exit code, or -1 when it cannot be started.
int RunAndWait(const std::wstring& commandLine);

// `text` as one argument of a command line that the program splits like any
// C program: quoted, with backslashes before the closing quote doubled.
std::wstring QuotedArgument(const std::wstring& text);

// The Delphi keys of the local machine's registry, written with the prefix's
// reg.exe as an installer would write them: in the 32-bit view, where a
// 32-bit Delphi's keys are on 64-bit Windows too.
// " /reg:32" in a 64-bit prefix, where reg.exe is a 64-bit program; nothing
// in a 32-bit one.
std::wstring DelphiRegistryView();
// True when the prefix is a 64-bit Windows.
bool IsSixtyFourBitPrefix();
// Removes HKLM\SOFTWARE\Borland with everything below it.
void RemoveBorlandKey();
// Writes RootDir of HKLM\SOFTWARE\Borland\Delphi\<version> and reads it
// back; false unless the value arrived unchanged.
bool SetDelphiRootDir(const std::wstring& version, const std::wstring& rootDir);

// Two infected files where a 32-bit program's view of the system folders
// differs from the disk, each with a name of its own: one in the real system
// folder (System32) and one in the folder of 32-bit system files (SysWOW64).
// Planted and removed with the redirection off, so that they are where the
// names say in every build. Only on 64-bit Windows.
class SystemFolderProbes {
public:
    SystemFolderProbes();
    ~SystemFolderProbes();
    SystemFolderProbes(const SystemFolderProbes&) = delete;
    SystemFolderProbes& operator=(const SystemFolderProbes&) = delete;

    // False on 32-bit Windows, which has no SysWOW64, or when a file could
    // not be written.
    bool Planted() const { return m_planted; }
    // The Windows folder, and the probes' paths as they are on disk.
    const std::wstring& WindowsFolder() const { return m_windows; }
    const std::wstring& InSystem32() const { return m_inSystem32; }
    const std::wstring& InSysWow64() const { return m_inSysWow64; }
    // A probe's bytes as they are on disk.
    std::vector<uint8_t> ContentOnDisk(const std::wstring& path) const;

private:
    std::wstring m_windows;
    std::wstring m_inSystem32;
    std::wstring m_inSysWow64;
    bool m_planted = false;
};

// This program's path in a form that CreateProcess takes: under Wine a
// program started from outside every drive is told "unix\..." by
// GetModuleFileName, which names no file.
std::wstring ThisProgramPath();

// The host's name for a Windows path (Wine only); empty when unknown.
std::string HostPath(const std::wstring& windowsPath);
// The Windows path of a host file (Wine only), such as a program of the
// build tree: the prefix has no Z: drive, but \\?\unix leads to the host's root.
std::wstring PathOfHostFile(const std::string& hostPath);

// Starts a host program (Wine only) such as "/bin/chmod" with its arguments
// and waits until `done` holds, which is how a test sees that a host program
// has run: Wine gives no handle to wait for. False when it could not be
// started or `done` did not hold within ten seconds.
bool RunOnHost(const std::string& program, const std::vector<std::string>& arguments,
               bool (*done)(const void* context), const void* context);

// Files in the host trash that Wine's recycle bin uses, by name.
std::vector<std::string> TrashedFileNames();
// Where the trash keeps a trashed file, by its name there.
std::filesystem::path TrashedFilePath(const std::string& trashedName);
// The original location the trash recorded for a trashed file name.
std::string TrashedFrom(const std::string& trashedName);
