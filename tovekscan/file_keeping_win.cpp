#include "tovekscan/file_keeping.h"

#include "platform/error_text.h"
#include "tovekscan/native_paths.h"
#include "platform/path_text.h"

#include <utility>
#include <vector>

#include <windows.h>

namespace {

// What went wrong, for the reason line.
struct Failure {
    DWORD error = ERROR_SUCCESS; // when `text` is empty
    std::string text;            // a reason no error code describes
    NativePath folder;           // the destination folder at fault, if one is
};

std::string Reason(const char* action, const Failure& failure)
{
    std::string reason = action;
    if (!failure.folder.empty())
        reason += " into " + WideToUtf8(failure.folder);
    reason += ": ";
    reason += failure.text.empty() ? ErrorText(static_cast<int>(failure.error)) : failure.text;
    return reason;
}

// Owns one file handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { Close(); }
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }

    // Closes now; false with the last error set when closing failed.
    bool Close()
    {
        const HANDLE handle = std::exchange(m_handle, INVALID_HANDLE_VALUE);
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle);
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The folder holding `path`; empty for a bare name or a root.
NativePath ParentOf(const NativePath& path)
{
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    if (end == 0)
        return {};
    // "C:\" and "\" keep their separator: without it they name another folder.
    if (end == 1 || path[end - 2] == L':')
        return path.substr(0, end);
    return path.substr(0, end - 1);
}

bool IsFolder(const NativePath& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes `path` and its missing parents.
bool MakeFolders(const NativePath& path, Failure& failure)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return true;
        failure = {ERROR_DIRECTORY, {}, path};
        return false;
    }
    if (CreateDirectoryW(path.c_str(), nullptr))
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        const NativePath parent = ParentOf(path);
        if (parent.empty() || parent == path) {
            failure = {error, {}, path};
            return false;
        }
        if (!MakeFolders(parent, failure))
            return false;
        if (CreateDirectoryW(path.c_str(), nullptr))
            return true;
        error = GetLastError();
    }
    // Made by someone else meanwhile?
    if (error == ERROR_ALREADY_EXISTS && IsFolder(path))
        return true;
    failure = {error == ERROR_ALREADY_EXISTS ? static_cast<DWORD>(ERROR_DIRECTORY) : error, {}, path};
    return false;
}

bool OpenSource(const NativePath& source, Handle& out, BY_HANDLE_FILE_INFORMATION& info, Failure& failure)
{
    Handle file(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid() || !GetFileInformationByHandle(file.Get(), &info)) {
        failure = {GetLastError(), {}, {}};
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(file.Get()) != FILE_TYPE_DISK) {
        failure = {ERROR_SUCCESS, "not a regular file", {}};
        return false;
    }
    out = std::move(file);
    return true;
}

// The attributes a copy takes over; the rest describe the file's storage.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE;

// A read-only file cannot be deleted until the attribute is taken away.
void DeleteEvenReadOnly(const NativePath& path)
{
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

bool CopyData(HANDLE from, HANDLE to, DWORD& error)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (got == 0)
            return true;
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!WriteFile(to, buffer.data() + done, got - done, &put, nullptr)) {
                error = GetLastError();
                return false;
            }
            done += put;
        }
    }
}

// Writes a copy of the open source to a new temporary file in `folder`,
// with the source's times and attributes, and flushes it. Nothing is left
// behind on failure.
bool WriteTemporaryCopy(HANDLE source, const BY_HANDLE_FILE_INFORMATION& info, const NativePath& folder,
                        NativePath& temporary, Failure& failure)
{
    Handle out;
    while (!out.IsValid()) {
        temporary = JoinPath(folder, TemporaryName());
        out = Handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
        if (!out.IsValid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            failure = {GetLastError(), {}, {}};
            return false;
        }
    }
    DWORD error = ERROR_SUCCESS;
    // The times after the last write, which would set them again.
    const bool written = CopyData(source, out.Get(), error) &&
                         SetFileTime(out.Get(), &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime) &&
                         FlushFileBuffers(out.Get());
    if (!written && error == ERROR_SUCCESS)
        error = GetLastError();
    const bool closed = out.Close();
    if (written && !closed)
        error = GetLastError();
    const DWORD attributes = info.dwFileAttributes & kKeptAttributes;
    if (error == ERROR_SUCCESS && attributes != 0 && !SetFileAttributesW(temporary.c_str(), attributes))
        error = GetLastError();
    if (error != ERROR_SUCCESS) {
        DeleteEvenReadOnly(temporary);
        failure = {error, {}, {}};
        return false;
    }
    return true;
}

