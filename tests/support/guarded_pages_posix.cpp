#include <sys/mman.h>
#include <unistd.h>

#include "support/page_edge.h"

namespace mervak::test {
namespace {

std::size_t PageSize() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

GuardedPages::GuardedPages(std::size_t readableBytes) {
    const std::size_t page = PageSize();
    const std::size_t readable = (readableBytes + page - 1) / page * page;
    void* mapping = mmap(nullptr, readable + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    mapping_ = mapping;
    std::uint8_t* begin = static_cast<std::uint8_t*>(mapping) + page;
    if (mprotect(begin, readable, PROT_READ | PROT_WRITE) != 0) return;
    begin_ = begin;
    readableBytes_ = readable;
}

GuardedPages::~GuardedPages() {
    if (mapping_ != nullptr) munmap(mapping_, readableBytes_ + 2 * PageSize());
}

}  // namespace mervak::test
