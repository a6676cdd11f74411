// The seam's string lengths from the C and C++ libraries, for every binding
// of the seam that runs on the build machine (the stand-in, the benchmark's
// sink, the tests' counting seam): only the DLL needs scans of its own.
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace mervak::platform {

std::size_t StringLength(const char* text) {
    return std::strlen(text);
}

std::size_t StringLength(const char16_t* text) {
    return std::char_traits<char16_t>::length(text);
}

}  // namespace mervak::platform
