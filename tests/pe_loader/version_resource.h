// Reads a version resource (resource type 16): the VS_VERSIONINFO tree of
// length-prefixed blocks, each aligned to 32 bits from the resource's start.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervak::pe {

struct FixedFileInfo {
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0;
    std::uint32_t fileType = 0;
    std::uint32_t fileSubtype = 0;
};

// One language and code page's strings, keyed like "040904B0"; in UTF-8.
struct StringTable {
    std::string key;
    std::vector<std::pair<std::string, std::string>> strings;  // name, value, as stored

    const std::string* Find(std::string_view name) const;
};

struct Translation {
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
    bool operator==(const Translation&) const = default;
};

struct VersionInfo {
    FixedFileInfo fixed;
    std::vector<StringTable> stringTables;
    std::vector<Translation> translations;  // VarFileInfo\Translation
};

std::optional<VersionInfo> ParseVersionInfo(std::span<const std::uint8_t> resource, std::string* error);

}  // namespace mervak::pe
