#include "tovekscan/scan_directory.h"

#include <algorithm>
#include <system_error>

void DirectoryEntries::Add(std::basic_string_view<PathChar> name, EntryKind kind, int error)
{
    m_entries.push_back(
        {static_cast<uint32_t>(m_names.size()), static_cast<uint32_t>(name.size()), kind, error});
    m_names.append(name);
}

void DirectoryEntries::Sort()
{
    std::sort(m_entries.begin(), m_entries.end(),
              [this](const Entry& a, const Entry& b) { return Name(a) < Name(b); });
}

std::string ErrorText(int error)
{
    std::string text = std::system_category().message(error);
    // Windows messages end in a full stop and a line break; one error is one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}
