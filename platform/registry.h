#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Values of the local machine's registry, read in the view of a 32-bit
// program: a 64-bit build asks for that view, and a 32-bit build has it
// anyway. Windows only.

enum class RegistryRead {
    Read,
    NoKey,   // the key cannot be opened
    NoValue, // the key has no such value, or it did not fit the query
    TooLong, // the value is longer than the query takes
};

// Reads the string value `name` of HKEY_LOCAL_MACHINE\`subKey` into
// `value`, up to its first terminator. With `bufferBytes` not 0, into a
// buffer of that many bytes, as a fixed buffer's query does: a longer value
// reads as NoValue. With 0, the whole value, when it takes at most
// `maxBytes`.
RegistryRead ReadMachineString(std::wstring_view subKey, const wchar_t* name, uint32_t bufferBytes,
                               uint32_t maxBytes, std::wstring& value);
