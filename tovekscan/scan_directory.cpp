/*
 * Keeps a directory's entry names packed in one buffer, each entry holding an offset and length
 * into it.
 */
#include "tovekscan/scan_directory.h"

#include <algorithm>

void DirectoryEntries::Add(std::basic_string_view<PathChar> name, EntryKind kind, int error)
{
    // The offset is the buffer size before the append, so "ab" then "c" give (0,2) and (2,1).
    m_entries.push_back(
        {static_cast<uint32_t>(m_names.size()), static_cast<uint32_t>(name.size()), kind, error});
    m_names.append(name);
}

void DirectoryEntries::Sort()
{
    // Compares names by code unit through the shared buffer; entry records move, names stay put.
    std::sort(m_entries.begin(), m_entries.end(),
              [this](const Entry& a, const Entry& b) { return Name(a) < Name(b); });
}
