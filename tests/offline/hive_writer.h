#pragma once

// Registry hives for tests and the demo: an empty hive is written byte by
// byte, and keys and values are added to it with hivex, as an offline
// Windows's SOFTWARE hive would hold them. Linux only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a hive that holds its root key alone.
std::vector<uint8_t> EmptyHive();

// Makes the checksum of the hive's base block agree with its other bytes,
// as after a change a test made on purpose.
void SealBaseBlock(std::vector<uint8_t>& hive);

// For damage done on purpose: where the key cell named `name` starts in the
// file, the offsets of two of its cell references, and the root key's
// security cell, a cell of another kind for them to point at.
size_t KeyCellOf(const std::vector<uint8_t>& hive, std::string_view name);
constexpr size_t kSubkeyListField = 0x1C;
constexpr size_t kValueListField = 0x28;
uint32_t RootSecurityCell(const std::vector<uint8_t>& hive);

// Value types as the registry numbers them.
enum class RegistryType : uint32_t {
    String = 1,         // REG_SZ
    ExpandString = 2,   // REG_EXPAND_SZ
    Binary = 3,         // REG_BINARY
    Dword = 4,          // REG_DWORD
};

struct HiveValue {
    std::string key;  // below the root, "Borland\Delphi\5.0"; made when missing
    std::string name; // "RootDir"
    RegistryType type = RegistryType::String;
    std::vector<uint8_t> data;
};

// `text` as the UTF-16LE bytes of a string value, with its terminating NUL.
std::vector<uint8_t> StringData(std::u16string_view text);

// A string value, REG_SZ unless told.
HiveValue StringValue(std::string key, std::string name, std::u16string_view text,
                      RegistryType type = RegistryType::String);

// A key without values.
HiveValue KeyOnly(std::string key);

// Writes a hive with the keys and values given to `path`. False when hivex
// refused a step.
bool WriteHive(const std::string& path, const std::vector<HiveValue>& values);
