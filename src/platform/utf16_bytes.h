// UTF-16 at an odd address, for each side's string length: no char16_t can
// be there, so its code units are read as byte pairs, from the first byte
// up to the NUL's last.
#pragma once

#include <cstddef>

namespace mervak::platform {

inline std::size_t Utf16UnitsBeforeNulAsBytes(const unsigned char* bytes) {
    std::size_t units = 0;
    while ((bytes[2 * units] | bytes[2 * units + 1]) != 0) ++units;
    return units;
}

}  // namespace mervak::platform
