// The seam's string lengths from the C and C++ libraries, for every binding
// of the seam that runs on the build machine (the stand-in, the benchmark's
// sink, the tests' counting seam): only the DLL needs scans of its own.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/utf16_bytes.h"

namespace mervak::platform {

std::size_t StringLength(const char* text) {
    return std::strlen(text);
}

std::size_t Utf16Length(const void* text) {
    if (reinterpret_cast<std::uintptr_t>(text) % alignof(char16_t) != 0)
        return Utf16UnitsBeforeNulAsBytes(static_cast<const unsigned char*>(text));
    return std::char_traits<char16_t>::length(static_cast<const char16_t*>(text));
}

}  // namespace mervak::platform
