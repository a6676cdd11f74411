#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace mervak::provider {

// Bytes of a payload of codeUnits characters of unitSize bytes plus the NUL,
// or none when that does not fit the platform's 32-bit size: a wrapped size
// would hand over a truncated event without its NUL.
constexpr std::optional<std::uint32_t> PayloadSize(std::size_t codeUnits, std::size_t unitSize) {
    constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
    if (codeUnits >= kMaxBytes / unitSize) return std::nullopt;
    return static_cast<std::uint32_t>((codeUnits + 1) * unitSize);
}

}  // namespace mervak::provider
