#include "platform/registry.h"

#include "platform/win_handles.h"

#include <windows.h>

RegistryRead ReadMachineString(std::wstring_view subKey, const wchar_t* name, uint32_t bufferBytes,
                               uint32_t maxBytes, std::wstring& value)
{
    RegistryKey opened;
    if (!opened.Open(HKEY_LOCAL_MACHINE, std::wstring(subKey).c_str(), KEY_QUERY_VALUE | KEY_WOW64_32KEY))
        return RegistryRead::NoKey;
    DWORD size = bufferBytes;
    if (bufferBytes == 0) {
        if (RegQueryValueExW(opened.Get(), name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
            return RegistryRead::NoValue;
        if (size > maxBytes)
            return RegistryRead::TooLong;
    }
    // One unit more than the query may fill, so the value always ends in a
    // terminator even when it was stored without one.
    std::wstring read(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(opened.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(read.data()), &size) !=
        ERROR_SUCCESS)
        return RegistryRead::NoValue;
    value.assign(read.c_str());
    return RegistryRead::Read;
}
