#pragma once

// Files beside the running program: how the stand-ins for the updater and
// the web browser take their orders and leave their records, since the
// program under test gives them nothing else.

#include "platform/win_handles.h"
#include "tests/support/utf8.h"

#include <string>

// `name` in the folder of the running program.
inline std::wstring FileBeside(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    std::wstring folder(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    folder.resize(folder.rfind(L'\\') + 1);
    return folder + name;
}

inline bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Appends `text` and a line feed to the file, as UTF-8; several processes may
// append to the same file.
inline void AppendLine(const std::wstring& path, const std::wstring& text)
{
    const std::string line = ToUtf8(text) + '\n';
    const UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return;
    DWORD written = 0;
    WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The whole content of a small file; empty when it cannot be read.
inline std::string ReadSmallFile(const std::wstring& path)
{
    std::string content;
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return content;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        content.append(buffer, read);
    return content;
}
