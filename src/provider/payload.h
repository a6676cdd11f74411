#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace mervak::provider {

// Code units before the first NUL. Our own loop, not strlen or wcslen: the
// DLL links no C runtime, and a compiler that turned this back into a
// library call would fail that link.
template <typename CharT>
constexpr std::size_t CodeUnitsBeforeNul(const CharT* text) {
    std::size_t length = 0;
    while (text[length] != CharT{}) ++length;
    return length;
}

// Bytes of a payload of codeUnits characters of unitSize bytes plus the NUL,
// or 0, which no payload can be, when that does not fit the platform's
// 32-bit size: a wrapped size would hand over a truncated event without its
// NUL.
inline constexpr std::uint32_t kPayloadTooLong = 0;

constexpr std::uint32_t PayloadSize(std::size_t codeUnits, std::size_t unitSize) {
    constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
    if (codeUnits >= kMaxBytes / unitSize) return kPayloadTooLong;
    return static_cast<std::uint32_t>((codeUnits + 1) * unitSize);
}

}  // namespace mervak::provider
