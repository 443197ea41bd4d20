/*
 * Builds and takes apart native paths as plain strings, without touching the file system. A
 * relative path is split and checked for leading out of its folder, and names are numbered or made
 * temporary. Paths are also joined, cut to their parent or last name, and tested for lying inside
 * a folder.
 */
#include "platform/native_paths.h"

#include <atomic>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

NativePath Ascii(std::string_view text)
{
    // Widens each char to a PathChar, so only ASCII text keeps its meaning.
    return NativePath(text.begin(), text.end());
}

} // namespace

bool SplitRelativePath(const NativePath& relative, std::vector<NativePath>& names, std::string& reason)
{
    names.clear();
    if (relative.empty() || IsSeparator(relative.back())) {
        reason = "the path in the folder names no file";
        return false;
    }
    if (IsSeparator(relative.front())) {
        reason = "the path in the folder is absolute";
        return false;
    }
#if defined(_WIN32)
    if (relative.find(L':') != NativePath::npos) {
        reason = "the path in the folder names a drive or a stream";
        return false;
    }
#endif
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = start;
        while (end < relative.size() && !IsSeparator(relative[end]))
            ++end;
        const NativePath name = relative.substr(start, end - start);
        // Skips the separator; after the last name start passes the end and the loop stops.
        // Example: "a//./b" gives "a" and "b".
        start = end + 1;
        // Doubled separators and "." name nothing new.
        if (name.empty() || name == Ascii("."))
            continue;
        if (name == Ascii("..")) {
            reason = "the path in the folder leads out of it";
            return false;
        }
        names.push_back(name);
    }
    // A path of only "." and separators, such as "./.", names nothing.
    if (names.empty()) {
        reason = "the path in the folder names no file";
        return false;
    }
    return true;
}

NativePath NumberedName(const NativePath& name, unsigned number)
{
    if (number == 0)
        return name;
    NativePath numbered = name;
    numbered += PathChar('.');
    numbered += Ascii(std::to_string(number));
    return numbered;
}

NativePath TemporaryName()
{
    // Atomic, so calls from several threads never share a number.
    static std::atomic<unsigned long> counter{0};
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const auto process = static_cast<unsigned long>(getpid());
#endif
    // Hidden on Linux by the leading dot; the process id keeps two scanners
    // writing to one folder apart.
    std::string name = ".tovek-";
    name += std::to_string(process);
    name += '-';
    name += std::to_string(counter++);
    name += ".tmp";
    return Ascii(name);
}

NativePath ParentOf(const NativePath& path)
{
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    if (end == 0)
        return {};
    // Example: "/a/b/" keeps "/a", while "/a" keeps "/" since end is then 1; on Windows "C:\a"
    // keeps "C:\".
    bool root = end == 1;
#if defined(_WIN32)
    root = root || path[end - 2] == L':';
#endif
    return path.substr(0, root ? end : end - 1);
}

NativePath JoinPath(NativePathView first, NativePathView second)
{
    NativePath joined;
    joined.reserve(first.size() + 1 + second.size());
    joined.append(first);
    if (!first.empty() && !IsSeparator(first.back()))
        joined += kSeparator;
    joined.append(second);
    return joined;
}

size_t NameStartOf(NativePathView path)
{
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1]) && !(kWindowsPaths && path[start - 1] == TOVEK_PATH(':')))
        --start;
    return start;
}

bool IsInsideFolder(NativePathView path, NativePathView folder)
{
    if (path.empty() || folder.empty() || !path.starts_with(folder))
        return false;
    // Without the last test "/data2" would lie inside "/data": the character after the prefix must
    // be a separator unless the folder already ends in one.
    return path.size() == folder.size() || IsSeparator(folder.back()) || IsSeparator(path[folder.size()]);
}
