#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
// Plain words with builtin atomics: std::atomic's members would be
// instrumented, and these run before a sanitizer's runtime is ready.
bool countingAllocations = false;
int allocations = 0;
#define UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "thread")))
UNINSTRUMENTED void Count() {
    if (__atomic_load_n(&countingAllocations, __ATOMIC_RELAXED))
        __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED);
}
}  // namespace

// Under a sanitizer its interceptors own the heap; otherwise the C library.
extern "C" void* __interceptor_malloc(std::size_t) __attribute__((weak));
extern "C" void* __interceptor_calloc(std::size_t, std::size_t) __attribute__((weak));
extern "C" void* __interceptor_realloc(void*, std::size_t) __attribute__((weak));
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

extern "C" UNINSTRUMENTED void* malloc(std::size_t size) {
    Count();
    return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}
extern "C" UNINSTRUMENTED void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}
extern "C" UNINSTRUMENTED void* realloc(void* pointer, std::size_t size) {
    Count();
    return __interceptor_realloc ? __interceptor_realloc(pointer, size) : __libc_realloc(pointer, size);
}
void* operator new(std::size_t size) {
    Count();
    if (void* p = malloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Count();
    return malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Replacement new takes its memory from malloc, so delete gives it back to free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    free(p);
}

namespace mervak::test {

AllocationCounter::AllocationCounter() {
    __atomic_store_n(&allocations, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&countingAllocations, true, __ATOMIC_RELAXED);
}

AllocationCounter::~AllocationCounter() {
    __atomic_store_n(&countingAllocations, false, __ATOMIC_RELAXED);
}

int AllocationCounter::Count() const {
    return __atomic_load_n(&allocations, __ATOMIC_RELAXED);
}

}  // namespace mervak::test
