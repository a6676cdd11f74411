#include <windows.h>

#include "support/page_edge.h"

namespace mervak::test {

GuardedPages::GuardedPages(std::size_t readableBytes) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    const std::size_t readable = (readableBytes + page - 1) / page * page;
    void* mapping = VirtualAlloc(nullptr, readable + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping == nullptr) return;
    mapping_ = mapping;
    std::uint8_t* begin = static_cast<std::uint8_t*>(mapping) + page;
    DWORD previous = 0;
    if (!VirtualProtect(mapping, page, PAGE_NOACCESS, &previous) ||
        !VirtualProtect(begin + readable, page, PAGE_NOACCESS, &previous))
        return;
    begin_ = begin;
    readableBytes_ = readable;
}

GuardedPages::~GuardedPages() {
    if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
}

}  // namespace mervak::test