// Whether a move failed because `target` is taken.
bool IsTaken(DWORD error, const NativePath& target)
{
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return true;
    return error == ERROR_ACCESS_DENIED && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Gives the temporary file in `folder` the first free name of `name`,
// "<name>.1", … without ever replacing a file. The temporary file is gone
// afterwards, published or removed.
bool PublishCopy(const NativePath& temporary, const NativePath& folder, const NativePath& name,
                 NativePath& published, Failure& failure)
{
    for (unsigned number = 0; number < kNumberedNames; ++number) {
        const NativePath candidate = JoinPath(folder, NumberedName(name, number));
        // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move.
        if (MoveFileExW(temporary.c_str(), candidate.c_str(), MOVEFILE_WRITE_THROUGH)) {
            published = candidate;
            return true;
        }
        const DWORD error = GetLastError();
        if (!IsTaken(error, candidate)) {
            DeleteEvenReadOnly(temporary);
            failure = {error, {}, {}};
            return false;
        }
    }
    DeleteEvenReadOnly(temporary);
    failure = {ERROR_SUCCESS, "every numbered name is taken", {}};
    return false;
}

// The copy of an open source, published under a free name in `folder`.
bool CopyIntoFolder(HANDLE source, const BY_HANDLE_FILE_INFORMATION& info, const NativePath& folder,
                    const NativePath& name, NativePath& published, Failure& failure)
{
    NativePath temporary;
    return WriteTemporaryCopy(source, info, folder, temporary, failure) &&
           PublishCopy(temporary, folder, name, published, failure);
}

// The folder the file goes to, with the folders of `names` (all but the
// last, the file's own name) made below `folder` as needed.
bool MakeDestination(const NativePath& folder, const std::vector<NativePath>& names, NativePath& path,
                     Failure& failure)
{
    path = folder;
    if (!MakeFolders(folder, failure))
        return false;
    for (size_t n = 0; n + 1 < names.size(); ++n) {
        path = JoinPath(path, names[n]);
        if (!MakeFolders(path, failure))
            return false;
    }
    return true;
}

// Junctions and symbolic links carry a name-surrogate tag.
bool IsLink(const WIN32_FIND_DATAW& found)
{
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(found.dwReserved0);
}

} // namespace

KeptFile BackupFile(const NativePath& source, const NativePath& folder, const NativePath& relative)
{
    constexpr const char* kAction = "cannot back up";
    KeptFile result;
    std::vector<NativePath> names;
    if (!SplitRelativePath(relative, names, result.reason)) {
        result.reason = kAction + (": " + result.reason);
        return result;
    }
    Failure failure;
    Handle input;
    BY_HANDLE_FILE_INFORMATION info{};
    NativePath destination;
    if (!OpenSource(source, input, info, failure) || !MakeDestination(folder, names, destination, failure) ||
        !CopyIntoFolder(input.Get(), info, destination, names.back(), result.destination, failure)) {
        result.reason = Reason(kAction, failure);
        return result;
    }
    result.kept = true;
    return result;
}

KeptFile MoveToQuarantine(const NativePath& source, const NativePath& folder, const NativePath& relative)
{
    constexpr const char* kAction = "cannot move";
    KeptFile result;
    std::vector<NativePath> names;
    if (!SplitRelativePath(relative, names, result.reason)) {
        result.reason = kAction + (": " + result.reason);
        return result;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(source.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        result.reason = Reason(kAction, {GetLastError(), {}, {}});
        return result;
    }
    FindClose(find);
    if (IsLink(found) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        const char* what = IsLink(found) ? "a link, not the file it leads to" : "not a regular file";
        result.reason = Reason(kAction, {ERROR_SUCCESS, what, {}});
        return result;
    }

    Failure failure;
    NativePath destination;
    if (!MakeDestination(folder, names, destination, failure)) {
        result.reason = Reason(kAction, failure);
        return result;
    }
    // Within one volume the file is renamed and its data never moves.
    for (unsigned number = 0; number < kNumberedNames; ++number) {
        const NativePath candidate = JoinPath(destination, NumberedName(names.back(), number));
        if (MoveFileExW(source.c_str(), candidate.c_str(), MOVEFILE_WRITE_THROUGH)) {
            result.kept = true;
            result.destination = candidate;
            return result;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_SAME_DEVICE)
            break;
        if (!IsTaken(error, candidate)) {
            result.reason = Reason(kAction, {error, {}, {}});
            return result;
        }
        if (number + 1 == kNumberedNames) {
            result.reason = Reason(kAction, {ERROR_SUCCESS, "every numbered name is taken", {}});
            return result;
        }
    }

    // Across volumes: a flushed copy first, then the original removed.
    NativePath copy;
    Handle input;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!OpenSource(source, input, info, failure) ||
        !CopyIntoFolder(input.Get(), info, destination, names.back(), copy, failure)) {
        result.reason = Reason(kAction, failure);
        return result;
    }
    input.Close();
    const DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(source.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (!DeleteFileW(source.c_str())) {
        const DWORD error = GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(source.c_str(), attributes);
        DeleteEvenReadOnly(copy);
        result.reason = Reason(kAction, {error, {}, {}});
        return result;
    }
    result.kept = true;
    result.destination = copy;
    return result;
}
