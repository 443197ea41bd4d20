#pragma once

// The SOFTWARE hive of a Windows that is not running (its file
// Windows\System32\config\SOFTWARE), read as the running Windows would show
// it to a 32-bit program. The file is opened for reading only and never
// written.

#include "delphi/restore_rules.h"

#include <cstddef>
#include <string>

struct hive_h;

class SoftwareHive final : public DelphiRegistry {
public:
    SoftwareHive() = default;
    ~SoftwareHive() { Close(); }
    SoftwareHive(const SoftwareHive&) = delete;
    SoftwareHive& operator=(const SoftwareHive&) = delete;

    // False, with Error() set, when the file cannot be opened or is not a
    // readable hive.
    bool Open(const std::string& path);
    void Close();

    // On a 64-bit Windows a 32-bit program's keys sit below Wow6432Node,
    // and that program sees them, and only them, in place of SOFTWARE's own.
    bool Has32BitView() const { return m_view != m_root; }

    // Keys match without regard to case, as the registry matches them.
    DelphiKey ReadRootDir(std::string_view key, std::wstring& rootDir) override;

    // The errno of the first failure (open, or a damaged part of the hive
    // met while reading), 0 when there was none.
    int Error() const { return m_error; }

private:
    void Fail(int error)
    {
        if (m_error == 0)
            m_error = error;
    }

    hive_h* m_hive = nullptr;
    size_t m_root = 0;
    size_t m_view = 0;
    int m_error = 0;
};
