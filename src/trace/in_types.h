// The TraceLogging in-types whose values the readers decode (the low five
// bits of a field's in-type byte). C++17, for event_fields.h's hosts.
#pragma once

#include <cstdint>

namespace mervak::trace {

inline constexpr std::uint8_t kInTypeUnicodeString = 1;       // NUL-terminated UTF-16
inline constexpr std::uint8_t kInTypeAnsiString = 2;          // NUL-terminated 8-bit
inline constexpr std::uint8_t kInTypeCountedString = 22;      // u16 byte count, then UTF-16LE
inline constexpr std::uint8_t kInTypeCountedAnsiString = 23;  // u16 byte count, then 8-bit

constexpr bool IsEightBitString(std::uint8_t inType) {
    return inType == kInTypeAnsiString || inType == kInTypeCountedAnsiString;
}

}  // namespace mervak::trace
