// What the shipped DLL and viewer hold on every architecture, for the tests
// that read the files (loader/shipped_image_test.cpp) and those that ask the
// system's loader (windows/binary_interface_test.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "support/format_bytes.h"

namespace mervak::test {

// The version record: 1.0.0.0 in its fixed part, and its strings.
inline constexpr std::uint32_t kVersionMS = 0x00010000;  // 1.0
inline constexpr std::uint32_t kVersionLS = 0x00000000;  // .0.0
struct VersionString {
    const char* name;
    const char* value;
};
inline constexpr VersionString kVersionStrings[] = {
    {"FileVersion", "1.0.0.0"},
    {"ProductVersion", "1.0.0.0"},
    {"FileDescription", "Mervak Log Library"},
    {"ProductName", "Mervak Log Library"},
    {"InternalName", "MervakLogLib.dll"},
    {"OriginalFilename", "MervakLogLib.dll"},
};
// The viewer's, beside the same version numbers.
inline constexpr VersionString kViewerVersionStrings[] = {
    {"FileVersion", "1.0.0.0"},
    {"ProductVersion", "1.0.0.0"},
    {"FileDescription", "Mervak event viewer"},
    {"ProductName", "Mervak Log Library"},
    {"InternalName", "mervak-watch.exe"},
    {"OriginalFilename", "mervak-watch.exe"},
};

// Each place in `bytes` where the metadata region's 16-byte header starts,
// as the bytes from there: the region's length, or fewer at the end.
inline std::vector<std::span<const std::uint8_t>> MetadataRegionsIn(std::span<const std::uint8_t> bytes) {
    const auto header = std::span(kExpectedRegion).first(16);
    std::vector<std::span<const std::uint8_t>> found;
    for (auto at = std::search(bytes.begin(), bytes.end(), header.begin(), header.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), header.begin(), header.end())) {
        const auto offset = static_cast<std::size_t>(at - bytes.begin());
        found.push_back(bytes.subspan(offset, std::min(kExpectedRegion.size(), bytes.size() - offset)));
    }
    return found;
}

}  // namespace mervak::test
