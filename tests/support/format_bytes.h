// Expected bytes, written out from the published formats and the provider's
// fixed identity, never computed by the code under test.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/etw.h"

namespace mervak::test {

using Bytes = std::vector<std::uint8_t>;

// {5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}
inline constexpr platform::Guid kMervakGuid = {
    0x5E2B7C91, 0x0D4F, 0x4A63, {0xB8, 0xE5, 0x17, 0xC9, 0xF2, 0xA0, 0x4D, 0x6B}};

// Provider traits: u16 size 9, "Mervak", NUL.
inline const Bytes kTraits = {0x09, 0x00, 'M', 'e', 'r', 'v', 'a', 'k', 0x00};

// In-types of the published encoding.
inline constexpr std::uint8_t kUnicodeString = 1;
inline constexpr std::uint8_t kAnsiString = 2;

struct LogTypeRow {
    std::int32_t logType;
    std::string_view fieldName;
    std::uint8_t sizeField;  // from the catalogue's table
};
inline constexpr LogTypeRow kLogTypes[] = {
    {0, "Always", 18}, {1, "Exception", 21}, {2, "Critical", 20}, {3, "Info", 16}, {4, "Debug", 17},
};

// Event metadata as handed to the platform: u16 size, tag byte 0,
// "Mervak" NUL, field name NUL, in-type.
inline Bytes EventMetadata(const LogTypeRow& row, std::uint8_t inType) {
    Bytes bytes = {row.sizeField, 0x00, 0x00, 'M', 'e', 'r', 'v', 'a', 'k', 0x00};
    bytes.insert(bytes.end(), row.fieldName.begin(), row.fieldName.end());
    bytes.push_back(0x00);
    bytes.push_back(inType);
    return bytes;
}

}  // namespace mervak::test
