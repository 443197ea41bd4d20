#include "platform/directory_listing.h"

#include <windows.h>

std::wstring PatternFolder(std::wstring_view pattern)
{
    const size_t cut = pattern.find_last_of(L"\\/:");
    if (cut == std::wstring_view::npos)
        return {};
    return std::wstring(pattern.substr(0, cut + 1));
}

namespace {

void TakeEntry(const WIN32_FIND_DATAW& data, std::wstring& name, bool& directory)
{
    name = data.cFileName;
    directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

bool DirectoryListing::Start(std::wstring_view pattern)
{
    Close();
    const std::wstring terminated(pattern);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(terminated.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    m_hFind = find;
    m_folder = PatternFolder(pattern);
    TakeEntry(data, m_name, m_directory);
    return true;
}

bool DirectoryListing::Next()
{
    if (m_hFind == nullptr)
        return false;
    WIN32_FIND_DATAW data{};
    if (!FindNextFileW(m_hFind, &data)) {
        Close();
        return false;
    }
    TakeEntry(data, m_name, m_directory);
    return true;
}

void DirectoryListing::Close()
{
    if (m_hFind != nullptr)
        FindClose(m_hFind);
    m_hFind = nullptr;
}
