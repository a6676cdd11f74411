#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "MervakLogLib.h"
#include "platform/platform.h"

namespace mervak::provider {

// Code units before the first NUL, measured by the platform: TRACELOGGER_WCHAR
// is wchar_t on Windows and char16_t elsewhere, 16-bit code units both, at
// any address a host passes.
inline std::size_t CodeUnitsBeforeNul(const char* text) {
    return platform::StringLength(text);
}

inline std::size_t CodeUnitsBeforeNul(const TRACELOGGER_WCHAR* text) {
    static_assert(sizeof(TRACELOGGER_WCHAR) == 2);
    return platform::Utf16Length(text);
}

// Whether a payload of codeUnits characters of unitSize bytes plus the NUL
// fits the platform's 32-bit size: a wrapped size would hand over a
// truncated event without its NUL.
constexpr bool PayloadFits(std::size_t codeUnits, std::size_t unitSize) {
    return codeUnits < std::numeric_limits<std::uint32_t>::max() / unitSize;
}

// Bytes of such a payload, or 0, which no payload can be, when it does not
// fit.
inline constexpr std::uint32_t kPayloadTooLong = 0;

constexpr std::uint32_t PayloadSize(std::size_t codeUnits, std::size_t unitSize) {
    if (!PayloadFits(codeUnits, unitSize)) return kPayloadTooLong;
    return static_cast<std::uint32_t>((codeUnits + 1) * unitSize);
}

}  // namespace mervak::provider
