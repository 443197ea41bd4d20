#include "tests/offline/hive_writer.h"

#include "tests/support/pe_builder.h"

#include <hivex.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

// The layout of a hive file: a 4 KiB base block, then bins of cells; cell
// offsets count from the first bin.
constexpr size_t kBaseBlock = 0x1000;
constexpr size_t kBinSize = 0x1000;
constexpr size_t kBinHeader = 0x20;
constexpr size_t kChecksumAt = 0x1FC;
constexpr uint16_t kRootKeyFlags = 0x2C; // the hive's entry, not deletable, ASCII name
constexpr uint32_t kNone = 0xFFFFFFFF;

void PutText(std::vector<uint8_t>& bytes, size_t offset, std::string_view text)
{
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

// A cell of `size` bytes (its size field included) at `offset` in the bin,
// marked in use by its negative size.
size_t PutCellSize(std::vector<uint8_t>& bytes, size_t offset, size_t size)
{
    Put32(bytes, kBaseBlock + offset, static_cast<uint32_t>(-static_cast<int32_t>(size)));
    return kBaseBlock + offset + 4;
}

struct HiveCloser {
    void operator()(hive_h* hive) const { hivex_close(hive); }
};

// The key at `path` below the root, made with its missing parents.
hive_node_h KeyAt(hive_h* hive, const std::string& path)
{
    hive_node_h node = hivex_root(hive);
    size_t at = 0;
    while (node != 0 && at < path.size()) {
        size_t cut = path.find('\\', at);
        if (cut == std::string::npos)
            cut = path.size();
        const std::string name = path.substr(at, cut - at);
        at = cut + 1;
        const hive_node_h child = hivex_node_get_child(hive, node, name.c_str());
        node = child != 0 ? child : hivex_node_add_child(hive, node, name.c_str());
    }
    return node;
}

} // namespace

void SealBaseBlock(std::vector<uint8_t>& hive)
{
    uint32_t checksum = 0;
    for (size_t at = 0; at < kChecksumAt; at += 4)
        checksum ^= Get32(hive, at);
    Put32(hive, kChecksumAt, checksum);
}

std::vector<uint8_t> EmptyHive()
{
    constexpr std::string_view kRootName = "ROOT";
    constexpr size_t kRootKey = kBinHeader;
    // Cells come in multiples of 8 bytes, their size field included.
    constexpr size_t kRootKeyCell = (4 + 0x4C + kRootName.size() + 7) / 8 * 8;
    constexpr size_t kSecurity = kRootKey + kRootKeyCell;
    // Self-relative, no owner, group or lists: a descriptor that grants all.
    constexpr uint8_t kDescriptor[20] = {1, 0, 0x04, 0x80};
    constexpr size_t kSecurityCell = (4 + 20 + sizeof kDescriptor + 7) / 8 * 8;
    constexpr size_t kFree = kSecurity + kSecurityCell;

    std::vector<uint8_t> hive(kBaseBlock + kBinSize, 0);
    PutText(hive, 0, "regf");
    Put32(hive, 0x04, 1); // sequence numbers that agree: the hive was closed cleanly
    Put32(hive, 0x08, 1);
    Put32(hive, 0x14, 1); // version 1.3
    Put32(hive, 0x18, 3);
    Put32(hive, 0x20, 1); // a primary file, in memory-image format
    Put32(hive, 0x24, kRootKey);
    Put32(hive, 0x28, kBinSize);
    Put32(hive, 0x2C, 1);
    SealBaseBlock(hive);

    PutText(hive, kBaseBlock, "hbin");
    Put32(hive, kBaseBlock + 0x08, kBinSize);

    const size_t key = PutCellSize(hive, kRootKey, kRootKeyCell);
    PutText(hive, key, "nk");
    Put16(hive, key + 0x02, kRootKeyFlags);
    for (const size_t field : {size_t{0x1C}, size_t{0x20}, size_t{0x28}, size_t{0x30}})
        Put32(hive, key + field, kNone); // no subkey, volatile subkey, value or class lists
    Put32(hive, key + 0x2C, kSecurity);
    Put16(hive, key + 0x48, static_cast<uint16_t>(kRootName.size()));
    PutText(hive, key + 0x4C, kRootName);

    // One descriptor, in a ring of one, used by the root key.
    const size_t security = PutCellSize(hive, kSecurity, kSecurityCell);
    PutText(hive, security, "sk");
    Put32(hive, security + 0x04, kSecurity);
    Put32(hive, security + 0x08, kSecurity);
    Put32(hive, security + 0x0C, 1);
    Put32(hive, security + 0x10, sizeof kDescriptor);
    std::memcpy(hive.data() + security + 0x14, kDescriptor, sizeof kDescriptor);

    // The rest of the bin is one free cell.
    Put32(hive, kBaseBlock + kFree, static_cast<uint32_t>(kBinSize - kFree));
    return hive;
}

size_t KeyCellOf(const std::vector<uint8_t>& hive, std::string_view name)
{
    // The name follows the key's fixed part of 0x4C bytes.
    const auto at = std::search(hive.begin(), hive.end(), name.begin(), name.end());
    return at == hive.end() ? 0 : static_cast<size_t>(at - hive.begin()) - 0x4C;
}

uint32_t RootSecurityCell(const std::vector<uint8_t>& hive)
{
    return Get32(hive, kBaseBlock + Get32(hive, 0x24) + 4 + 0x2C);
}

std::vector<uint8_t> StringData(std::u16string_view text)
{
    std::vector<uint8_t> data;
    for (const char16_t unit : text) {
        data.push_back(static_cast<uint8_t>(unit));
        data.push_back(static_cast<uint8_t>(unit >> 8));
    }
    data.insert(data.end(), {0, 0});
    return data;
}

HiveValue StringValue(std::string key, std::string name, std::u16string_view text, RegistryType type)
{
    return {std::move(key), std::move(name), type, StringData(text)};
}

HiveValue KeyOnly(std::string key)
{
    return {std::move(key), {}, RegistryType::String, {}};
}

bool WriteHive(const std::string& path, const std::vector<HiveValue>& values)
{
    {
        const std::vector<uint8_t> empty = EmptyHive();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(empty.data()), static_cast<std::streamsize>(empty.size()));
        if (!out)
            return false;
    }
    const std::unique_ptr<hive_h, HiveCloser> hive(hivex_open(path.c_str(), HIVEX_OPEN_WRITE));
    if (!hive)
        return false;
    for (const HiveValue& value : values) {
        const hive_node_h key = KeyAt(hive.get(), value.key);
        if (key == 0)
            return false;
        if (value.name.empty())
            continue;
        std::string name = value.name;
        std::vector<uint8_t> data = value.data;
        const hive_set_value set{name.data(), static_cast<hive_type>(value.type), data.size(),
                                 reinterpret_cast<char*>(data.data())};
        if (hivex_node_set_value(hive.get(), key, &set, 0) != 0)
            return false;
    }
    return hivex_commit(hive.get(), path.c_str(), 0) == 0;
}
