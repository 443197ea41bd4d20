#pragma once

// Scratch folders and whole-file reads and writes for tests that work on
// real files.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("tovek-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                m_path = candidate;
                return;
            }
        }
    }
    ~TempDir()
    {
        std::error_code error;
        if (!m_path.empty()) {
            // Read-only leftovers must not keep the folder alive.
            for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
                 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add |
                                                 std::filesystem::perm_options::nofollow,
                                             error);
            std::filesystem::remove_all(m_path, error);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Whether file permissions bind this process, as they bind the people who
// use the tool: false for a process that may bypass them (root with its
// capabilities; see scripts/without-root-bypass.sh).
inline bool PermissionsApply()
{
    TempDir dir;
    const auto locked = dir / "locked";
    std::error_code error;
    std::filesystem::create_directory(locked, error);
    std::filesystem::permissions(locked, std::filesystem::perms::none, error);
    std::filesystem::directory_iterator probe(locked, error);
    const bool applies = static_cast<bool>(error);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all, error);
    return applies;
}

// A symbolic link at `link` to the file `target`. False where this system,
// or this process, cannot make one: the C++ library of mingw-w64 has no
// links, and Windows makes them for administrators and in developer mode.
inline bool MakeFileLink(const std::filesystem::path& target, const std::filesystem::path& link)
{
#if defined(_WIN32)
    constexpr DWORD kUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), kUnprivileged) &&
        !CreateSymbolicLinkW(link.c_str(), target.c_str(), 0))
        return false;
    // Some systems say yes and make nothing.
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
#endif
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Every entry below `root` but those below `skipped`, with its kind,
// permissions, time and bytes, or a link's target: equal states mean nothing
// was written, made, moved or removed there. Links are not followed.
inline std::map<std::string, std::string> TreeState(const std::filesystem::path& root,
                                                    const std::vector<std::filesystem::path>& skipped = {})
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        const fs::file_status own = fs::symlink_status(path, ignored);
        std::string state =
            std::to_string(static_cast<int>(own.type())) + " " + std::to_string(static_cast<int>(own.permissions()));
        if (fs::is_symlink(own)) {
            state += " -> " + fs::read_symlink(path, ignored).string();
        } else {
            state += " " + std::to_string(fs::last_write_time(path, ignored).time_since_epoch().count());
            if (fs::is_regular_file(own)) {
                const std::vector<uint8_t> bytes = ReadFileBytes(path);
                state += " " + std::string(bytes.begin(), bytes.end());
            }
        }
        entries[path.string()] = state;
    }
    return entries;
}
