#include "version_resource.h"

#include <cstring>

namespace mervak::pe {
namespace {

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedFileInfoSize = 52;
constexpr std::size_t kBlockHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::uint16_t kTextValue = 1;

// Every block, key, value and child starts on a 32-bit boundary of the
// resource; since each block does, offsets within a block align the same way.
constexpr std::size_t Align4(std::size_t value) {
    return (value + 3) & ~std::size_t{3};
}

std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = "malformed version resource: " + what;
    return false;
}

bool ToUtf8(const std::u16string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

struct Block {
    std::string key;
    std::uint16_t type = 0;
    std::span<const std::uint8_t> value;
    std::vector<std::span<const std::uint8_t>> children;  // each exactly its own wLength
};

// One block at the start of bytes, which holds at most what its parent has
// left; the children are framed here and read by the caller.
bool ReadBlock(std::span<const std::uint8_t> bytes, const std::string& where, Block& block,
               std::string* error) {
    if (bytes.size() < kBlockHeaderSize) return Fail(error, where + " is truncated");
    const std::uint16_t length = Get16(bytes, 0);
    if (length < kBlockHeaderSize) return Fail(error, where + " is shorter than its header");
    if (length > bytes.size()) return Fail(error, where + " runs past its parent");
    const auto b = bytes.first(length);
    const std::uint16_t valueLength = Get16(b, 2);
    block.type = Get16(b, 4);
    if (block.type > kTextValue) return Fail(error, where + " has type " + std::to_string(block.type));

    std::u16string key;
    std::size_t at = kBlockHeaderSize;
    for (;; at += 2) {
        if (length - at < 2) return Fail(error, "key of " + where + " is not terminated within its block");
        const char16_t c = Get16(b, at);
        if (c == 0) break;
        key += c;
    }
    if (!ToUtf8(key, block.key)) return Fail(error, "key of " + where + " is not valid UTF-16");
    at = Align4(at + 2);

    // A text value's length counts UTF-16 units, a binary one's bytes.
    const std::size_t valueSize = block.type == kTextValue ? 2 * std::size_t{valueLength} : valueLength;
    if (valueSize != 0) {
        if (at > length || valueSize > length - at) {
            return Fail(error, "value of " + block.key + " runs past its block");
        }
        block.value = b.subspan(at, valueSize);
        at = Align4(at + valueSize);
    }
    while (at < length) {
        if (length - at < kBlockHeaderSize) return Fail(error, block.key + " ends inside a child's header");
        const std::uint16_t childLength = Get16(b, at);
        if (childLength < kBlockHeaderSize)
            return Fail(error, "a child of " + block.key + " is shorter than its header");
        if (childLength > length - at)
            return Fail(error, "a child of " + block.key + " runs past its parent");
        block.children.push_back(b.subspan(at, childLength));
        at = Align4(at + childLength);
    }
    return true;
}

bool ReadStringTable(std::span<const std::uint8_t> bytes, StringTable& table, std::string* error) {
    Block block;
    if (!ReadBlock(bytes, "a string table", block, error)) return false;
    table.key = block.key;
    for (const auto child : block.children) {
        Block string;
        if (!ReadBlock(child, "a string of table " + table.key, string, error)) return false;
        if (string.type != kTextValue && !string.value.empty()) {
            return Fail(error, "string " + string.key + " is not text");
        }
        // The stored value usually counts its terminator; the string ends at the first.
        std::u16string units;
        for (std::size_t i = 0; i + 1 < string.value.size(); i += 2) {
            const char16_t c = Get16(string.value, i);
            if (c == 0) break;
            units += c;
        }
        std::string value;
        if (!ToUtf8(units, value))
            return Fail(error, "value of string " + string.key + " is not valid UTF-16");
        table.strings.emplace_back(string.key, std::move(value));
    }
    return true;
}

}  // namespace

const std::string* StringTable::Find(std::string_view name) const {
    for (const auto& [stringName, value] : strings) {
        if (stringName == name) return &value;
    }
    return nullptr;
}

std::optional<VersionInfo> ParseVersionInfo(std::span<const std::uint8_t> resource, std::string* error) {
    Block root;
    if (!ReadBlock(resource, "VS_VERSIONINFO", root, error)) return std::nullopt;
    if (root.key != "VS_VERSION_INFO") {
        Fail(error, "root key is \"" + root.key + "\", not VS_VERSION_INFO");
        return std::nullopt;
    }
    if (root.value.size() != kFixedFileInfoSize) {
        Fail(error, "VS_FIXEDFILEINFO is " + std::to_string(root.value.size()) + " bytes, not 52");
        return std::nullopt;
    }
    if (Get32(root.value, 0) != kFixedFileInfoSignature) {
        Fail(error, "VS_FIXEDFILEINFO signature is not 0xFEEF04BD");
        return std::nullopt;
    }
    VersionInfo info;
    info.fixed = {Get32(root.value, 8),  Get32(root.value, 12), Get32(root.value, 16),
                  Get32(root.value, 20), Get32(root.value, 24), Get32(root.value, 28),
                  Get32(root.value, 32), Get32(root.value, 36), Get32(root.value, 40)};

    for (const auto child : root.children) {
        Block block;
        if (!ReadBlock(child, "a block of VS_VERSION_INFO", block, error)) return std::nullopt;
        if (block.key == "StringFileInfo") {
            for (const auto tableBytes : block.children) {
                StringTable table;
                if (!ReadStringTable(tableBytes, table, error)) return std::nullopt;
                info.stringTables.push_back(std::move(table));
            }
        } else if (block.key == "VarFileInfo") {
            for (const auto varBytes : block.children) {
                Block var;
                if (!ReadBlock(varBytes, "a block of VarFileInfo", var, error)) return std::nullopt;
                if (var.key != "Translation") continue;
                if (var.value.size() % 4 != 0) {
                    Fail(error,
                         "Translation is " + std::to_string(var.value.size()) + " bytes, not pairs of words");
                    return std::nullopt;
                }
                for (std::size_t i = 0; i < var.value.size(); i += 4) {
                    info.translations.push_back({Get16(var.value, i), Get16(var.value, i + 2)});
                }
            }
        }
        // Any other block is someone's extension: framed and checked above, then skipped.
    }
    return info;
}

}  // namespace mervak::pe
