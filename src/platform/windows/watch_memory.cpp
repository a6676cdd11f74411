// memcpy and memset for mervak-watch.exe, which links no C runtime: the
// compiler calls them to copy and clear structures. Written as plain loops
// that the compiler may not turn back into calls of themselves.
#include <cstddef>

extern "C" {

__attribute__((no_builtin)) void* memcpy(void* destination, const void* source, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
    return destination;
}

__attribute__((no_builtin)) void* memset(void* destination, int value, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    for (std::size_t i = 0; i < size; ++i) to[i] = static_cast<unsigned char>(value);
    return destination;
}
}
