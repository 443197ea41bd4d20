#include "offline/software_hive.h"

#include "detect/image_bytes.h"
#include "platform/file_reopen.h"

#include <hivex.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

struct Freer {
    void operator()(char* bytes) const { std::free(bytes); }
};

// A value's bytes as UTF-16LE text up to the first NUL; an odd last byte is
// not a unit and is left out.
std::wstring DecodeUtf16(const uint8_t* bytes, uint32_t size)
{
    const ImageBytes value = ImageBytes::ReadOnly(bytes, size);
    std::wstring text;
    uint16_t unit = 0;
    for (int64_t at = 0; value.ReadU16(at, unit) && unit != 0; at += 2)
        text.push_back(static_cast<wchar_t>(unit));
    return text;
}

} // namespace

// hivex says "not found" with 0 and errno untouched, and a failure with 0
// and errno set: errno is cleared before each look-up.

bool SoftwareHive::Open(const std::string& path)
{
    Close();
    m_error = 0;
    // hivex opens by name, and would wait for ever on a FIFO put there: the
    // file is opened here first, as a regular file or not at all, and hivex
    // is given a name for that very file, where the system has one.
    OwnedFile file;
    int error = 0;
    if (!OpenRegularFileToRead(path.c_str(), file, error)) {
        Fail(error);
        return false;
    }
    const std::string opened = NameOfOpenFile(file.Get());
    // Flags 0: read-only, no messages on standard error.
    errno = 0;
    m_hive = hivex_open(opened.empty() ? path.c_str() : opened.c_str(), 0);
    if (m_hive == nullptr) {
        Fail(errno != 0 ? errno : EINVAL);
        return false;
    }
    errno = 0;
    m_root = hivex_root(m_hive);
    if (m_root == 0) {
        Fail(errno != 0 ? errno : EINVAL);
        Close();
        return false;
    }
    errno = 0;
    const hive_node_h wow = hivex_node_get_child(m_hive, m_root, "Wow6432Node");
    if (wow == 0 && errno != 0) {
        Fail(errno);
        Close();
        return false;
    }
    m_view = wow != 0 ? wow : m_root;
    return true;
}

void SoftwareHive::Close()
{
    if (m_hive != nullptr)
        hivex_close(m_hive);
    m_hive = nullptr;
    m_root = m_view = 0;
}

DelphiKey SoftwareHive::ReadRootDir(std::string_view key, std::wstring& rootDir)
{
    if (m_hive == nullptr)
        return DelphiKey::Unreadable;
    hive_node_h node = m_view;
    while (!key.empty()) {
        const size_t cut = key.find('\\');
        const std::string name(key.substr(0, cut));
        key = cut == std::string_view::npos ? std::string_view() : key.substr(cut + 1);
        errno = 0;
        node = hivex_node_get_child(m_hive, node, name.c_str());
        if (node == 0) {
            if (errno == 0)
                return DelphiKey::Missing;
            Fail(errno);
            return DelphiKey::Unreadable;
        }
    }

    errno = 0;
    const hive_value_h value = hivex_node_get_value(m_hive, node, "RootDir");
    if (value == 0) {
        if (errno == 0)
            return DelphiKey::WithoutRootDir;
        Fail(errno);
        return DelphiKey::Unreadable;
    }
    hive_type type{};
    size_t size = 0;
    if (hivex_value_type(m_hive, value, &type, &size) != 0) {
        Fail(errno != 0 ? errno : EINVAL);
        return DelphiKey::Unreadable;
    }
    if (size > kMaxRootDirBytes)
        return DelphiKey::RootDirTooLong;
    const std::unique_ptr<char, Freer> bytes(hivex_value_value(m_hive, value, &type, &size));
    if (!bytes) {
        Fail(errno != 0 ? errno : EINVAL);
        return DelphiKey::Unreadable;
    }
    if (size > kMaxRootDirBytes)
        return DelphiKey::RootDirTooLong;
    rootDir = DecodeUtf16(reinterpret_cast<const uint8_t*>(bytes.get()), static_cast<uint32_t>(size));
    return DelphiKey::WithRootDir;
}
