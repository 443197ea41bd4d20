#pragma once

// Owners of the Windows handles and GDI objects the programs obtain: each
// releases what it holds on every path out of its scope. Windows only.

#include <windows.h>

#include <utility>

// A kernel handle: a file, mapping, thread, process or event. Both of the
// values the system uses for "no handle" count as empty.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    ~UniqueHandle() { Close(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Release() { return std::exchange(m_handle, nullptr); }

    // Closes now; false, with the last error set, when closing failed.
    bool Close()
    {
        const HANDLE handle = std::exchange(m_handle, nullptr);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle);
    }

private:
    HANDLE m_handle = nullptr;
};

// A search started with FindFirstFile.
class FindHandle {
public:
    FindHandle() = default;
    explicit FindHandle(HANDLE handle) : m_handle(handle) {}
    ~FindHandle() { Close(); }
    FindHandle(FindHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    FindHandle& operator=(FindHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

    void Close()
    {
        if (IsValid())
            ::FindClose(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

// An open registry key, for reading.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens `subKey` of `parent` with `access`; false, holding nothing, when
    // it cannot be opened.
    bool Open(HKEY parent, const wchar_t* subKey, REGSAM access = KEY_QUERY_VALUE)
    {
        Close();
        HKEY key = nullptr;
        if (::RegOpenKeyExW(parent, subKey, 0, access, &key) != ERROR_SUCCESS)
            return false;
        m_hKey = key;
        return true;
    }
    HKEY Get() const { return m_hKey; }

    // A REG_DWORD value; false when it is missing or of another type.
    bool QueryDword(const wchar_t* name, DWORD& value) const
    {
        DWORD type = 0;
        DWORD size = sizeof value;
        return m_hKey != nullptr &&
               ::RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                   ERROR_SUCCESS &&
               type == REG_DWORD && size == sizeof value;
    }

    void Close()
    {
        if (m_hKey != nullptr)
            ::RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }

private:
    HKEY m_hKey = nullptr;
};

// The drawing context of a window, from GetDC.
class WindowDC {
public:
    explicit WindowDC(HWND window) : m_hWnd(window), m_hDC(::GetDC(window)) {}
    ~WindowDC()
    {
        if (m_hDC != nullptr)
            ::ReleaseDC(m_hWnd, m_hDC);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    HDC Get() const { return m_hDC; }

private:
    HWND m_hWnd;
    HDC m_hDC;
};

// A memory context compatible with another.
class MemoryDC {
public:
    explicit MemoryDC(HDC compatibleWith) : m_hDC(::CreateCompatibleDC(compatibleWith)) {}
    ~MemoryDC()
    {
        if (m_hDC != nullptr)
            ::DeleteDC(m_hDC);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;

    HDC Get() const { return m_hDC; }

private:
    HDC m_hDC;
};

// An object selected into a context; the context's previous one comes back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : m_hDC(dc), m_hPrevious(::SelectObject(dc, object)) {}
    ~SelectedObject()
    {
        // HGDI_ERROR, spelled so that a 64-bit build takes it without a
        // sign conversion: the handle whose bits are all ones.
        const auto selectError = reinterpret_cast<HGDIOBJ>(LONG_PTR{-1});
        if (m_hPrevious != nullptr && m_hPrevious != selectError)
            ::SelectObject(m_hDC, m_hPrevious);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC m_hDC;
    HGDIOBJ m_hPrevious;
};

// Something the system hands over by pointer and takes back with one call,
// `Release`.
template <typename Pointer, typename Release>
class OwnedPointer {
public:
    OwnedPointer() = default;
    explicit OwnedPointer(Pointer pointer) : m_pointer(pointer) {}
    ~OwnedPointer() { Reset(); }
    OwnedPointer(const OwnedPointer&) = delete;
    OwnedPointer& operator=(const OwnedPointer&) = delete;

    Pointer Get() const { return m_pointer; }

    // Gives back what is held, and holds `pointer`.
    void Reset(Pointer pointer = nullptr)
    {
        if (m_pointer != nullptr)
            Release()(m_pointer);
        m_pointer = pointer;
    }

    // Hands what is held over to the caller, who owns it from now on.
    Pointer Detach()
    {
        Pointer pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

    // Where a call that allocates stores its pointer; what was held before
    // is given back first.
    Pointer* Receive()
    {
        Reset();
        return &m_pointer;
    }

private:
    Pointer m_pointer = nullptr;
};

struct DeleteGdiObject {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};

struct FreeLoadedLibrary {
    void operator()(HMODULE library) const { ::FreeLibrary(library); }
};

struct FreeLocalMemory {
    void operator()(HLOCAL memory) const { ::LocalFree(memory); }
};

// A font, bitmap, brush or pen made by this program.
template <typename Object>
using GdiObject = OwnedPointer<Object, DeleteGdiObject>;

// A library this program loaded itself, with LoadLibraryEx.
using LoadedLibrary = OwnedPointer<HMODULE, FreeLoadedLibrary>;

// Memory the system allocated for the caller with LocalAlloc: the text of
// FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER, the arguments of
// CommandLineToArgvW, a security descriptor made from its string form.
template <typename Pointer>
using LocalMemory = OwnedPointer<Pointer, FreeLocalMemory>;
